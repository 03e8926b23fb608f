/*
 * Shrinks a traced drawing in one pass over its tags. Optimize cuts out each tag by its angle
 * brackets, rebuilds the root and hands path data to RewritePath, which follows the current point
 * so that it can choose between absolute and relative commands; FormatNumber supplies the texts
 * whose lengths decide. Rewritten paths of one fill gather in a pending run, written when the fill
 * changes, an even-odd path arrives or the root closes. Where a rewrite is refused, Optimize drops
 * what it has built and returns its input.
 */
#include "engine/services/svg_optimizer.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "engine/services/text_utils.h"
#include "platform/atomic_file.h"
#include "platform/text.h"

namespace pav {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// from_chars takes a leading minus but no plus, so Optimize strips a plus before calling. Text
// that does not start with a number, or a number out of range, gives 0.
double to_number(const std::string& t) {
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::fixed);
  return ec == std::errc() && std::isfinite(v) ? v : 0;
}

// The value of attribute `name` in the tag text: name=" or name=' after a blank.
bool attribute(const std::string& tag, const std::string& name, std::string& value) {
  // Double quotes are tried over the whole tag before single ones. `value` is set only on a match,
  // so a caller that reuses its string must look at the result first.
  for (const char q : {'"', '\''}) {
    const std::string key = name + "=" + q;
    for (std::size_t p = tag.find(key); p != std::string::npos; p = tag.find(key, p + 1)) {
      // The blank keeps "d" from matching inside id= and "width" inside stroke-width=.
      if (p == 0 || !(tag[p - 1] == ' ' || tag[p - 1] == '\t' || tag[p - 1] == '\n' || tag[p - 1] == '\r')) continue;
      const std::size_t b = p + key.size();
      const std::size_t e = tag.find(q, b);
      value = tag.substr(b, e == std::string::npos ? std::string::npos : e - b);
      return true;
    }
  }
  return false;
}

// A value read from single quotes may hold a double quote, which would end the attribute early
// here.
std::string attr_value(const std::string& v) {
  std::string r = "\"";
  for (char c : v) r += c == '"' ? std::string("&quot;") : std::string(1, c);
  return r + "\"";
}

}  // namespace

// Precision 0 does not mean whole numbers: up to six decimals stay. 12.00004 lies within 0.0001 of
// 12 and becomes 12, 0.5 becomes .5 and -0.25 becomes -.25.
std::string TSVGOptimizer::FormatNumber(double v) const {
  if (Precision > 0) {
    const double m = std::pow(10.0, Precision);
    v = std::nearbyint(v * m) / m;
  }
  const double r = std::nearbyint(v);
  if (std::fabs(v - r) < 0.0001) return std::to_string(static_cast<long long>(r));
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  std::string s(buf, ec == std::errc() ? end : buf);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s.rfind("0.", 0) == 0) s.erase(0, 1);
  else if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
  if (s.empty() || s == "-0") s = "0";
  return s;
}

