#pragma once
// Models in and out of OpenCASCADE: STEP, IGES and STL read into a shape, shapes written as
// STEP, IGES or a tessellated STL, and the triangles of a model as plain arrays.
#include <TopoDS_Shape.hxx>

#include <array>
#include <string>
#include <vector>

namespace pavmesh {

std::string lower_ext(const std::string& path);
bool is_step(const std::string& ext);
bool is_iges(const std::string& ext);

// The model of a STEP, IGES or STL file; a null shape when it cannot be read.
TopoDS_Shape read_shape(const std::string& path);
// The shape in the format of the file's extension: STL (tessellated at the relative
// tolerance), STEP or IGES. False when nothing could be written.
bool write_shape(const TopoDS_Shape& shape, const std::string& path, double tolerance);
// The solids of the shape (the shape itself when it holds none).
std::vector<TopoDS_Shape> solids_of(const TopoDS_Shape& shape);

struct Mesh {
  std::vector<std::array<double, 3>> nodes;
  std::vector<std::array<int, 3>> triangles;  // indexes into nodes, counter-clockwise from outside
};
// The triangles of a model: an STL read as it is, STEP and IGES tessellated at the tolerance.
// Equal points share one node. False when the model cannot be read or holds no triangle.
bool read_mesh(const std::string& path, double tolerance, Mesh& mesh);

}  // namespace pavmesh
