/*
 * Turns DC2 text lines into HPGL pen commands. Convert first classifies each line by itself, as a
 * numeric record, a coordinate pair, both or neither, and then walks the results by index, because
 * a record of code 1 or 24 decides how the lines after it are read. Other lines are skipped
 * without an error, and an exception on the way becomes the result 1 in dc2_to_plt.
 */
#include "engine/services/dc2_to_plt.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "engine/services/file_utils.h"
#include "platform/text.h"

namespace pav {

namespace {

std::vector<std::string_view> tokens(std::string_view l) {
  std::vector<std::string_view> t;
  std::size_t i = 0;
  while (i < l.size()) {
    while (i < l.size() && (l[i] == ' ' || l[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < l.size() && l[j] != ' ' && l[j] != '\t') ++j;
    if (j > i) t.push_back(l.substr(i, j - i));
    i = j;
  }
  return t;
}

// from_chars takes no leading plus sign, so it is cut off first. The whole token must be a number:
// "12mm" fails, and so do "inf" and "nan". On failure v may already hold the part that was read.
bool decimal(std::string_view t, double& v) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() && end == t.data() + t.size() && std::isfinite(v);
}

// A sign may stand before a hexadecimal prefix, and from_chars knows neither prefix, so both are
// cut off here: "$1F" and "0x1F" give 31, "-$10" gives -16.
bool integer(std::string_view t, long long& v) {
  bool neg = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    neg = t.front() == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  if (!t.empty() && t.front() == '$') {
    base = 16;
    t.remove_prefix(1);
  } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  if (t.empty()) return false;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  if (neg) v = -v;
  return true;
}

struct Line {
  bool record = false;
  long long code = 0;
  std::vector<double> numbers;
  bool point = false;
  TPoint2D p;
};

Line classify(std::string_view raw) {
  Line r;
  const std::vector<std::string_view> t = tokens(platform::trim_blanks(raw));
  if (t.empty()) return r;
  r.record = integer(t[0], r.code);
  if (r.record)
    for (std::string_view tok : t) {
      // A token that is no number counts as 0 instead of being dropped, so the later numbers keep
      // their positions.
      double d = 0;
      long long n = 0;
      r.numbers.push_back(decimal(tok, d) ? d : integer(tok, n) ? double(n) : 0.0);
    }
  // One line can be record and point at once: "1 5" is code 1 with the count 5 and also the point
  // (1, 5). p means something only while point is true.
  r.point = t.size() >= 2 && decimal(t[0], r.p.X) && decimal(t[1], r.p.Y);
  return r;
}

std::int64_t scaled(double v, double factor) {
  // Halves go to the even neighbour in the default rounding mode: 0.5 at factor 5 is 2.5 and gives
  // 2. The limits below come before the cast, which is undefined for values out of range.
  const double s = std::nearbyint(v * factor);
  if (!(s > -2147483648.0)) return INT32_MIN;  // also NaN
  if (s > 2147483647.0) return INT32_MAX;
  return std::int64_t(s);
}

}  // namespace

std::vector<std::string> TDC2ToPLTConverter::Convert(const std::vector<std::string>& input) const {
  std::vector<std::string> out = {"IN;", "SP1;"};
  auto put = [&](const char* pen, TPoint2D p) {
    out.push_back(std::string(pen) + std::to_string(scaled(p.X, ScaleFactor)) + "," +
                  std::to_string(scaled(p.Y, ScaleFactor)) + ";");
  };
  std::vector<Line> lines;
  lines.reserve(input.size());
  for (const std::string& l : input) lines.push_back(classify(l));
  auto ends_polyline = [](const Line& l) {
    return l.record && (l.code == 1 || l.code == 21 || l.code == 24 || l.code == 41);
  };
  std::size_t i = 0;
  while (i < lines.size()) {
    const Line& l = lines[i];
    if (l.record && l.code == 1 && l.numbers.size() >= 2) {
      const double n = std::trunc(l.numbers[1]);
      std::vector<TPoint2D> pts;
      std::size_t j = i + 1;
      // Lines that are no points are passed over without counting towards n. With n of 0 or less
      // no point is taken, and reading goes on at the next line.
      while (j < lines.size() && double(pts.size()) < n) {
        if (ends_polyline(lines[j])) break;
        if (lines[j].point) pts.push_back(lines[j].p);
        ++j;
      }
      for (std::size_t k = 0; k < pts.size(); ++k) put(k == 0 ? "PU" : "PD", pts[k]);
      i = j;  // a record that ended the polyline is read next
      continue;
    }
    if (l.record && l.code == 24) {
      // A missing or unreadable point stands as 0,0, so a record of code 24 gives its two commands
      // in any case.
      auto point_at = [&](std::size_t k) { return k < lines.size() && lines[k].point ? lines[k].p : TPoint2D{}; };
      put("PU", point_at(i + 1));
      put("PD", point_at(i + 2));
      // Passes the record and the four lines behind it, of which only the first two are read.
      i += 5;
      continue;
    }
    ++i;
  }
  out.push_back("PU;");
  out.push_back("SP0;");
  return out;
}

void TDC2ToPLTConverter::ConvertDC2ToHPGL(const std::string& InputFile, const std::string& OutputFile) {
  const platform::TextFile in = platform::read_text_file(InputFile, platform::TextEncoding::Ansi);
  platform::write_text_file(OutputFile, Convert(in.lines), platform::TextEncoding::Ansi);
}

int dc2_to_plt(const std::string& source, const std::string& target) {
  try {
    TDC2ToPLTConverter c;
    c.ScaleFactor = 5.0;
    c.ConvertDC2ToHPGL(source, target);
    return exists_file(target) ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

}  // namespace pav
