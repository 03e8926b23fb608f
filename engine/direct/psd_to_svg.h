#pragma once
// A layered Photoshop file as an SVG document in which every layer is an embedded PNG picture at
// the layer's offset, so that the layers stay separate objects. No outside program.
#include <string>

#include "platform/outcome.h"

namespace pav {

// Ok when `output` was written (at least one layer). A failure gives no reason of its own: a
// reader's or writer's fault is raised with its reason.
TResult convert_psd2svg(const std::string& source, const std::string& output);

}  // namespace pav
