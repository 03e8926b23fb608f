#pragma once
// Raster images to Gerber RS-274X through the outside bitmap tracer, and the generator comment
// of Gerber files other writers made.
#include <string>
#include <vector>

#include "engine/services/gerber_geometry.h"

namespace pav {

// Traces the image and writes the Gerber file; always 0, success shows as the file.
int bitmap_to_gerber(const std::string& image_file, const std::string& gerber_file, int resolution, int = 0,
                     int = 0);
// In place: lines trimmed, empty lines dropped, a foreign generator comment replaced by ours;
// 0 when the file exists afterwards, else 1.
int gerber_set_generator(const std::string& gerber_file);

}  // namespace pav