bool TSVGOptimizer::RewritePath(const std::string& d, double tx, double ty, std::string& out) const {
  out.clear();
  // (cx, cy) is the current point and (sx, sy) the start of the subpath, both with the translate
  // already added. `cmd` is the command being read, `last` the letter last written; they differ
  // because a line may be written as h or v.
  double cx = 0, cy = 0, sx = 0, sy = 0;
  char last = 0;
  bool first_move = true;
  char cmd = 0;
  std::vector<double> a;
  std::string num;

  // A fraction joins the number before it only when that one already has its point: "4" and
  // ".01" written together would read as 4.01.
  auto last_has_point = [&] {
    for (std::size_t i = out.size(); i-- > 0;) {
      if (out[i] == '.') return true;
      if (!is_digit(out[i])) return false;
    }
    return false;
  };
  // A minus sign parts numbers by itself, so 10 and -5 become 10-5; 1.5 and .5 become 1.5.5.
  auto put = [&](const std::string& t, bool sep) {
    if (sep && !t.empty() && !out.empty() && (is_digit(out.back()) || out.back() == '.') && t[0] != '-' &&
        (t[0] != '.' || !last_has_point()))
      out += ' ';
    out += t;
  };
  // The letter when it differs from the last one written; the first number then follows.
  auto letter = [&](char l, const std::string& first) {
    if (l != last) {
      out += l;
      put(first, false);
    } else if (l == 'c') {
      out += ' ';
      put(first, false);
    } else {
      put(first, true);
    }
    last = l;
  };
  auto shorter = [](const std::string& abs, const std::string& rel) { return abs.size() < rel.size(); };
  // From x 100 to 105 the texts are 105 and 5, so h5 is written; from 98 to 5 they are 5 and -93,
  // so H5. Equal lengths go to the relative form.
  auto horizontal = [&](double x) {
    const std::string ax = FormatNumber(x), rx = FormatNumber(x - cx);
    if (shorter(ax, rx)) letter('H', ax);
    else letter('h', rx);
    cx = x;
  };
  auto vertical = [&](double y) {
    const std::string ay = FormatNumber(y), ry = FormatNumber(y - cy);
    if (shorter(ay, ry)) letter('V', ay);
    else letter('v', ry);
    cy = y;
  };
  auto arity = [](char c) {
    switch (c) {
      case 'M': case 'm': case 'L': case 'l': return 2;
      case 'H': case 'h': case 'V': case 'v': return 1;
      case 'C': case 'c': return 6;
      default: return 0;
    }
  };
  // One complete set of numbers of the current command.
  auto emit = [&] {
    const bool rel = cmd >= 'a' && cmd <= 'z';
    const char up = char(rel ? cmd - 32 : cmd);
    // The translate is added to absolute input only. A relative offset builds on a current point
    // that already holds it and would otherwise be moved twice.
    auto abs_x = [&](double v) { return rel ? v + cx : v + tx; };
    auto abs_y = [&](double v) { return rel ? v + cy : v + ty; };
    if (up == 'Z') {
      out += 'Z';
      last = 'Z';
      // Closing returns the current point to the start of the subpath, and a relative command that
      // follows counts from there.
      cx = sx;
      cy = sy;
    } else if (up == 'M') {
      // The first move counts as absolute even when given as m, so it takes the translate and is
      // written as M. Optimize relies on this when it appends one path's data to another's: the
      // start does not depend on where the other ended.
      const double x = first_move ? a[0] + tx : abs_x(a[0]), y = first_move ? a[1] + ty : abs_y(a[1]);
      const std::string ax = FormatNumber(x), ay = FormatNumber(y);
      if (first_move) {
        out += 'M';
        put(ax, false);
        put(ay, true);
        last = 'M';
        first_move = false;
      } else {
        const std::string rx = FormatNumber(x - cx), ry = FormatNumber(y - cy);
        const bool absolute = ax.size() + ay.size() < rx.size() + ry.size();
        out += absolute ? 'M' : 'm';
        put(absolute ? ax : rx, false);
        put(absolute ? ay : ry, true);
        last = absolute ? 'M' : 'm';
      }
      cx = sx = x;
      cy = sy = y;
      // Further pairs of a move are lines.
      cmd = rel ? 'l' : 'L';
    } else if (up == 'L') {
      const double x = abs_x(a[0]), y = abs_y(a[1]);
      const double dx = x - cx, dy = y - cy;
      // A line that strays less than 0.001 from an axis becomes horizontal or vertical. The other
      // coordinate of the current point stays as it was, matching what is written, so a later
      // absolute target is still measured from there.
      if (std::fabs(dy) < 0.001) {
        horizontal(x);
      } else if (std::fabs(dx) < 0.001) {
        vertical(y);
      } else {
        const std::string ax = FormatNumber(x), ay = FormatNumber(y), rx = FormatNumber(dx), ry = FormatNumber(dy);
        const bool absolute = ax.size() + ay.size() < rx.size() + ry.size();
        letter(absolute ? 'L' : 'l', absolute ? ax : rx);
        put(absolute ? ay : ry, true);
        cx = x;
        cy = y;
      }
    } else if (up == 'H') {
      horizontal(abs_x(a[0]));
    } else if (up == 'V') {
      vertical(abs_y(a[0]));
    } else if (up == 'C') {
      double r[6];
      // Curves are always written relative. An absolute number gains the translate and loses the
      // current point: with tx 5 and cx 10, x 20 becomes 15. Even k are x, odd k are y. All three
      // points count from the curve's start, so cx and cy move only after the loop.
      for (int k = 0; k < 6; ++k) r[k] = rel ? a[k] : a[k] + (k % 2 ? ty - cy : tx - cx);
      letter('c', FormatNumber(r[0]));
      for (int k = 1; k < 6; ++k) put(FormatNumber(r[k]), true);
      cx += r[4];
      cy += r[5];
    }
    a.clear();
  };
  auto finish_number = [&] {
    if (num.empty() || num == "-" ) {
      num.clear();
      return;
    }
    a.push_back(to_number(num == "." || num == "-." ? "0" : num));
    num.clear();
    // A set is written as soon as it is complete, so numbers repeated without a letter work: in M0
    // 0 10 10 the first pair is the move, emit then sets cmd to L, and the second pair is a line.
    if (cmd && int(a.size()) == arity(cmd)) emit();
  };
  auto flush = [&] {
    finish_number();
    // Z has arity 0, so finish_number never emits it; it is written here once the next letter or
    // the end of the data arrives.
    if ((cmd == 'Z' || cmd == 'z')) emit();
    a.clear();  // an incomplete set of numbers draws nothing
  };

  for (const char c : d) {
    switch (c) {
      case 'M': case 'm': case 'L': case 'l': case 'H': case 'h': case 'V': case 'v': case 'C': case 'c':
      case 'Z': case 'z':
        flush();
        cmd = c;
        break;
      case '.':
        // A second point starts a new number: 1.5.5 reads as 1.5 and 0.5.
        if (num.find('.') != std::string::npos) {
          finish_number();
          num = "0.";
        } else {
          num += c;
        }
        break;
      case '-':
        // A minus ends the number before it: 10-5 reads as 10 and -5.
        finish_number();
        num = "-";
        break;
      case ' ': case '\t': case '\n': case '\r': case ',':
        finish_number();
        break;
      default:
        if (is_digit(c)) num += c;
        else return false;  // other curves, exponents, signs the rewrite would misread
    }
    if (cmd == 0 && !num.empty()) return false;  // numbers before any command
  }
  flush();
  return true;
}

