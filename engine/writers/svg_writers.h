#pragma once
// SVG destinations: the picture embedded as a base64 PNG or JPEG (with its transparency as a
// luminance mask), or traced into filled polygons, one layer per colour.
#include <string>
#include <string_view>

#include "engine/writers/pav_convert.h"

namespace pav {

// svg_raster_write, svg_vector_write.
void add_svg_writers(TWriterSet& set);

// The whole text of an SVG that shows the base64 picture `picture` (of `mime`, "image/png" or
// "image/jpeg") at width x height, masked by the luminance of the base64 picture `mask` when
// one is given; every line ends with CR LF.
std::string svg_embedded_text(int width, int height, std::string_view mime, std::string_view picture,
                              const std::string* mask);

}  // namespace pav
