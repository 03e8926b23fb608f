/*
 * Turns typed text into numbers and back, shortens and cleans names, handles files and folders,
 * and finds the user's default browser. The functions keep no state between calls. Bad text and
 * missing files are answered with a fallback value, and the folder routines pass an error code to
 * the filesystem library instead of letting it throw. The browser lookup is a chain: http_handler
 * names a desktop file, and default_browser_path resolves that to a program.
 */
#include "gui/logic/utilities.h"

#include <sys/stat.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/temp_names.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/tools.h"

namespace pav::gui {

namespace {

using platform::trim_blanks;

// std::from_chars ignores the locale but takes no leading "+", so one is removed first. The whole
// text must be used up, and "inf" and "nan", which from_chars accepts, are refused.
std::optional<double> read_decimal(std::string_view s) {
  s = trim_blanks(s);
  if (s.empty()) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

char locale_decimal() {
  const lconv* lc = std::localeconv();
  // Only the first byte of the locale's separator is used, with "." when there is none.
  return lc && lc->decimal_point && lc->decimal_point[0] ? lc->decimal_point[0] : '.';
}

// Start of every UTF-8 code point of the text.
std::vector<size_t> code_point_starts(std::string_view s) {
  // Continuation bytes have the form 10xxxxxx and are passed over, so a two-byte letter adds one
  // entry.
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

// A folder named "x.tif" does not count, nor does the extension ".tiff". An entry that cannot be
// examined counts as no match.
bool is_tif(const fs::directory_entry& e) {
  std::error_code ec;
  if (!e.is_regular_file(ec)) return false;
  const std::string ext = platform::fold_case(e.path().extension().string());
  return ext == ".tif";
}

}  // namespace

float str_to_positive_float(std::string_view text, bool& valid) {
  valid = false;
  std::string t(trim_blanks(text));
  // One trailing separator goes first, so "5," reads as 5 while the user is still typing. Commas
  // then become dots: "1,5" gives 1.5, but "1,000.5" turns into "1.000.5" and is refused.
  if (!t.empty() && (t.back() == '.' || t.back() == ',')) t.pop_back();
  if (t.empty()) return 1.0f;
  for (char& c : t)
    if (c == ',') c = '.';
  const std::optional<double> v = read_decimal(t);
  // 3.4e38 lies just below the largest float, so the cast at the end cannot overflow.
  if (!v || *v <= 0 || *v > 3.4e38) return 1.0f;
  valid = true;
  return static_cast<float>(*v);
}

int str_to_int_or_zero(std::string_view text) {
  std::string_view s = trim_blanks(text);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Trailing characters and values beyond int give 0 as well: "12x" is not read as 12.
  return ec == std::errc() && end == s.data() + s.size() && !s.empty() ? v : 0;
}

std::string zero_pad(long long n, int width) {
  std::string s = std::to_string(n < 0 ? -n : n);
  // The minus sign counts towards the width: -5 with width 4 gets two zeros and becomes "-005".
  if (static_cast<int>(s.size()) + (n < 0) < width) s.insert(0, width - s.size() - (n < 0), '0');
  return n < 0 ? "-" + s : s;
}

std::string float_to_short_text(double x) {
  if (!std::isfinite(x)) return "0.0";
  // Nine printed decimals absorb the binary error (0.7 is 0.69999...), then four are kept.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9f", std::fabs(x));
  std::string s = buf;
  const size_t dot = s.find('.');
  // Cutting instead of rounding means 1.99999 gives "1.9999", never "2.0".
  std::string digits = s.substr(dot + 1, 4);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = s.substr(0, dot) + "." + digits;
  // A tiny negative such as -0.00001 is cut to "0.0" and must not become "-0.0".
  if (x < 0 && out != "0.0") out.insert(0, 1, '-');
  return out;
}

void parse_rgb_text(std::string_view text, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
  r = g = b = 0;
  // With fewer than 5 characters the length taken below, size - 5, would wrap around.
  if (!text.starts_with("rgb(") || text.size() < 5) return;
  // Takes what lies between "rgb(" and the last character, which is dropped without a look at what
  // it is.
  std::string_view inner = text.substr(4, text.size() - 5);
  std::uint8_t* out[3] = {&r, &g, &b};
  for (int i = 0; i < 3; ++i) {
    const size_t comma = inner.find(',');
    std::string_view part = inner.substr(0, comma);
    std::string_view p = trim_blanks(part);
    long long v = 0;
    const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
    // Reading into a long long first lets 300 become 255 and -4 become 0. A part that fails leaves
    // its channel at 0 and the next one is still read.
    if (ec == std::errc() && end == p.data() + p.size() && !p.empty())
      *out[i] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    // The last part has no comma after it; channels not reached keep the 0 set at the start.
    if (comma == std::string_view::npos) break;
    inner.remove_prefix(comma + 1);
  }
}

std::string strip_file_name_chars(std::string_view text) {
  // All of these are ASCII, so no byte of a multi-byte UTF-8 character can match and be cut out.
  static constexpr std::string_view kBad = "\\/+~;<>*|$!`#()[]{}:?'\"";
  std::string out;
  for (char c : trim_blanks(text))
    if (kBad.find(c) == std::string_view::npos) out += c;
  return out;
}

std::string shorten_middle(std::string_view text, int max) {
  const std::vector<size_t> cp = code_point_starts(text);
  const int n = static_cast<int>(cp.size());
  if (max < 0) max = 0;
  if (n <= max) return std::string(text);
  // n is above max here, so cp[max] exists; for max 0 it is the start of the text and the result
  // is empty.
  if (max < 4) return std::string(text.substr(0, cp[max]));
  // With max 10 and the 26 letters a to z, k is 3 and the tail 4: "abc...wxyz".
  int k = (max - 3) / 2;
  if (k == 0) k = 1;
  const int tail = max - k - 3;
  // With max 4, k is raised to 1 and no tail is left, giving "a...". The test is needed because
  // cp[n] would lie past the end.
  const std::string end = tail > 0 ? std::string(text.substr(cp[n - tail])) : std::string();
  return std::string(text.substr(0, cp[k])) + "..." + end;
}

std::string file_size_text(const fs::path& file, char decimal) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  if (!decimal) decimal = locale_decimal();
  const double size = static_cast<double>(st.st_size);
  // The limits are powers of 1024 and compare whole bytes: 1023 gives "1023 Bytes" and 1536 gives
  // "1.5 KB".
  if (st.st_size < 1024) return std::to_string(st.st_size) + " Bytes";
  const char* unit = "GB";
  double v = size / (1024.0 * 1024.0 * 1024.0);
  if (st.st_size < 1024LL * 1024) {
    unit = "KB";
    v = size / 1024.0;
  } else if (st.st_size < 1024LL * 1024 * 1024) {
    unit = "MB";
    v = size / (1024.0 * 1024.0);
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  std::string s = buf;
  for (char& c : s)
    if (c == '.') c = decimal;
  return s + " " + unit;
}

// stat follows links, so a link to a file gives the size of its target. A folder gives 0.
std::int64_t get_file_size(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
}

// Folders are accepted here too. The time is in seconds, and 0 stands for a path that cannot be
// examined.
std::time_t get_file_date(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_mtime : 0;
}

int count_tif_files(const fs::path& folder) {
  int n = 0;
  std::error_code ec;
  // Subfolders are not entered. An error ends the loop, and the files counted up to then are
  // returned.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (is_tif(*it)) ++n;
  return n;
}

bool has_tif_files(const fs::path& folder) { return count_tif_files(folder) > 0; }

int delete_folder_tree(const fs::path& folder) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder gives 0 and both the link and its
  // target stay.
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return 0;
  platform::delete_tree(folder);
  return 1;
}

int empty_folder(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) platform::delete_tree(it->path());
  return 1;
}

bool copy_folder(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(source, ec))) return false;
  fs::path src = source;
  // "a/b/" has an empty last name; stepping up to "a/b" makes the target end in "b" instead of
  // spilling the contents straight into it.
  if (!src.has_filename()) src = src.parent_path();
  const fs::path dest = target / src.filename();
  fs::create_directories(dest, ec);
  if (ec) return false;
  // Without an overwrite option, a file that already exists in the target is an error, and the
  // result is false.
  fs::copy(src, dest, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  return !ec;
}

