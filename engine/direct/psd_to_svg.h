#pragma once
// A layered Photoshop file as an SVG document in which every layer is an embedded PNG picture at
// the layer's offset, so that the layers stay separate objects. No outside program.
#include <string>

namespace pav {

// 0 when `output` was written (at least one layer), else 1.
int convert_psd2svg(const std::string& source, const std::string& output);

}  // namespace pav