std::string TSVGOptimizer::Optimize(const std::string& svg) const {
  std::size_t i = 0;
  while (svg.compare(i, 3, "\xEF\xBB\xBF") == 0) i += 3;
  // A lone NUL in pending_fill means that no run is open. The empty text cannot serve for that, as
  // it stands for the default black.
  std::string out, pending, pending_fill = std::string(1, '\0');
  auto write_path = [&](const std::string& data, const std::string& fill, bool even_odd = false) {
    if (data.empty()) return;
    out += "<path d=" + attr_value(data);
    if (!fill.empty()) out += " fill=" + attr_value(fill);
    if (even_odd) out += " fill-rule=\"evenodd\"";
    out += "/>";
  };
  auto write_pending = [&] {
    write_path(pending, pending_fill);
    pending.clear();
  };
  while (i < svg.size()) {
    const std::size_t lt = svg.find('<', i);
    if (lt == std::string::npos) break;
    // Comments are skipped whole, so a path inside one is not taken for a drawn one.
    if (svg.compare(lt, 4, "<!--") == 0) {
      const std::size_t e = svg.find("-->", lt);
      if (e == std::string::npos) break;
      i = e + 3;
      continue;
    }
    const std::size_t gt = svg.find('>', lt);
    if (gt == std::string::npos) break;
    const std::string tag = svg.substr(lt, gt - lt + 1);
    const std::string low = lower_ascii(tag);
    i = gt + 1;
    std::string v;
    if (low.rfind("<?xml", 0) == 0) continue;
    if (low.rfind("<svg", 0) == 0) {
      if (attribute(tag, "transform", v)) return svg;
      out += "<svg xmlns=\"http://www.w3.org/2000/svg\"";
      for (const char* name : {"width", "height"})
        if (attribute(tag, name, v)) out += std::string(" ") + name + "=" + attr_value(v);
      if (attribute(tag, "viewBox", v) || attribute(tag, "viewbox", v)) out += " viewBox=" + attr_value(v);
      out += ">";
    } else if (low.rfind("<path", 0) == 0) {
      double tx = 0, ty = 0;
      if (attribute(tag, "transform", v)) {
        // Only a single translate folds into the coordinates.
        const std::string t = lower_ascii(trim_blanks(v));
        // The first closing parenthesis has to be the last character, which refuses a second
        // function such as scale() after the translate.
        if (t.rfind("translate(", 0) != 0 || t.find(')') != t.size() - 1) return svg;
        std::vector<std::string> parts(1);
        // From translate(10, -5) this reads "10, -5": the comma opens a new part, the blank adds
        // none while that part is empty, and 10 and -5 result. With a single number ty stays 0, as
        // SVG defines it.
        for (char c : t.substr(10, t.size() - 11)) {
          if (is_digit(c) || c == '+' || c == '-' || c == '.') parts.back() += c;
          else if (c == 'e') return svg;
          else if (!parts.back().empty()) parts.emplace_back();
        }
        if (!parts.empty() && parts.back().empty()) parts.pop_back();
        if (parts.empty() || parts.size() > 2) return svg;
        tx = to_number(parts[0][0] == '+' ? parts[0].substr(1) : parts[0]);
        if (parts.size() > 1) ty = to_number(parts[1][0] == '+' ? parts[1].substr(1) : parts[1]);
      }
      std::string d, data;
      attribute(tag, "d", d);
      if (!RewritePath(d, tx, ty, data)) return svg;
      std::string fill;
      if (attribute(tag, "fill", fill)) fill = lower_ascii(trim_blanks(fill));
      // Black is the default fill in SVG, so it is left out, and black paths can join those that
      // name no fill.
      if (fill == "#000000" || fill == "#000" || fill == "black") fill.clear();
      // An even-odd path keeps its rule and stays apart: joined to another, the parts where
      // the two overlap would become holes.
      const bool even_odd = attribute(tag, "fill-rule", v) && lower_ascii(trim_blanks(v)) == "evenodd";
      if (even_odd) {
        write_pending();
        pending_fill = std::string(1, '\0');
        write_path(data, fill, true);
      } else if (!MergePaths) {
        write_path(data, fill);
      } else if (fill != pending_fill) {
        // Only neighbouring paths are joined, which keeps the drawing order where differently
        // coloured shapes overlap.
        write_pending();
        pending = data;
        pending_fill = fill;
      } else {
        pending += data;
      }
    } else if (low.rfind("</svg", 0) == 0) {
      // The open run must go out before the closing tag, or its paths would land outside the root.
      write_pending();
      out += "</svg>";
    } else if (attribute(tag, "transform", v)) {
      return svg;  // a group or other element that moves what it holds
    }
  }
  // Writes a run still open when the text ended before a closing svg tag.
  write_pending();
  return out;
}

void TSVGOptimizer::OptimizeFile(const std::string& input, const std::string& output) const {
  std::string text = platform::read_file_bytes(input);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  // Lines joined with CR LF, one after every line, as a text reader hands them over.
  std::string joined;
  for (const std::string& l : platform::split_lines(text)) joined += l + "\r\n";
  // When Optimize returns its input, this CR LF text is what gets saved, not a byte copy of the
  // input file.
  platform::write_file_atomic(output, Optimize(joined));
}

}  // namespace pav
