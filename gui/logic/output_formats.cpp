#include "gui/logic/output_formats.h"

#include <algorithm>
#include <cctype>

#include "formats/format_catalog.h"
#include "formats/format_sets.h"
#include "formats/route_rows.h"
#include "platform/text.h"

namespace pav::gui {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Colours of the coloured tiles; related formats share one.
std::uint32_t fill_of(std::string_view code) {
  struct Fill {
    const char* code;
    std::uint32_t fill;
  };
  static const Fill kFills[] = {
      {"APNG", 0xFFF44D00}, {"AVIF", 0xFF12B17D}, {"BMP", 0xFFFF0064}, {"DNG", 0xFF59939E},
      {"DWG", 0xFFC01C1E},  {"GBR", 0xFF313131},  {"GIF", 0xFF80AB0C}, {"ICO", 0xFFC6B3E1},
      {"TIF", 0xFF00A5C2},  {"JPG", 0xFFF6A511},  {"JXL", 0xFF6FB5B4}, {"PDF", 0xFFB60900},
      {"PLT", 0xFF3E5C01},  {"PNG", 0xFFF44D00},  {"STL", 0xFF5252A1}, {"SVG", 0xFF004880},
      {"SVGZ", 0xFF004880}, {"WebP", 0xFF017CDB},
  };
  for (const Fill& f : kFills)
    if (code == f.code) return f.fill;
  return kWhite;
}

std::vector<FormatTile> build_tiles() {
  // Per column group: its two tile columns and its rows (y, left code, right code or empty).
  struct Row {
    int y;
    const char* left;
    const char* right;
  };
  struct Group {
    int left_x, right_x;
    std::vector<Row> rows;
  };
  static const Group kGroups[] = {
      {48, 106, {{27, "AI", "AVIF"}, {56, "APNG", ""}, {93, "BMP", "BPG"}, {130, "CGM", "CIN"},
                 {159, "CAL", "CG4"}, {196, "DIS", "DCX"}, {225, "DGN", "DRW"}, {254, "DXF", "DWG"},
                 {283, "DDS", "DWF"}, {312, "DNG", ""}, {349, "EMF", "EPI"}, {378, "EPS", ""}}},
      {209, 267, {{27, "FAX", "FITS"}, {56, "FLIF", ""}, {93, "GBR", "GIF"}, {122, "GLB", "glTF"},
                  {159, "HRU", "HPG"}, {196, "ICO", "IFF"}, {225, "IGES", ""}, {262, "JP2", "JPG"},
                  {291, "JXR", "JXL"}, {326, "MIF", "MTV"}}},
      {369, 427, {{27, "PCL", "PCT"}, {56, "PCX", "PDF"}, {85, "PIC", "PLT"}, {114, "PNG", "PRC"},
                  {143, "PGM", "PPM"}, {172, "PS", "PSD"}, {209, "QRT", "QOI"}, {246, "RAD", "RLA"},
                  {283, "SGI", "SHP"}, {312, "SVG", "SVGZ"}, {341, "STL", "STP"}}},
      {531, 589, {{27, "TGA", "TIF"}, {64, "WMF", "WMZ"}, {93, "WPG", "WRL"}, {122, "WebP", ""},
                  {159, "XBM", "XPM"}, {188, "X3D", ""}}},
  };
  std::vector<FormatTile> tiles;
  for (const Group& g : kGroups)
    for (const Row& r : g.rows) {
      tiles.push_back({r.left, g.left_x, r.y, fill_of(r.left)});
      if (*r.right) tiles.push_back({r.right, g.right_x, r.y, fill_of(r.right)});
    }
  return tiles;
}

}  // namespace

const std::vector<FormatTile>& format_tiles() {
  static const std::vector<FormatTile> tiles = build_tiles();
  return tiles;
}

const std::vector<LetterHeader>& letter_headers() {
  // Each header stands level with the first row of its letter.
  static const std::vector<LetterHeader> headers = [] {
    static const int kHeaderX[] = {25, 186, 346, 508};
    static const int kTileX[] = {48, 209, 369, 531};
    std::vector<LetterHeader> out;
    for (const FormatTile& t : format_tiles()) {
      const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(t.code[0])));
      if (!out.empty() && out.back().letter == letter) continue;
      for (int g = 0; g < 4; ++g)
        if (t.x == kTileX[g] || t.x == kTileX[g] + 58) out.push_back({letter, kHeaderX[g], t.y});
    }
    return out;
  }();
  return headers;
}

const FormatTile* find_tile(std::string_view code) {
  for (const FormatTile& t : format_tiles())
    if (same_ignoring_case(t.code, code)) return &t;
  return nullptr;
}

std::uint32_t tile_fill(std::string_view code) {
  const FormatTile* t = find_tile(code);
  return t ? t->fill : kWhite;
}

std::string format_unavailable(std::string_view code) {
  const std::string ext = lower(platform::trim_blanks(code));
  return ext.empty() ? std::string() : formats::offer_availability(ext).reason;
}

