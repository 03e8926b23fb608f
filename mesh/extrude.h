#pragma once
// 2D drawings made solid: the closed outlines of a DXF drawing (closed polylines, circles, and
// chains of lines and arcs that close), read through GDAL, become faces (an outline inside
// another is a hole of it), extruded by a height along Z.
#include <string>

#include <TopoDS_Shape.hxx>

namespace pavmesh {

// The faces, or with a height above 0 the solids; a null shape when the drawing holds no
// closed outline. `why` tells what went wrong.
TopoDS_Shape extrude_dxf(const std::string& dxf, double height, std::string& why);

}  // namespace pavmesh
