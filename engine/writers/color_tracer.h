#pragma once
// Colour tracing: a picture as SVG polygons, one filled layer per colour of its 64-colour
// reduction. Layers are drawn from the largest area up, and each layer also covers the area of
// every layer drawn over it, so that no background shows through seams between neighbours.
// Pixels under half transparent belong to no layer.
#include <string>

#include "imagecore/container/bitmap.h"

namespace pav {

// The SVG text of `picture` (changed on the way: flattened and reduced); false with the reason
// when the picture is empty or the tracer fails.
bool trace_colour_layers(TPxBitmap& picture, std::string& svg, std::string* why);

}  // namespace pav
