#pragma once
// Scenes and drawings of a model: an X3D scene of its triangles (or an HTML page holding that
// scene), a flat-shaded SVG of the turned mesh, and an SVG of the visible edges after
// OpenCASCADE's hidden-line removal.
#include <string>

#include "mesh/shapes.h"

namespace pavmesh {

struct Turn {
  double rx = 0, ry = 0, rz = 0;  // degrees about X, then Y, then Z
};

bool write_x3d(const Mesh& mesh, const std::string& path, bool html);
// Triangles drawn far to near, each filled with its shade and outlined.
bool write_mesh_svg(const Mesh& mesh, const Turn& turn, const std::string& path);
// The visible edges of the turned model, fitted to `zoom` of the picture.
bool write_hlr_svg(const TopoDS_Shape& shape, const Turn& turn, double zoom, const std::string& path);

}  // namespace pavmesh
