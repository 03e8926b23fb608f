/*
 * Converts between texts, numbers and bytes, and turns paths into extension keys. The number
 * parsers share one pattern: trim_blanks, drop one leading "+", which std::from_chars does not
 * accept, then require that the whole rest was consumed, so "12x" fails instead of giving 12. For
 * extensions, own_extension feeds extension_key, whose result is what key_in_list expects to look
 * up.
 */
#include "engine/services/text_utils.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "settings/action_line.h"
#include "platform/sysinfo.h"

namespace pav {

namespace {

// Parses the whole text with "." as the decimal separator (leading and trailing blanks,
// a sign and an exponent allowed; no "inf", "nan" or hexadecimal).
bool parse_dot_float(std::string_view s, float& out) {
  s = trim_blanks(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::string_view digits = s;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  // from_chars would accept "inf" and "nan", so the first character after the sign must be a digit
  // or a dot: "-.5" goes on, "-inf" stops here.
  if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.'))
    return false;
  double v = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
  // Parsed as double first, so that a value such as 1e39 is refused here; converting it to float
  // would be undefined.
  if (std::fabs(v) > std::numeric_limits<float>::max()) return false;
  out = static_cast<float>(v);
  return true;
}

// On false, out may already hold a partial number (12 for "12x"), so callers must not use it then.
bool parse_plain_int(std::string_view s, long long& out) {
  s = trim_blanks(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), out);
  return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

}  // namespace

float str_to_float_ok(std::string_view text, bool& ok) {
  float v = 0;
  ok = parse_dot_float(text, v);
  if (ok) return v;
  // Second try with every comma turned into a dot: "1,5" becomes "1.5", while "1,234.5" becomes
  // "1.234.5" and fails at its second dot.
  if (text.find(',') != std::string_view::npos) {
    std::string t(text);
    std::replace(t.begin(), t.end(), ',', '.');
    ok = parse_dot_float(t, v);
    if (ok) return v;
  }
  return 0.0f;
}

float str_to_float_any(std::string_view text) {
  bool ok = false;
  return str_to_float_ok(text, ok);
}

std::string zero_pad(long long value, int width) {
  const bool negative = value < 0;
  // Magnitude as unsigned so that the lowest value has no overflow.
  const unsigned long long mag =
      negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  std::string digits = std::to_string(mag);
  // The sign takes one place of the width: -5 at width 3 leaves 2 for digits, giving "05" and then
  // "-05".
  const size_t body = width > 0 ? static_cast<size_t>(width) - (negative ? 1 : 0) : 0;
  if (digits.size() < body) digits.insert(0, body - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

int count_substring(std::string_view part, std::string_view text) {
  // An empty part would be found at the same position forever, as the search advances by its
  // length.
  if (part.empty() || text.empty()) return 0;
  int n = 0;
  for (size_t pos = text.find(part); pos != std::string_view::npos; pos = text.find(part, pos + part.size())) ++n;
  return n;
}

// Example: "5,7" with 0.5 gives 2.5 and 3.5, which round to "2,4". With a second comma, as in
// "3,5,7", the right side is no integer and the text is returned as it came.
std::string scale_size_text(std::string_view text, float factor) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::string(text);
  long long w = 0;
  long long h = 0;
  if (!parse_plain_int(text.substr(0, comma), w) || !parse_plain_int(text.substr(comma + 1), h))
    return std::string(text);
  // nearbyint rounds halves to the even neighbour in the default rounding mode.
  const double fw = std::nearbyint(static_cast<double>(w) * factor);
  const double fh = std::nearbyint(static_cast<double>(h) * factor);
  constexpr double kLimit = 9.0e18;  // inside the range of long long
  // Written as a negated "less than" so that NaN from the factor fails it too; casting NaN or a
  // value out of range to long long would be undefined.
  if (!(std::fabs(fw) < kLimit && std::fabs(fh) < kLimit)) return std::string(text);
  const auto sw = static_cast<long long>(fw);
  const auto sh = static_cast<long long>(fh);
  return std::to_string(sw) + "," + std::to_string(sh);
}

std::string include_backslash(std::string_view path) {
  std::string r(path);
  if (!r.empty() && r.back() != '/') r += '/';
  return r;
}

// At least 1, even if the platform reports none.
int processor_count() { return std::max(1, static_cast<int>(platform::logical_cores())); }

std::uint64_t bytes_to_int64(std::span<const std::uint8_t> buffer, int n) {
  const size_t count = std::min<size_t>(static_cast<size_t>(std::clamp(n, 0, 8)), buffer.size());
  std::uint64_t v = 0;
  // Goes from the last byte down, so the first ends up lowest: 0x34, 0x12 gives 0x1234.
  for (size_t i = count; i-- > 0;) v = (v << 8) | buffer[i];
  return v;
}

}  // namespace pav

namespace pav {

std::string lower_ascii(std::string_view text) {
  std::string r(text);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string upper_ascii(std::string_view text) {
  std::string r(text);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string_view trim_blanks(std::string_view text) {
  // Bytes are compared as unsigned, otherwise UTF-8 bytes above 0x7F could be negative and be
  // trimmed as blanks.
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

bool parse_decimal(std::string_view text, std::int64_t& value) {
  text = trim_blanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  // Parsed into a local, so value keeps its old content on failure.
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  value = v;
  return true;
}

std::string own_extension(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  // "a.tar.gz" gives ".gz", and a name ending in a dot gives just ".".
  return lower_ascii(name.substr(dot));
}

std::string extension_key(std::string_view path) {
  const std::string e = own_extension(path);
  // "x/Photo.JPG" gives ";jpg;"; a lone "." loses its dot and gives ";;", like no extension.
  return ";" + (e.empty() ? e : e.substr(1)) + ";";
}

bool key_in_list(std::string_view key, std::string_view list) {
  return list.find(key) != std::string_view::npos;
}

}  // namespace pav
