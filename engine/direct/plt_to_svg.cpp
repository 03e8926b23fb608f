#include "engine/direct/plt_to_svg.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/direct/hpgl_plot.h"
#include "engine/direct/plt_lines.h"
#include "engine/services/file_utils.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

std::string four_decimals(std::uint64_t whole, std::uint64_t frac, bool negative) {
  std::string f = std::to_string(frac);
  const std::string r = std::to_string(whole) + "." + std::string(4 - f.size(), '0') + f;
  return negative && (whole || frac) ? "-" + r : r;
}

// n / d written as format_fixed4 writes it, exactly.
std::string fixed4_ratio(std::int64_t n, std::int64_t d) {
  const bool neg = n < 0;
  const std::uint64_t m = neg ? std::uint64_t(-(n + 1)) + 1 : std::uint64_t(n);
  return four_decimals(m / std::uint64_t(d), (m % std::uint64_t(d)) * 10000 / std::uint64_t(d), neg);
}

std::string xml_text(const std::string& v) {
  std::string r;
  for (char c : v) {
    if (c == '"') r += "&quot;";
    else if (c == '<') r += "&lt;";
    else if (c == '&') r += "&amp;";
    else if (c == '>') r += "&gt;";
    else r += c;
  }
  return r;
}

}  // namespace

std::string format_fixed4(double value) {
  if (!std::isfinite(value)) return "0.0000";
  const double m = std::fabs(value);
  double whole = std::floor(m);
  // A product a hair below a four-decimal boundary still shows that boundary.
  double frac = std::floor((m - whole) * 10000 + 1e-6);
  if (frac >= 10000) {
    whole += 1;
    frac = 0;
  }
  if (whole >= 1e19) return std::string(value < 0 ? "-" : "") + std::to_string(whole);
  return four_decimals(std::uint64_t(whole), std::uint64_t(frac), value < 0);
}

bool plt_svg_draws(const std::string& svg) {
  std::string text;
  for (const std::string& l : read_plt_lines(svg)) text += l;
  for (const char* element : {"<polygon ", "<path ", "<text "})
    if (text.find(element) != std::string::npos) return true;
  // A polyline of one point is where the pen only went.
  for (std::size_t at = text.find("<polyline "); at != std::string::npos; at = text.find("<polyline ", at + 1)) {
    const std::size_t from = text.find("points=\"", at), to = text.find('"', from + 8);
    if (from == std::string::npos || to == std::string::npos) break;
    const std::string_view points = std::string_view(text).substr(from + 8, to - from - 8);
    if (std::count(points.begin(), points.end(), ',') >= 2) return true;
  }
  return false;
}

TResult convert_plt2svg(const std::string& source, const std::string& output, const TMainSettings& s,
                        std::vector<std::string>* notes) {
  return convert_plt2svg(source, output, s, nullptr, notes);
}

