/*
 * Rewrites HPGL text in independent passes that load a file through read_plt_lines, check its
 * opening lines for the kind of file they handle, and hand the result to write_plt_lines. Commands
 * are recognised by the text at the start of a line or by the whole line, so their order within
 * the file matters. The arc pass carries the pen position from line to line, because an arc
 * command gives only its centre and sweep and starts wherever the pen is. Its values go through
 * parse_plt_arc and read_real, and come out through fixed.
 */
#include "engine/direct/plt_repairs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

#include "engine/direct/plt_lines.h"
#include "engine/services/text_utils.h"

namespace pav {

namespace {

std::string trimmed(std::string_view s) { return std::string(trim_blanks(s)); }

// A decimal text with "." or "," as separator; false (value untouched) when it is no number.
bool read_real(std::string t, double& v) {
  for (char& c : t)
    if (c == ',') c = '.';
  // from_chars takes a leading minus but no plus, so "+5" would otherwise be refused.
  if (!t.empty() && t.front() == '+') t.erase(0, 1);
  if (t.empty()) return false;
  double r = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), r);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(r)) return false;
  v = r;
  return true;
}

// Fixed notation with "." and the given decimals; a negative zero is written without its sign.
std::string fixed(double v, int decimals) {
  // The largest double has 309 digits before the point, so sign, point and the five or six
  // decimals used here still fit.
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string s = ec == std::errc() ? std::string(buf, end) : std::string("0");
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

}  // namespace

// Without a comma all three stay "*", even for "AA5;". Only the first two commas split, so a
// fourth value stays attached to c.
void parse_plt_arc(std::string_view line, std::string& a, std::string& b, std::string& c) {
  a = b = c = "*";
  const std::string s = lower_ascii(line.size() > 2 ? line.substr(2) : std::string_view());
  const std::size_t p = s.find(',');
  if (p == std::string::npos) return;
  a = s.substr(0, p);
  const std::string rest = s.substr(p + 1);
  const std::size_t q = rest.find(',');
  if (q == std::string::npos) {
    b = rest;
  } else {
    b = rest.substr(0, q);
    c = rest.substr(q + 1);
  }
  for (std::string* v : {&b, &c})
    if (!v->empty() && v->back() == ';') v->pop_back();
  a = trimmed(a);
  b = trimmed(b);
  c = trimmed(c);
}

void plt_fix_sp(const std::string& source, const std::string& output, const std::string& named) {
  const std::vector<std::string> lines = read_plt_lines(source);
  if (lines.empty()) return;
  const std::filesystem::path p(named.empty() ? source : named);
  // The extension is added to the header before comparing, so "HPGL part" matches part.plt.
  if (lower_ascii(lines[0] + p.extension().string()) != lower_ascii("hpgl " + p.filename().string())) return;
  std::vector<std::string> out;
  std::string prev;
  for (const std::string& l : lines) {
    if (l.empty()) continue;
    const std::string u = upper_ascii(l);
    if (u == "SP 0") out.push_back("pu");
    if (u == "SP 1") out.push_back("pd");
    // The SP line itself is kept after the inserted move. Blank lines are skipped before prev is
    // set, so they do not separate "SP 0" from its "PD".
    out.push_back(u == "PD" && prev == "SP 0" ? "pu" : l);
    prev = u;
  }
  if (!out.empty()) write_plt_lines(output, out);
}

