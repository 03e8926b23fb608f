/*
 * Lays out the picker's tiles once, on first use, from the format catalogue, and answers questions
 * about a format code: its colour, whether it can be offered, which settings page it opens. Tiles
 * point into the static list of codes the grid is built from, so that list must not change
 * afterwards. Colour lookups go through the grid, so a code without a tile counts as white. The
 * recent row travels as text: recent_row parses it, choose_tile or choose_slot changes it, and
 * last_exts_of turns it back into text.
 */
#include "gui/logic/output_formats.h"

#include <algorithm>
#include <cctype>

#include "formats/format_catalog.h"
#include "formats/route_rows.h"
#include "gui/logic/format_pages.h"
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
  // Case counts here, so the table must spell a code as display_code returns it: "WebP" matches,
  // while "WEBP" would fall through to white.
  for (const Fill& f : kFills)
    if (code == f.code) return f.fill;
  return kWhite;
}

// The picker's grid: four column groups, each taking the letters from its first one on, with its
// letter header and two tile columns; within a letter rows are 29 px apart, a new letter starts
// 37 px below the previous row (35 before M).
struct ColumnGroup {
  char first;
  int header_x, left_x;
};
constexpr ColumnGroup kColumnGroups[] = {{'A', 25, 48}, {'F', 186, 209}, {'P', 346, 369}, {'T', 508, 531}};
constexpr int kRightColumn = 58, kFirstRowY = 27, kRowStep = 29;
int letter_step(char letter) { return letter == 'M' ? 35 : 37; }

// Needs a non-empty code; display_code ensures that for the tiles by turning an empty one into
// "JPG".
char letter_of(std::string_view code) { return static_cast<char>(std::toupper(static_cast<unsigned char>(code[0]))); }

struct Grid {
  std::vector<FormatTile> tiles;
  std::vector<LetterHeader> headers;
};

// The codes of the catalogue's offered formats in its order, kept together by letter.
const std::vector<std::string>& tile_codes() {
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> v;
    for (const formats::TFormat& f : formats::catalogue())
      if (f.offered) v.push_back(display_code(f.ext));
    // build_grid compares a letter only with the last header, so a letter that came back later
    // would get a second header. Sorting by letter prevents that, and the stable sort keeps
    // catalogue order within a letter.
    std::stable_sort(v.begin(), v.end(),
                     [](const std::string& a, const std::string& b) { return letter_of(a) < letter_of(b); });
    return v;
  }();
  return codes;
}

// Two tiles to a row; a letter starts a row of its own, a column group a column of its own.
Grid build_grid() {
  Grid g;
  const ColumnGroup* group = nullptr;
  int y = 0, column = 0;
  for (const std::string& code : tile_codes()) {
    const char letter = letter_of(code);
    // The last group whose first letter is not past this one wins: 'H' passes 'A' and 'F' but not
    // 'P', so it lands in the 'F' group. A code that starts below 'A' stays in the first group.
    const ColumnGroup* in = &kColumnGroups[0];
    for (const ColumnGroup& c : kColumnGroups)
      if (letter >= c.first) in = &c;
    if (in != group) {
      group = in, y = kFirstRowY, column = 0;
      g.headers.push_back({letter, group->header_x, y});
    } else if (letter != g.headers.back().letter) {
      // Going back to the left column leaves the right place empty after an odd number of tiles.
      // Three tiles under 'A' stand at y 27, 27 and 56, so 'B' starts at 56 + 37 = 93.
      y += letter_step(letter), column = 0;
      g.headers.push_back({letter, group->header_x, y});
    } else if (column == 0) {
      y += kRowStep;
    }
    g.tiles.push_back({code.c_str(), group->left_x + column * kRightColumn, y, fill_of(code)});
    column = 1 - column;
  }
  return g;
}

const Grid& grid() {
  static const Grid g = build_grid();
  return g;
}

}  // namespace

const std::vector<FormatTile>& format_tiles() { return grid().tiles; }