std::string format_unavailable(std::string_view code, std::string_view source_exts,
                               const formats::TRoadSwitches& switches) {
  std::string why = format_unavailable(code);
  if (!why.empty()) return why;
  const std::string dst = lower(platform::trim_blanks(code));
  if (dst.empty()) return {};
  for (std::size_t i = 0; i + 1 < source_exts.size();) {
    const std::size_t j = source_exts.find(';', i + 1);
    if (j == std::string_view::npos) break;
    const std::string refusal = formats::pair_refusal(source_exts.substr(i + 1, j - i - 1), dst, switches);
    if (refusal.empty()) return {};
    if (why.find(refusal) == std::string::npos) why += (why.empty() ? "" : "; ") + refusal;
    i = j;
  }
  return why;
}

std::uint32_t get_ext_color(std::string_view ext) {
  const std::uint32_t fill = tile_fill(ext);
  return fill == kWhite ? kPlainButton : fill;
}

std::string display_code(std::string_view dest_ext) {
  std::string code;
  for (char c : dest_ext)
    if (!std::isspace(static_cast<unsigned char>(c))) code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (code.empty()) return "JPG";
  if (code == "WEBP") return "WebP";
  if (code == "GLTF") return "glTF";
  return code;
}

std::optional<FormatPage> format_settings_page(std::string_view text) {
  struct Entry {
    const char* text;
    FormatPage page;
  };
  // SVGZ shares the SVG page: its button is enabled like SVG's.
  static const Entry kPages[] = {
      {"HPG", {26, 215, 93}},  {"HPGL", {26, 215, 93}}, {"PNG", {17, 328, 237}}, {"APNG", {17, 328, 237}},
      {"JPG", {18, 245, 175}}, {"GIF", {19, 330, 176}}, {"BMP", {20, 310, 37}},  {"TIF", {10, 330, 175}},
      {"TGA", {11, 310, 37}},  {"JP2", {12, 250, 37}},  {"PCX", {13, 310, 37}},  {"JXR", {14, 250, 37}},
      {"WebP", {15, 310, 69}}, {"PDF", {16, 529, 383}}, {"BPG", {21, 250, 43}},  {"PCL", {0, 392, 333}},
      {"AI", {1, 401, 285}},   {"DXF", {2, 350, 347}},  {"DWG", {3, 350, 347}},  {"SVG", {4, 444, 276}},
      {"SVGZ", {4, 444, 276}}, {"PLT", {5, 380, 228}},  {"EPS", {6, 350, 67}},   {"PS", {6, 330, 176}},
      {"GBR", {7, 370, 69}},   {"SWF", {8, 366, 101}},  {"ICO", {9, 340, 237}},  {"JXL", {22, 245, 85}},
      {"X3D", {23, 245, 37}},  {"SHP", {24, 320, 69}},  {"AVIF", {25, 250, 43}},
  };
  for (const Entry& e : kPages)
    if (text == e.text) return e.page;
  return std::nullopt;
}

bool has_format_settings(std::string_view ext) {
  // A whole entry: "p" or an empty code is no format with a page.
  const std::string key = lower(platform::trim_blanks(ext));
  if (key.empty() || key.find(';') != std::string::npos) return false;
  return formats::holds(formats::TFormatSet::SettingsPageFormats, key);
}

RecentRow recent_row(std::string_view last_exts, std::string_view dest_ext) {
  std::vector<std::string> entries;
  for (std::size_t start = 0;;) {
    const std::size_t end = last_exts.find(';', start);
    if (end == std::string_view::npos) break;  // text after the last ";" does not count
    if (end > start) entries.emplace_back(last_exts.substr(start, end - start));
    start = end + 1;
  }
  if (entries.size() != 5) entries = {"JPG", "PNG", "TIF", "GIF", "BMP"};
  RecentRow row;
  for (std::size_t i = 0; i < row.size(); ++i) {
    row[i].code = entries[i];
    row[i].fill = tile_fill(entries[i]);
    row[i].lit = same_ignoring_case(entries[i], dest_ext);
  }
  return row;
}

int choose_tile(RecentRow& row, std::string_view code, std::uint32_t fill) {
  int lit = -1;
  for (std::size_t i = 0; i < row.size(); ++i) {
    row[i].lit = row[i].code == code;
    if (row[i].lit) {
      row[i].fill = fill;
      if (lit < 0) lit = static_cast<int>(i);
    }
  }
  if (lit >= 0) return lit;
  for (std::size_t i = row.size() - 1; i > 0; --i) row[i] = row[i - 1];
  row[0] = {std::string(code), fill, true};
  return 0;
}

void choose_slot(RecentRow& row, int index) {
  for (std::size_t i = 0; i < row.size(); ++i) row[i].lit = static_cast<int>(i) == index;
}

std::string last_exts_of(const RecentRow& row) {
  std::string out;
  for (const RecentSlot& s : row) out += s.code + ";";
  return out;
}

}  // namespace pav::gui