void plt_fix_aa(const std::string& source, const std::string& output, int font_scale) {
  const std::vector<std::string> lines = read_plt_lines(source);
  if (lines.empty() || lines[0].compare(0, 2, "IN") != 0) return;
  std::vector<std::string> out;
  out.reserve(lines.size());
  double px = 0, py = 0, cx = 0, cy = 0, sweep = 0;
  bool changed = false;
  for (std::string line : lines) {
    if (const std::size_t c = line.find("//"); c != std::string::npos) {
      line = trimmed(std::string_view(line).substr(0, c));
      changed = true;
    }
    const std::string cmd = lower_ascii(std::string_view(line).substr(0, 2));
    std::string a, b, c;
    if (cmd == "si") {
      parse_plt_arc(line, a, b, c);
      double w = 0, h = 0;
      if (a != "*" && b != "*" && read_real(a, w) && read_real(b, h)) {
        if (font_scale > 0) {
          w = w * font_scale / 100;
          h = h * font_scale / 100;
        }
        out.push_back(line.substr(0, 2) + fixed(w, 6) + "," + fixed(h, 6) + ";");
      } else {
        out.push_back(line);
      }
      changed = true;
    } else if (cmd == "pu" || cmd == "pd" || cmd == "pa") {
      // Every pair moves the pen; the last one is where it stays.
      std::string rest = line.substr(2);
      if (!rest.empty() && rest.back() == ';') rest.pop_back();
      std::vector<double> v;
      std::size_t i = 0;
      while (i <= rest.size()) {
        std::size_t j = rest.find_first_of(", \t", i);
        if (j == std::string::npos) j = rest.size();
        double x = 0;
        if (j > i && read_real(rest.substr(i, j - i), x)) v.push_back(x);
        i = j + 1;
      }
      if (v.size() >= 2) {
        // An odd trailing number is ignored: five values give indexes 2 and 3.
        px = v[(v.size() / 2) * 2 - 2];
        py = v[(v.size() / 2) * 2 - 1];
      }
      out.push_back(line);
    } else if (cmd == "aa") {
      parse_plt_arc(line, a, b, c);
      read_real(a, cx);
      read_real(b, cy);
      read_real(c, sweep);
      // Whole turns go; a sweep of a whole number of turns stays one full circle.
      const double whole = std::trunc(sweep);
      const double frac = sweep - whole;
      double s = std::fmod(whole, 360.0) + frac;
      // 450 becomes 90, while 720 leaves 0 and is put back to 360; only a true zero sweep stays 0.
      if (s == 0 && whole != 0) s = whole > 0 ? 360 : -360;
      // About ten degrees a step and at least one, which keeps the division below defined: 90
      // gives 9 steps, 25 gives 2 of 12.5.
      const int n = int(std::max(1.0, std::nearbyint(std::fabs(s / 10))));
      const double step = s * std::numbers::pi / n / 180;
      const double dx = px - cx, dy = py - cy;
      double x = px, y = py;
      // Step 0 repeats the start point, so n steps write n + 1 lines. Each point is turned from
      // the start, not from the one before, so rounding does not build up.
      for (int k = 0; k <= n; ++k) {
        const double t = k * step;
        x = cx + std::cos(t) * dx - std::sin(t) * dy;
        y = cy + std::cos(t) * dy + std::sin(t) * dx;
        out.push_back("PD" + fixed(x, 5) + "," + fixed(y, 5) + ";");
      }
      // A following arc starts where this one ended.
      px = x;
      py = y;
      changed = true;
    } else {
      out.push_back(line);
    }
  }
  if (changed) write_plt_lines(output, out);
}

void plt_remove_box(const std::string& source, const std::string& output) {
  std::vector<std::string> lines = read_plt_lines(source);
  if (lines.size() > 10 && lines[1].compare(0, 2, "PS") == 0) {
    const std::string& ps = lines[1];
    const std::size_t comma = ps.find(',');
    // Guarantees a character after the comma, so the length below cannot wrap; that last character
    // is dropped as the terminator.
    if (comma != std::string::npos && ps.size() >= comma + 2) {
      const std::string x = ps.substr(2, comma - 2);
      const std::string y = ps.substr(comma + 1, ps.size() - comma - 2);
      // The frame has the PS values swapped: "PS100,200;" looks for "PU0,0;EA200,100;".
      const std::string frame = "PU0,0;EA" + y + "," + x + ";";
      for (std::size_t i = 2; i < 11; ++i)
        if (upper_ascii(lines[i]) == frame) {
          lines[i] = "PU0,0;PD0,0;PU" + y + "," + x + ";PD" + y + "," + x + ";PU0,0;";
          break;
        }
    }
  }
  write_plt_lines(output, lines);
}

}  // namespace pav
