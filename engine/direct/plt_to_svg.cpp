#include "engine/direct/plt_to_svg.h"

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <vector>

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

int convert_plt2svg(const std::string& source, const std::string& output, const TMainSettings& s) {
  return convert_plt2svg(source, output, s, nullptr);
}

int convert_plt2svg(const std::string& source, const std::string& output, const TMainSettings& s,
                    const std::vector<TPLTPens>* pens) {
  struct Step {
    bool down;
    TPltPoint p;
    int pen;
  };
  std::vector<Step> steps;
  int pen = 1;
  for (const std::string& l : read_plt_lines(source)) {
    if (pens && l.compare(0, 2, "SP") == 0) {
      pen = std::atoi(l.c_str() + 2);
      continue;
    }
    if (l.compare(0, 2, "PU") != 0 && l.compare(0, 2, "PD") != 0) continue;
    for (TPltPoint p : parse_plt_points(l)) steps.push_back({l[1] == 'D', p, pen});
  }
  std::int64_t minx = 0, maxx = 0, miny = 0, maxy = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const TPltPoint p = steps[i].p;
    if (i == 0) {
      minx = maxx = p.x;
      miny = maxy = p.y;
    }
    minx = std::min<std::int64_t>(minx, p.x);
    maxx = std::max<std::int64_t>(maxx, p.x);
    miny = std::min<std::int64_t>(miny, p.y);
    maxy = std::max<std::int64_t>(maxy, p.y);
  }
  // 1016 plotter units make an inch of 72 points, 40 a millimetre.
  const bool mm = s.svg_units == 1;
  const std::int64_t num = mm ? 1 : 72, den = mm ? 40 : 1016;
  const std::string unit = mm ? "mm" : "pt";
  const std::int64_t w = maxx - minx, h = maxy - miny;
  auto size = [&](std::int64_t v) { return std::to_string(std::llround(std::nearbyint(double(v) * num / den))); };
  auto coord = [&](std::int64_t v) { return fixed4_ratio(v * num, den); };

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
  // With a pen table every polyline takes its pen's colour and width (millimetres); a pen the
  // table lacks draws as the plain stroke.
  auto head_of = [&](int n) {
    std::string colour = "black", width = plain_width;
    if (pens)
      for (const TPLTPens& p : *pens)
        if (p.num == n) {
          if (!p.color.empty()) colour = p.color;
          const double mm = std::atof(p.width.c_str());
          if (mm > 0 && mm < 1000) width = format_fixed4(mm * double(num) / double(den) * 40.0);
          break;
        }
    return R"(<polyline stroke=")" + xml_text(colour) + R"(" stroke-width=")" + xml_text(width) +
           R"(" fill="none" points=")";
  };
  std::string head = head_of(1);
  int head_pen = 1;
  std::string open;  // the points of the polyline being built
  bool have_last = false;
  TPltPoint last;
  auto close = [&] {
    if (!open.empty()) out.push_back(head + open + R"(" />)");
    open.clear();
  };
  for (const Step& st : steps) {
    const std::string pt = " " + coord(st.p.x - minx) + "," + coord(maxy - st.p.y);
    if (st.pen != head_pen) {
      // A new pen ends the polyline; it goes on from the same point in the new pen.
      const std::string from = open.empty() ? std::string() : open.substr(open.rfind(' '));
      close();
      head = head_of(st.pen);
      head_pen = st.pen;
      if (st.down && !from.empty()) open = from;
    }
    if (!st.down) {
      if (!open.empty() && have_last && st.p == last) continue;
      close();
      open = pt;
    } else {
      open += pt;
      last = st.p;
      have_last = true;
    }
  }
  close();
  out.push_back("</g>");
  out.push_back("</svg>");
  // A write that fails leaves with its reason to the route walk (the file is written whole or not).
  write_plt_lines(output, out);
  return exists_file(output) ? 0 : 1;
}

}  // namespace pav