bool rename_entry(const fs::path& path, std::string_view new_name) {
  // A "/" would move the entry to another folder, and a NUL would end the name early in the system
  // call.
  if (new_name.empty() || new_name == "." || new_name == ".." ||
      new_name.find('/') != std::string_view::npos || new_name.find('\0') != std::string_view::npos)
    return false;
  std::error_code ec;
  fs::rename(path, path.parent_path() / fs::path(std::string(new_name)), ec);
  return !ec;
}

Script_com parse_command_keep_chr59(std::string_view line) {
  Script_com rec;
  parse_command(line, rec, CommandRules{.decode_semicolons = false});
  return rec;
}

namespace {

std::vector<fs::path> env_dirs(const char* var, const char* fallback) {
  std::vector<fs::path> out;
  const char* v = std::getenv(var);
  std::string s = v && *v ? v : fallback;
  // An empty element is skipped, so "/a::/b" gives two folders. For the last element, end is the
  // text's size and start then passes it, which ends the loop.
  for (size_t start = 0; start <= s.size();) {
    size_t end = s.find(':', start);
    if (end == std::string::npos) end = s.size();
    if (end > start) out.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

fs::path xdg_home(const char* var, const char* rel) {
  const char* v = std::getenv(var);
  // A variable that is set but empty counts as unset.
  return v && *v ? fs::path(v) : platform::home_dir() / rel;
}

// The first desktop file named for http in the mimeapps.list files, in their order of weight.
std::string http_handler() {
  std::vector<fs::path> lists = {xdg_home("XDG_CONFIG_HOME", ".config") / "mimeapps.list"};
  for (const fs::path& d : env_dirs("XDG_CONFIG_DIRS", "/etc/xdg")) lists.push_back(d / "mimeapps.list");
  lists.push_back(xdg_home("XDG_DATA_HOME", ".local/share") / "applications" / "mimeapps.list");
  for (const fs::path& d : env_dirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
    lists.push_back(d / "applications" / "mimeapps.list");
  for (const fs::path& l : lists) {
    platform::IniFile ini(platform::TextEncoding::Utf8);
    try {
      // A list that cannot be loaded is passed over, so one damaged file does not hide those after
      // it.
      if (!ini.load(l)) continue;
    } catch (const std::exception&) {
      continue;
    }
    std::string v = ini.read_string("Default Applications", "x-scheme-handler/http", "");
    // The value may list several desktop files split by ";"; only the first is used, and a blank
    // one sends the search on to the next list.
    v = v.substr(0, v.find(';'));
    if (!std::string(trim_blanks(v)).empty()) return std::string(trim_blanks(v));
  }
  return {};
}

}  // namespace

std::string default_browser_path() {
  const std::string desktop = http_handler();
  // The entry is joined to the folders below, so it must be a plain name without a path.
  if (desktop.empty() || desktop.find('/') != std::string::npos) return {};
  std::vector<fs::path> dirs = {xdg_home("XDG_DATA_HOME", ".local/share") / "applications"};
  for (const fs::path& d : env_dirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
    dirs.push_back(d / "applications");
  for (const fs::path& d : dirs) {
    platform::IniFile ini(platform::TextEncoding::Utf8);
    try {
      // The user's own folder comes first, so a desktop file there hides a system one of the same
      // name.
      if (!ini.load(d / desktop)) continue;
    } catch (const std::exception&) {
      continue;
    }
    std::string exec(trim_blanks(ini.read_string("Desktop Entry", "Exec", "")));
    if (exec.empty()) continue;
    // The program is the first word, or the text between the first pair of double quotes.
    std::string prog;
    if (exec.front() == '"') {
      const size_t close = exec.find('"', 1);
      // "/opt/my app/run" in quotes keeps its blank; without a closing quote, the rest of the line
      // is taken.
      prog = exec.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else {
      prog = exec.substr(0, exec.find(' '));
    }
    // A program given with a path is not looked up in PATH: it is either executable as it stands
    // or the result is empty.
    if (prog.find('/') != std::string::npos) return platform::is_executable_file(prog) ? prog : std::string();
    for (const fs::path& p : env_dirs("PATH", "/usr/bin:/bin"))
      if (p.is_absolute() && platform::is_executable_file(p / prog)) return (p / prog).string();
    // The first desktop file with an Exec line decides; later folders are not tried when its
    // program is missing.
    return {};
  }
  return {};
}

}  // namespace pav::gui