TResult convert_plt2svg(const std::string& source, const std::string& output, const TMainSettings& s,
                        const std::vector<TPLTPens>* pens, std::vector<std::string>* notes) {
  // The plot as the plotter draws it; a plot that does not read raises with its reason, which
  // the route walk logs, and no drawing is written.
  std::string text;
  for (const std::string& l : read_plt_lines(source)) text += l + "\r\n";
  const THpglPlot plot = read_hpgl_plot(text);
  if (notes)
    for (const std::string& n : plot.notes)
      if (std::find(notes->begin(), notes->end(), n) == notes->end()) notes->push_back(n);

  // The extent: every point the pen went to, every drawn point and every label's box.
  bool any = false;
  double minx = 0, maxx = 0, miny = 0, maxy = 0;
  auto extend = [&](const THpglPoint& p) {
    if (!any) minx = maxx = p.x, miny = maxy = p.y;
    any = true;
    minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
    miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
  };
  auto label_box = [](const THpglItem& it) {
    const double len = (1.5 * double(it.text.size()) - 0.5) * it.char_width, h = it.char_height;
    const int col = (it.origin - 1) / 3, row = (it.origin - 1) % 3;  // 0 left, 1 centre, 2 right; 0 bottom ...
    const double dx = col == 0 ? 0 : col == 1 ? -len / 2 : -len, dy = row == 0 ? 0 : row == 1 ? -h / 2 : -h;
    const double a = it.angle * std::numbers::pi / 180, ca = std::cos(a), sa = std::sin(a);
    std::vector<THpglPoint> corners;
    for (const auto& [u, v] : {std::pair{dx, dy}, {dx + len, dy}, {dx + len, dy + h}, {dx, dy + h}})
      corners.push_back({it.at.x + u * ca - v * sa, it.at.y + u * sa + v * ca});
    return corners;
  };
  for (const THpglItem& it : plot.items) {
    for (const THpglStep& st : it.steps) extend(st.p);
    for (const THpglPoint& p : it.points) extend(p);
    if (it.kind == THpglKind::label)
      for (const THpglPoint& p : label_box(it)) extend(p);
  }
  // 1016 plotter units make an inch of 72 points, 40 a millimetre.
  const bool mm = s.svg_units == 1;
  const std::int64_t num = mm ? 1 : 72, den = mm ? 40 : 1016;
  const double k = double(num) / double(den);
  const std::string unit = mm ? "mm" : "pt";
  const double w = maxx - minx, h = maxy - miny;
  auto size = [&](double v) { return std::to_string(std::llround(std::nearbyint(v * k))); };
  // Whole plotter units are written exactly; the points of arcs and scaled plots as they come.
  auto coord = [&](double v) {
    if (v == std::floor(v) && std::fabs(v) < 1e15) return fixed4_ratio(std::int64_t(v) * num, den);
    return format_fixed4(v * k);
  };
  auto pt = [&](const THpglPoint& p) { return " " + coord(p.x - minx) + "," + coord(maxy - p.y); };

  std::vector<std::string> out = {
      R"(<?xml version="1.0" standalone="no"?>)",
      R"(<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN"    "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">)",
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width=")" + size(w) +
          unit + R"(" height=")" + size(h) + unit + R"(" viewBox="0 0 )" + coord(w) + " " + coord(h) +
          R"(" version="1.1">)"};
  if (s.svg_set_color)
    out.push_back(R"x(<rect width="100%" height="100%" fill="rgb()x" + std::to_string(s.svg_color_r) + "," +
                  std::to_string(s.svg_color_g) + "," + std::to_string(s.svg_color_b) + R"x()"/>)x");
  out.push_back(R"(<g stroke-linejoin="round" fill-rule="evenodd">)");
  const std::string plain_width = s.svg_set_sw && !s.svg_sw.empty() ? s.svg_sw : "0.5";
  auto mm_width = [&](double v) { return format_fixed4(v * k * 40.0); };
  // The job's pen table decides a pen's colour and width (millimetres); a pen it lacks takes the
  // plot's own PC colour and PW width, else black and the plain stroke.
  auto colour_of = [&](const THpglItem& it) {
    if (pens)
      for (const TPLTPens& p : *pens)
        if (p.num == it.pen && !p.color.empty()) return p.color;
    if (it.colour >= 0)
      return "rgb(" + std::to_string(it.colour >> 16) + "," + std::to_string((it.colour >> 8) & 255) + "," +
             std::to_string(it.colour & 255) + ")";
    return std::string("black");
  };
  auto width_of = [&](const THpglItem& it) {
    if (pens)
      for (const TPLTPens& p : *pens)
        if (p.num == it.pen) {
          const double v = std::atof(p.width.c_str());
          if (v > 0 && v < 1000) return mm_width(v);
          break;
        }
    if (it.width_mm > 0) return mm_width(it.width_mm);
    return plain_width;
  };
  auto stroke_head = [&](const THpglItem& it) {
    return R"(<polyline stroke=")" + xml_text(colour_of(it)) + R"(" stroke-width=")" + xml_text(width_of(it)) +
           R"(" fill="none" points=")";
  };
  for (const THpglItem& it : plot.items) {
    switch (it.kind) {
      case THpglKind::path: {
        // Pen-down steps extend the open polyline; a pen-up step elsewhere than the last pen-down
        // point starts a new one.
        const std::string head = stroke_head(it);
        std::string open;
        bool have_last = false;
        THpglPoint last;
        for (const THpglStep& st : it.steps) {
          if (!st.down) {
            if (!open.empty() && have_last && st.p == last) continue;
            if (!open.empty()) out.push_back(head + open + R"(" />)");
            open = pt(st.p);
          } else {
            open += pt(st.p);
            last = st.p;
            have_last = true;
          }
        }
        if (!open.empty()) out.push_back(head + open + R"(" />)");
        break;
      }
      case THpglKind::outline: {
        std::string pts;
        for (const THpglPoint& p : it.points) pts += pt(p);
        out.push_back(stroke_head(it) + pts + R"(" />)");
        break;
      }
      case THpglKind::fill: {
        if (it.ring_starts.empty()) {
          std::string pts;
          for (const THpglPoint& p : it.points) pts += pt(p);
          out.push_back(R"(<polygon fill=")" + xml_text(colour_of(it)) + R"(" stroke="none" points=")" + pts + R"(" />)");
        } else {
          // Several rings: one path, filled even-odd as the plotter fills them.
          std::string d;
          std::size_t next_ring = 0;  // ring_starts is in ascending order
          for (std::size_t k = 0; k < it.points.size(); ++k) {
            const bool starts = next_ring < it.ring_starts.size() && it.ring_starts[next_ring] == k;
            if (starts) ++next_ring;
            d += (k == 0 ? "M" : starts ? " Z M" : " L") + pt(it.points[k]);
          }
          out.push_back(R"(<path fill=")" + xml_text(colour_of(it)) + R"(" fill-rule="evenodd" stroke="none" d=")" + d +
                        R"( Z" />)");
        }
        break;
      }
      case THpglKind::label: {
        // The plotter's character cell is 1.5 character widths; the text is fitted to it and its
        // capitals to the character height.
        const std::vector<THpglPoint> box = label_box(it);
        const double len = (1.5 * double(it.text.size()) - 0.5) * it.char_width;
        const std::string x = coord(box[0].x - minx), y = coord(maxy - box[0].y);
        std::string t = R"(<text x=")" + x + R"(" y=")" + y + R"(" font-family="sans-serif" font-size=")" +
                        format_fixed4(it.char_height * k / 0.72) + R"(" fill=")" + xml_text(colour_of(it)) + "\"";
        if (len > 0) t += R"( textLength=")" + format_fixed4(len * k) + R"(" lengthAdjust="spacingAndGlyphs")";
        if (it.angle != 0) t += R"( transform="rotate()" + format_fixed4(-it.angle) + " " + x + " " + y + ")\"";
        out.push_back(t + ">" + xml_text(it.text) + "</text>");
        break;
      }
    }
  }
  out.push_back("</g>");
  out.push_back("</svg>");
  // A write that fails leaves with its reason to the route walk (the file is written whole or not).
  write_plt_lines(output, out);
  return exists_file(output) ? TResult{} : TResult::fail("");
}

}  // namespace pav
