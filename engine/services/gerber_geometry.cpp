/*
 * Turns the tracer's text lines into rings, and rings into Gerber regions. Reading collects the
 * points of each ring and its largest x. Writing tests the first point of each ring against the
 * other rings to find the nesting, sorts the parents by that largest x, and then paints dark and
 * clear regions in turn. Parents and children are indexes into the ring vector, so it must keep
 * its order and size while it is written.
 */
#include "engine/services/gerber_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/services/text_utils.h"
#include "platform/product.h"

namespace pav {

namespace {

// An edge counts when p.y lies from its lower end up to, but not including, its upper end. So a
// vertex where the outline passes on upwards counts once, a horizontal edge counts for nothing,
// and the division below never meets equal y values. A crossing exactly at p.x goes to neither
// side.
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
  // Closes an open polygon; when the ends already coincide the extra edge is left out. In a square
  // from 0 to 10 the point (5, 5) has one crossing on each side, so it is inside.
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
  // With values 5 for a and 9 for b the difference is 4 and the result 1, so b sorts first.
  const long long d = vb - va;
  return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

std::int64_t gerber_units(float scale, float value) {
  // A value of 150 at scale 300 is half an inch and gives 5000.
  const double v = std::nearbyint(static_cast<double>(value) / scale * 10000.0);
  // The limit lies just below 2^63, so the cast that follows stays in range.
  if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return 0;
  return static_cast<std::int64_t>(v);
}

namespace {

struct Box {
  float x0, y0, x1, y1;
  bool holds(PointF p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
};

// Reads pts[0], so the ring needs at least one point; gerber_read_rings drops the empty ones.
Box box_of(const std::vector<PointF>& pts) {
  Box b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const PointF& p : pts) {
    b.x0 = std::min(b.x0, p.x);
    b.y0 = std::min(b.y0, p.y);
    b.x1 = std::max(b.x1, p.x);
    b.y1 = std::max(b.y1, p.y);
  }
  return b;
}

void add_region(std::vector<std::string>& out, const MyPolygon& ring, bool dark, float resolution) {
  out.push_back(dark ? "%LPD*%" : "%LPC*%");
  out.push_back("G36*");
  // Gerber coordinates are modal, so an axis that has not changed is left out. The points (0, 0),
  // (300, 0), (300, 300) at resolution 300 become X0Y0D02*, X10000D01* and Y10000D01*. Starting
  // from -1 makes a first point with coordinates of zero or more write both axes.
  float px = -1, py = -1;
  bool first = true;
  for (const PointF& p : ring.points) {
    std::string l;
    if (p.x != px) {
      l += "X" + std::to_string(gerber_units(resolution, p.x));
      px = p.x;
    }
    if (p.y != py) {
      l += "Y" + std::to_string(gerber_units(resolution, p.y));
      py = p.y;
    }
    l += first ? "D02*" : "D01*";
    first = false;
    out.push_back(std::move(l));
  }
  out.push_back("G37*");
}

}  // namespace

std::string gerber_generator_comment() {
  return std::string("G04 Created by Pictavo (https://") + product::kWebDomain + ")*";
}

std::vector<MyPolygon> gerber_read_rings(const std::vector<std::string>& lines) {
  std::vector<MyPolygon> rings;
  for (const std::string& line : lines) {
    if (line.find("[[") == std::string::npos) continue;
    MyPolygon ring;
    std::string_view rest = trim_blanks(line);
    // Drops the outer bracket, so that "[[1, 2], [3, 4]]" leaves "[1, 2]" as the first pair.
    if (!rest.empty()) rest.remove_prefix(1);
    for (;;) {
      const std::size_t open = rest.find('[');
      const std::size_t close = rest.find(']');
      if (open == std::string_view::npos || close == std::string_view::npos) break;
      if (close < open) {  // a stray "]" before the next pair
        rest.remove_prefix(close + 1);
        continue;
      }
      float x = 0, y = 0;
      if (parse_point_pair(rest.substr(open + 1, close - open - 1), x, y)) {
        ring.points.push_back({x, y});
        if (x > ring.max_x) ring.max_x = x;
      }
      rest.remove_prefix(close + 1);
    }
    if (!ring.points.empty()) rings.push_back(std::move(ring));  // a ring without points has no place
  }
  return rings;
}

std::vector<std::string> gerber_write_rings(std::vector<MyPolygon>& rings, float resolution) {
  const int n = static_cast<int>(rings.size());
  std::vector<Box> boxes;
  boxes.reserve(rings.size());
  for (const MyPolygon& r : rings) boxes.push_back(box_of(r.points));
  for (int i = 0; i < n; ++i) {
    const PointF p = rings[static_cast<std::size_t>(i)].points[0];
    for (int j = 0; j < n; ++j) {
      // The bounding box rules out almost every ring before the full test.
      if (!boxes[static_cast<std::size_t>(j)].holds(p)) continue;
      if (!point_in_polygon(rings[static_cast<std::size_t>(j)].points, p)) continue;
      rings[static_cast<std::size_t>(j)].children.push_back(i);
      rings[static_cast<std::size_t>(i)].parents.push_back(j);
    }
  }
  for (MyPolygon& r : rings) {
    if (r.parents.size() < 2) continue;
    ValuedLines list;
    list.reserve(r.parents.size());
    for (int p : r.parents) {
      int bits = 0;
      // Copies the bits of the float into the integer. For values of zero or more the bit patterns
      // sort as the floats do, so the parent reaching furthest right comes first.
      std::memcpy(&bits, &rings[static_cast<std::size_t>(p)].max_x, sizeof bits);
      list.emplace_back(std::to_string(p), bits);
    }
    std::vector<std::size_t> order(list.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    // Stable, so parents with the same largest x stay in the order of the rings.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return compare_objects_desc(list, a, b) < 0; });
    std::vector<int> sorted;
    sorted.reserve(order.size());
    for (std::size_t k : order) sorted.push_back(r.parents[k]);
    r.parents = std::move(sorted);
  }
  // The format statement declares four decimals, which must agree with the factor 10000 in
  // gerber_units, and the unit is inches.
  std::vector<std::string> out{gerber_generator_comment(), "%FSLAX44Y44*%", "%MOIN*%", "%ADD10C,0.001*%",
                               "%LNEXPORT*%", "D02*", "D10*"};
  for (MyPolygon& p : rings) {
    // Output starts from the innermost rings; each one first brings out those of its parents that
    // are not yet written.
    if (p.written || !p.children.empty()) continue;
    // A clear region erases only what was painted before it, so outer rings must come first. With
    // two parents the order is dark, clear, then the ring itself dark. A parent already written is
    // skipped but still advances k, which keeps the polarity tied to the depth.
    for (std::size_t k = 0; k < p.parents.size(); ++k) {
      MyPolygon& parent = rings[static_cast<std::size_t>(p.parents[k])];
      if (parent.written) continue;
      parent.written = true;
      add_region(out, parent, k % 2 == 0, resolution);
    }
    p.written = true;
    add_region(out, p, p.parents.size() % 2 == 0, resolution);
  }
  out.push_back("D02M02*");
  return out;
}

}  // namespace pav