const std::vector<LetterHeader>& letter_headers() { return grid().headers; }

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
  // A format that cannot be written at all is refused before any source is looked at, so its own
  // reason is the one shown.
  std::string why = format_unavailable(code);
  if (!why.empty()) return why;
  const std::string dst = lower(platform::trim_blanks(code));
  if (dst.empty()) return {};
  // Here i stands on the ";" before an entry and j on the one after it. For ";jpg;pdf;" the pairs
  // 0, 4 and 4, 8 give "jpg" and "pdf", then i = 8 ends the loop. Text without a closing ";" is
  // not read.
  for (std::size_t i = 0; i + 1 < source_exts.size();) {
    const std::size_t j = source_exts.find(';', i + 1);
    if (j == std::string_view::npos) break;
    const std::string refusal = formats::pair_refusal(source_exts.substr(i + 1, j - i - 1), dst, switches);
    if (refusal.empty()) return {};
    // Sources refused with the same words add them once, as the search finds them in the text
    // collected so far; different reasons are joined with "; ".
    if (why.find(refusal) == std::string::npos) why += (why.empty() ? "" : "; ") + refusal;
    i = j;
  }
  return why;
}

std::uint32_t get_ext_color(std::string_view ext) {
  // White marks both a plain tile and an unknown code, so both get the plain button colour.
  const std::uint32_t fill = tile_fill(ext);
  return fill == kWhite ? kPlainButton : fill;
}

std::string display_code(std::string_view dest_ext) {
  std::string code;
  // Blanks are dropped inside the code too, not just at its ends, and this happens before the
  // empty test, so a text of blanks gives "JPG".
  for (char c : dest_ext)
    if (!std::isspace(static_cast<unsigned char>(c))) code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (code.empty()) return "JPG";
  if (code == "WEBP") return "WebP";
  if (code == "GLTF") return "glTF";
  return code;
}

std::optional<FormatPage> format_settings_page(std::string_view text) {
  for (const format_pages::PageOpener& o : format_pages::page_openers())
    if (text == o.text) return FormatPage{o.page, o.width, o.height};
  return std::nullopt;
}

bool has_format_settings(std::string_view ext) {
  // A whole entry: "p" or an empty code is no format with a page.
  const std::string key = lower(platform::trim_blanks(ext));
  if (key.empty()) return false;
  for (const format_pages::PageOpener& o : format_pages::page_openers())
    if (lower(o.text) == key) return true;
  return false;
}

RecentRow recent_row(std::string_view last_exts, std::string_view dest_ext) {
  std::vector<std::string> entries;
  for (std::size_t start = 0;;) {
    const std::size_t end = last_exts.find(';', start);
    if (end == std::string_view::npos) break;  // text after the last ";" does not count
    // Empty entries are skipped and not counted, so "A;;B;C;D;E;" still gives five.
    if (end > start) entries.emplace_back(last_exts.substr(start, end - start));
    start = end + 1;
  }
  // Any other count replaces the whole row, not just the missing places: "PDF;SVG;" loses both of
  // its entries.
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
    // Case counts here, unlike in recent_row: a slot holding "jpg" does not match the tile "JPG",
    // which then enters as a new slot. Should the row hold a code twice, both slots are lit and
    // the first index is returned.
    row[i].lit = row[i].code == code;
    if (row[i].lit) {
      row[i].fill = fill;
      if (lit < 0) lit = static_cast<int>(i);
    }
  }
  if (lit >= 0) return lit;
  // Runs from the end so that each slot is copied before it is overwritten; the oldest entry falls
  // out. The loop above has already unlit the row, so the new slot 0 is the one lit.
  for (std::size_t i = row.size() - 1; i > 0; --i) row[i] = row[i - 1];
  row[0] = {std::string(code), fill, true};
  return 0;
}

void choose_slot(RecentRow& row, int index) {
  // An index outside the row leaves no slot lit.
  for (std::size_t i = 0; i < row.size(); ++i) row[i].lit = static_cast<int>(i) == index;
}

std::string last_exts_of(const RecentRow& row) {
  std::string out;
  // The ";" after the last code is needed too, because recent_row ignores text behind the last
  // one.
  for (const RecentSlot& s : row) out += s.code + ";";
  return out;
}

}  // namespace pav::gui
