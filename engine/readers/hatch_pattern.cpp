#include "engine/readers/hatch_pattern.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/readers/line_canvas.h"
#include "engine/services/text_utils.h"
#include "imagecore/container/bitmap.h"

namespace pav {

namespace {

constexpr double kMmPerInch = 25.4;
// More lines than this across one tile are closer than a pixel: the tile is black either way.
constexpr double kMaxLinesPerFamily = 4 * kPatTile;
// Segments one family may draw: far above any real pattern, so hostile dash lists still end fast.
constexpr int kMaxSegmentsPerFamily = 1 << 20;

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0;;) {
    const std::size_t e = s.find(sep, at);
    out.push_back(s.substr(at, e == std::string_view::npos ? std::string_view::npos : e - at));
    if (e == std::string_view::npos) break;
    at = e + 1;
  }
  return out;
}

struct TPoint {
  double x, y;
};

}  // namespace

float pat_str_to_float(std::string_view text) { return str_to_float_any(trim_blanks(text)); }

int pat_parse_text(std::string_view text, TPat_lines& lines, int vector_zoom) {
  lines.clear();
  std::vector<std::string_view> rows = split(text, '\n');
  for (auto& row : rows)
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
  if (rows.empty() || rows[0].empty() || rows[0][0] != '*' || vector_zoom <= 0) return 1;
  if (rows.size() > 1 && rows.back().empty()) rows.pop_back();  // the final line end
  double unit = kMmPerInch;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    TPat_line l;
    const auto f = split(rows[i], ',');
    // A field stands only when a "," follows it; dy may end the line.
    float* fields[] = {&l.angle, &l.x, &l.y, &l.dx};
    for (std::size_t k = 0; k < 4 && k + 1 < f.size(); ++k) *fields[k] = pat_str_to_float(f[k]);
    if (f.size() >= 5) l.dy = pat_str_to_float(f[4]);
    for (std::size_t k = 5; k < f.size(); ++k)
      if (!(k + 1 == f.size() && trim_blanks(f[k]).empty())) l.ds.push_back(pat_str_to_float(f[k]));
    // An origin within the first unit is taken as a file in inches.
    if ((l.x > 0 && l.x < 1) || (l.y > 0 && l.y < 1)) unit = 1;
    lines.push_back(std::move(l));
  }
  if (lines.empty()) return 1;
  lines[0].kk = float(unit * 100.0 / vector_zoom);
  return 0;
}

void pat_render_line(const TPat_lines& lines, std::size_t index, TLineCanvas& canvas) {
  if (index >= lines.size() || lines.empty() || !(lines[0].kk > 0)) return;
  const TPat_line& l = lines[index];
  const double sc = 72.0 / lines[0].kk;
  const double W = canvas.width(), H = canvas.height();
  const double th = double(l.angle) * std::numbers::pi / 180.0;
  const TPoint u{std::cos(th), std::sin(th)}, n{-std::sin(th), std::cos(th)};
  const TPoint p0{double(l.x) * sc, double(l.y) * sc};
  const double g = double(l.dx) * sc, f = double(l.dy) * sc, half = 10.0 * (W + H);
  if (!std::isfinite(p0.x + p0.y + g + f + th)) return;
  const TPoint corners[] = {{0, 0}, {W, 0}, {0, H}, {W, H}};

  // Pattern y grows upward: row H - y; ends at whole pixels.
  int budget = kMaxSegmentsPerFamily;
  auto segment = [&](TPoint a, TPoint b) {
    if (--budget < 0) return;
    canvas.line(std::nearbyint(a.x), std::nearbyint(H - a.y), std::nearbyint(b.x), std::nearbyint(H - b.y));
  };
  auto at = [&](TPoint p, double t) { return TPoint{p.x + t * u.x, p.y + t * u.y}; };

  double period = 0;
  bool drawn = false;
  for (float d : l.ds) period += std::fabs(double(d) * sc), drawn |= d > 0;
  // Dashes shorter than a pixel in all cannot show: the line is solid where any part is drawn.
  const bool solid = l.ds.size() < 2 || (drawn && !(period >= 1));
  if (!solid && (!drawn || !std::isfinite(period))) return;

  auto draw_instance = [&](TPoint p) {
    if (solid) {
      segment(p, at(p, half));
      segment(p, at(p, -half));
      return;
    }
    // The part of the line over the tile, within the half-length either way.
    double tmin = half, tmax = -half;
    for (const TPoint& c : corners) {
      const double t = (c.x - p.x) * u.x + (c.y - p.y) * u.y;
      tmin = std::min(tmin, t), tmax = std::max(tmax, t);
    }
    tmin = std::max(tmin, -half), tmax = std::min(tmax, half);
    const std::size_t m = l.ds.size();
    // Forward from the point, whole periods skipped up to the tile.
    double t = tmin > period ? std::floor(tmin / period) * period : 0;
    for (int i = 0; t <= tmax && budget > 0; ++i) {
      const double d = double(l.ds[std::size_t(i) % m]) * sc, a = t;
      t += std::fabs(d);
      if (d > 0 && t >= tmin) segment(at(p, a), at(p, t));
    }
    // Backward, the dash list in the same order but its first entry left out once.
    t = tmax < -period ? -std::floor(-tmax / period) * period : 0;
    for (int i = 1; t >= tmin && budget > 0; ++i) {
      const double d = double(l.ds[std::size_t(i) % m]) * sc, a = t;
      t -= std::fabs(d);
      if (d > 0 && t <= tmax) segment(at(p, a), at(p, t));
    }
  };

  // No step across: every instance lies on the origin's line, drawn once.
  if (std::fabs(f) < 1e-9) return draw_instance(p0);
  // Instance k lies k x f across from the origin's line: those between the tile's corners cross it.
  double dmin = 1e300, dmax = -1e300;
  for (const TPoint& c : corners) {
    const double d = (c.x - p0.x) * n.x + (c.y - p0.y) * n.y;
    dmin = std::min(dmin, d), dmax = std::max(dmax, d);
  }
  double kmin = std::ceil(std::min(dmin / f, dmax / f)), kmax = std::floor(std::max(dmin / f, dmax / f));
  if (!(kmax >= kmin)) return;
  if (kmax - kmin > kMaxLinesPerFamily) {
    const double mid = std::floor((kmin + kmax) / 2);
    kmin = mid - kMaxLinesPerFamily / 2, kmax = mid + kMaxLinesPerFamily / 2;
  }
  // Counted in integers: at huge indexes k + 1 is k again.
  const int count = int(kmax - kmin) + 1;
  for (int i = 0; i < count && budget > 0; ++i) {
    const double k = kmin + i;
    draw_instance({p0.x + k * (g * u.x + f * n.x), p0.y + k * (g * u.y + f * n.y)});
  }
}

}  // namespace pav
