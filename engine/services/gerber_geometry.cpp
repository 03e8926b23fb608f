#include "engine/services/gerber_geometry.h"

#include <cmath>

#include "engine/services/text_utils.h"

namespace pav {

namespace {

void count_edge(PointF a, PointF b, PointF p, int& left, int& right) {
  if (!((a.y <= p.y && p.y < b.y) || (b.y <= p.y && p.y < a.y))) return;
  const double x = a.x + (static_cast<double>(b.x) - a.x) / (static_cast<double>(b.y) - a.y) * (p.y - a.y);
  if (x < p.x)
    ++left;
  else if (x > p.x)
    ++right;
}

}  // namespace

bool point_in_polygon(const std::vector<PointF>& polygon, PointF p) {
  if (polygon.size() < 2) return false;
  int left = 0;
  int right = 0;
  for (size_t i = 0; i + 1 < polygon.size(); ++i) count_edge(polygon[i], polygon[i + 1], p, left, right);
  const PointF& first = polygon.front();
  const PointF& last = polygon.back();
  if (first.x != last.x || first.y != last.y) count_edge(last, first, p, left, right);
  return (left % 2 == 1) && (right % 2 == 1);
}

bool parse_point_pair(std::string_view text, float& x, float& y) {
  const size_t comma = text.find(',');
  if (text.size() <= 2 || comma == std::string_view::npos) return false;
  bool ok = false;
  x = str_to_float_ok(trim_blanks(text.substr(0, comma)), ok);
  y = str_to_float_ok(trim_blanks(text.substr(comma + 1)), ok);
  return true;
}

int compare_objects_desc(const ValuedLines& list, size_t a, size_t b) {
  const long long va = a < list.size() ? list[a].second : 0;
  const long long vb = b < list.size() ? list[b].second : 0;
  const long long d = vb - va;
  return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

std::int64_t gerber_units(float scale, float value) {
  const double v = std::nearbyint(static_cast<double>(value) / scale * 10000.0);
  if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return 0;
  return static_cast<std::int64_t>(v);
}

}  // namespace pav
