#pragma once
// Raster images to Gerber RS-274X through the outside bitmap tracer, and the generator comment
// of Gerber files other writers made.
#include <string>
#include <vector>

#include "engine/services/gerber_geometry.h"

namespace pav {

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

// Traces the image and writes the Gerber file; always 0, success shows as the file.
int bitmap_to_gerber(const std::string& image_file, const std::string& gerber_file, int resolution, int = 0,
                     int = 0);
// In place: lines trimmed, empty lines dropped, a foreign generator comment replaced by ours;
// 0 when the file exists afterwards, else 1.
int gerber_set_generator(const std::string& gerber_file);

}  // namespace pav
