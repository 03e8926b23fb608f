/*
 * Decides which files a scan accepts, words their sizes, and works out positions in the list grid,
 * all without touching a window. A scanned file goes through filters_pass, which checks size first
 * and then hands the name to the extension and mask rules. Extension questions rest on
 * lower_extension, and the lists are compared as comma-enclosed text so that only whole entries
 * match. Apart from the two path list functions at the end, nothing here reads or writes a file.
 */
#include "gui/logic/file_list_rules.h"

#include "gui/logic/ext_set.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "formats/format_catalog.h"
#include "formats/format_sets.h"
#include "platform/file_masks.h"
#include "platform/text.h"

namespace pav::gui {

namespace {

// "<c>text<c>", built in place (GCC 12 warns wrongly about the chained "+" form).
std::string enclosed(char c, std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += c;
  out += text;
  out += c;
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// ",a,b," from "A, b": blanks removed, lower case, enclosed in commas.
std::string comma_list(std::string_view list) {
  std::string out;
  for (char c : list)
    if (static_cast<unsigned char>(c) > ' ') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return enclosed(',', out);
}

std::string_view name_part(std::string_view path) {
  // Cutting the folders off first keeps a dot in a folder name from counting: "/a.b/readme" has no
  // extension.
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// q rounded to the nearest whole number, halves to the even neighbour, for n / d.
std::uint64_t div_round_even(std::uint64_t n, std::uint64_t d) {
  const std::uint64_t q = n / d, r = n % d;
  // With d = 1024, 1536 leaves q = 1 and exactly half, so the odd 1 goes up to 2; 2560 is also a
  // half, but its q = 2 is even and stays.
  if (r * 2 > d || (r * 2 == d && (q & 1))) return q + 1;
  return q;
}

}  // namespace

std::int64_t size_limit_bytes(std::string_view text, int unit) {
  text = platform::trim_blanks(text);
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The end check refuses trailing characters such as "12x", and ec reports numbers too large for
  // 64 bits.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return -1;
  const int shift = std::clamp(unit, 0, 3) * 10;
  // The bound is tested before the shift, since the shifted value could no longer show an
  // overflow. For unit 3 the largest accepted number is 8589934591.
  if (n < 0 || n > (std::numeric_limits<std::int64_t>::max() >> shift)) return -1;
  return n << shift;
}

std::vector<std::string> add_files_filters() {
  std::vector<std::string> families;
  std::string all;
  for (int i = 0; i < formats::kFamilyCount; ++i) {
    const formats::TFamily f = formats::TFamily(i);
    std::string patterns;
    for (std::string_view e : formats::read_extensions(f)) patterns += (patterns.empty() ? "*." : " *.") + std::string(e);
    // A family without readable extensions gets no filter, as its pattern list would be empty.
    if (patterns.empty()) continue;
    families.push_back(std::string(formats::family_name(f)) + " (" + patterns + ")");
    all += (all.empty() ? "" : " ") + patterns;
  }
  // The combined filter comes first but needs the patterns of every family, so the families are
  // collected separately and appended after it.
  std::vector<std::string> out{"All supported pictures and documents (" + all + ")"};
  out.insert(out.end(), families.begin(), families.end());
  out.push_back("All files (*)");
  return out;
}

std::string lower_extension(std::string_view path) {
  const std::string_view name = name_part(path);
  const std::size_t dot = name.find_last_of('.');
  // Only the last dot counts: "a.tar.GZ" gives "gz", ".profile" gives "profile", and a name ending
  // in a dot gives an empty text.
  return dot == std::string_view::npos ? std::string() : lower(name.substr(dot + 1));
}

bool extension_passes(std::string_view name, std::string_view included, std::string_view excluded) {
  if (platform::trim_blanks(included).empty() && platform::trim_blanks(excluded).empty()) return true;
  const std::string ext = lower_extension(name);
  const std::string key = enclosed(',', ext.empty() ? std::string_view("-") : std::string_view(ext));
  // Exclusion is tested first, so an extension named in both lists is refused.
  if (comma_list(excluded).find(key) != std::string::npos) return false;
  return platform::trim_blanks(included).empty() || comma_list(included).find(key) != std::string::npos;
}

bool mask_passes(const std::string& name, const std::string& masks) {
  return platform::trim_blanks(masks).empty() || platform::mask_match(name, masks);
}

bool filters_pass(const ScanFilters& f, const std::string& name, std::int64_t size) {
  // Both limits are strict: a file of exactly the limit size fails. A limit of -1, which
  // size_limit_bytes returns for unusable text, is ignored even when its switch is on.
  if (f.more && f.more_size != -1 && !(size > f.more_size)) return false;
  if (f.less && f.less_size != -1 && !(size < f.less_size)) return false;
  return extension_passes(name, f.ext, f.exclude_ext) && mask_passes(name, f.mask);
}

std::string size_text(std::uint64_t s, const SizeUnits& u) {
  if (s < 1024) return std::to_string(s) + " " + u.bytes;
  // The unit is chosen before rounding, so 1048575 bytes read "1024 KB" and one byte more reads "1
  // MB".
  if (s < (1ull << 20)) return std::to_string(div_round_even(s, 1ull << 10)) + " " + u.kb;
  if (s < (1ull << 30)) return std::to_string(div_round_even(s, 1ull << 20)) + " " + u.mb;
  return std::to_string(div_round_even(s, 1ull << 30)) + " " + u.gb;
}

void add_file_to_ext_list(std::string& ext_list, std::string_view path) {
  add_to_ext_list(ext_list, lower_extension(path));
}

bool is_raster_extension(std::string_view path) {
  const std::string ext = lower_extension(path);
  return !ext.empty() && formats::in_set(formats::TFormatSet::CommonPictures, ext);
}

bool path_fits_job_list(std::string_view path) {
  if (path.find_first_of("\r\n") != std::string_view::npos) return false;
  // A path that sanitizing would change is not valid UTF-8 and is refused, because the changed
  // text would name a different file.
  return platform::sanitize_utf8(path) == path;
}

// Taking the item out moves later ones up by one: from 1 to 4 gives 3, while from 4 to 1 stays 1.
int move_target(int from, int to) { return from < to ? to - 1 : to; }

int list_columns(int width, int cell) { return cell > 0 ? std::max(1, width / cell) : 1; }

std::vector<int> band_cells(const Band& b, int columns, int cell_w, int row_h, int count) {
  std::vector<int> out;
  if (columns < 1 || cell_w < 1 || row_h < 1 || count < 1) return out;
  const long long x1 = b.x, y1 = b.y, x2 = static_cast<long long>(b.x) + b.w, y2 = static_cast<long long>(b.y) + b.h;
  // Rounds up so that a partly filled last row counts: 10 items in 4 columns make 3 rows.
  const long long rows = (count + columns - 1) / columns;
  // A cell [cx, cx + cell_w] x [cy, cy + row_h] touches the band when the closed ranges overlap.
  const long long r0 = std::max(0LL, (y1 - 1) / row_h), r1 = std::min(rows - 1, y2 / row_h);
  for (long long r = r0; r <= r1; ++r) {
    const long long cy = r * row_h;
    // The row range is only an estimate, because division rounds toward zero: a band ending at -10
    // still yields row 0, which is dropped here.
    if (cy > y2 || cy + row_h < y1) continue;
    for (int c = 0; c < columns; ++c) {
      const long long i = r * columns + c;
      // The last row may be short, so it ends at the item count rather than at the column count.
      if (i >= count) break;
      const long long cx = static_cast<long long>(c) * cell_w;
      if (cx > x2 || cx + cell_w < x1) continue;
      out.push_back(static_cast<int>(i));
    }
  }
  return out;
}

std::vector<std::string> load_path_list(const std::string& file) {
  std::vector<std::string> out;
  for (auto& line : platform::read_text_file(file, platform::TextEncoding::Utf8).lines)
    if (!platform::trim_blanks(line).empty()) out.push_back(std::move(line));
  return out;
}

void save_path_list(const std::string& file, const std::vector<std::string>& paths) {
  // An empty list writes nothing, so an existing file keeps its contents.
  if (paths.empty()) return;
  platform::write_text_file(file, paths, platform::TextEncoding::Utf16LE);
}

}  // namespace pav::gui
