#pragma once
// Geometry of the bitmap-to-Gerber tracer: points, traced rings and their Gerber text. No tool
// and no file here, so the fuzz target links it alone.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pav {

struct PointF {
  float x = 0;
  float y = 0;
};

// Even-odd test: inside when the crossings on the left and on the right are both odd,
// so a point lying exactly on an edge is outside. An open polygon is closed for the test.
bool point_in_polygon(const std::vector<PointF>& polygon, PointF p);

// "x, y": true with x and y parsed (either decimal separator) from the trimmed parts
// around the first ","; false when the text is 2 characters or shorter or holds no ",".
bool parse_point_pair(std::string_view text, float& x, float& y);

// For sorting lines by the integer stored with each, largest first: the sign of the
// value of b minus the value of a (so no overflow). Indexes outside the list count as 0.
using ValuedLines = std::vector<std::pair<std::string, int>>;
int compare_objects_desc(const ValuedLines& list, size_t a, size_t b);

// The nearest integer to value / scale * 10000 (halves to even); 0 for a result
// that is not finite or lies outside 64 bits.
std::int64_t gerber_units(float scale, float value);

// One traced ring.
struct MyPolygon {
  std::vector<PointF> points;
  std::vector<int> children;  // rings whose first point lies inside this one
  std::vector<int> parents;   // rings that contain this ring's first point
  bool written = false;
  float max_x = -1;
};

// "G04 Created by Pictavo (https://<domain>)*".
std::string gerber_generator_comment();

// The rings of the tracer's GeoJSON lines: every line holding "[[" is one ring of "[x, y]" pairs.
std::vector<MyPolygon> gerber_read_rings(const std::vector<std::string>& geojson_lines);
// Nesting, parent order and regions: the whole Gerber text of the rings, one command a line.
std::vector<std::string> gerber_write_rings(std::vector<MyPolygon>& rings, float resolution);

}  // namespace pav
