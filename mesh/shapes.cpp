/*
 * Reads STEP, IGES and STL models into a shape or an indexed triangle mesh and writes shapes back
 * in those formats, with the lower-cased extension choosing the path. STL triangles are sewn into
 * faces when a shape is wanted, but go directly into the mesh otherwise. Other models are
 * tessellated first; the triangles are stored on the shape's own faces, where the STL writer and
 * the mesh builder pick them up.
 */
#include "mesh/shapes.h"

#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Reader.hxx>
#include <IGESControl_Writer.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Reader.hxx>
#include <STEPControl_Writer.hxx>
#include <StlAPI_Writer.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/stl_mesh.h"

namespace pavmesh {

namespace {

// The STL's triangles as the engine reads them: binary by its exact size, ASCII line by line
// (writers put blank lines and their own layout between the keywords). Empty when the file is
// no STL or cannot be read.
std::vector<pav::platform::TTriangle> stl_triangles(const std::string& path) {
  // A failed read becomes an empty list, so callers test one condition for both an unreadable file
  // and one without triangles.
  try {
    return pav::platform::read_stl(path);
  } catch (const std::exception&) {
    return {};
  }
}

gp_Pnt point(const pav::platform::TVertex& v) { return gp_Pnt(v.X, v.Y, v.Z); }

// The STL's triangles as one shell of planar faces, so that it can be written as STEP or IGES.
TopoDS_Shape shape_of_triangles(const std::vector<pav::platform::TTriangle>& t) {
  // Faces are built one by one and share no edges; sewing joins edges that lie within 1e-6 of each
  // other.
  BRepBuilderAPI_Sewing sewing(1e-6);
  for (const pav::platform::TTriangle& tr : t) {
    const gp_Pnt pa = point(tr.V1), pb = point(tr.V2), pc = point(tr.V3);
    // Triangles with two coinciding corners have no area and cannot bound a face, so they are left
    // out.
    if (pa.Distance(pb) < 1e-9 || pb.Distance(pc) < 1e-9 || pa.Distance(pc) < 1e-9) continue;
    BRepBuilderAPI_MakePolygon poly(pa, pb, pc, Standard_True);
    if (!poly.IsDone()) continue;
    BRepBuilderAPI_MakeFace face(poly.Wire(), Standard_True);
    if (face.IsDone()) sewing.Add(face.Face());
  }
  sewing.Perform();
  return sewing.SewedShape();
}

}  // namespace

// The result keeps its dot, so "PART.STP" gives ".stp", and a path without an extension gives an
// empty string. Only A to Z are folded, independent of the locale.
std::string lower_ext(const std::string& path) {
  std::string e = std::filesystem::path(path).extension().string();
  for (char& c : e)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return e;
}

bool is_step(const std::string& e) { return e == ".stp" || e == ".step"; }
bool is_iges(const std::string& e) { return e == ".igs" || e == ".iges"; }

// Returns a null shape for an unknown extension, a failed read or a file from which no root could
// be transferred. Several roots come back as one compound.
TopoDS_Shape read_shape(const std::string& path) {
  const std::string e = lower_ext(path);
  if (is_step(e)) {
    STEPControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone || reader.TransferRoots() <= 0) return {};
    return reader.OneShape();
  }
  if (is_iges(e)) {
    IGESControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone || reader.TransferRoots() <= 0) return {};
    return reader.OneShape();
  }
  if (e == ".stl") {
    const std::vector<pav::platform::TTriangle> t = stl_triangles(path);
    if (t.empty()) return {};
    return shape_of_triangles(t);
  }
  return {};
}

bool write_shape(const TopoDS_Shape& shape, const std::string& path, double tolerance) {
  if (shape.IsNull()) return false;
  const std::string e = lower_ext(path);
  if (e == ".stl") {
    // Meshing stores its triangles in the shape, which is why the writer below is given the shape
    // and not this object. The tolerance is relative: at 0.01 an edge of size 200 may deviate by
    // 2. The angular limit is 0.5 radians.
    BRepMesh_IncrementalMesh mesh(shape, tolerance, Standard_True, 0.5, Standard_False);
    if (!mesh.IsDone()) return false;
    StlAPI_Writer writer;
    writer.ASCIIMode() = Standard_False;
    return writer.Write(shape, path.c_str());
  }
  if (is_step(e)) {
    STEPControl_Writer writer;
    if (writer.Transfer(shape, STEPControl_AsIs) != IFSelect_RetDone) return false;
    return writer.Write(path.c_str()) == IFSelect_RetDone;
  }
  if (is_iges(e)) {
    IGESControl_Controller::Init();
    IGESControl_Writer writer("MM", 1);  // BRep mode: solids stay solids
    if (!writer.AddShape(shape)) return false;
    writer.ComputeModel();
    return writer.Write(path.c_str());
  }
  return false;
}

// A solid placed twice in an assembly is listed twice, each with its own location. A shape without
// solids, such as a sewn STL surface, is returned whole, and only a null shape gives an empty
// list.
std::vector<TopoDS_Shape> solids_of(const TopoDS_Shape& shape) {
  std::vector<TopoDS_Shape> r;
  for (TopExp_Explorer ex(shape, TopAbs_SOLID); ex.More(); ex.Next()) r.push_back(ex.Current());
  if (r.empty() && !shape.IsNull()) r.push_back(shape);
  return r;
}

bool read_mesh(const std::string& path, double tolerance, Mesh& mesh) {
  std::map<std::array<double, 3>, int> index;
  // Corners are merged only when their coordinates are exactly equal: two triangles sharing an
  // edge turn six corners into four nodes. The index offered to emplace is the position the node
  // takes if it is new; otherwise the stored index is returned.
  auto node = [&](const gp_Pnt& p) {
    const std::array<double, 3> k{p.X(), p.Y(), p.Z()};
    const auto [it, fresh] = index.emplace(k, static_cast<int>(mesh.nodes.size()));
    if (fresh) mesh.nodes.push_back(k);
    return it->second;
  };
  // STL triangles bypass sewing and tessellation, so the tolerance has no effect on them and their
  // corner order is kept.
  if (lower_ext(path) == ".stl") {
    for (const pav::platform::TTriangle& tr : stl_triangles(path))
      mesh.triangles.push_back({node(point(tr.V1)), node(point(tr.V2)), node(point(tr.V3))});
    return !mesh.triangles.empty();
  }
  const TopoDS_Shape shape = read_shape(path);
  if (shape.IsNull()) return false;
  BRepMesh_IncrementalMesh m(shape, tolerance, Standard_True, 0.5, Standard_False);
  for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
    const TopoDS_Face& face = TopoDS::Face(ex.Current());
    TopLoc_Location loc;
    const Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(face, loc);
    if (t.IsNull()) continue;
    // Nodes are stored in the face's local coordinates; without this transformation, placed parts
    // would land in the wrong position.
    const gp_Trsf tr = loc.Transformation();
    const bool reversed = face.Orientation() == TopAbs_REVERSED;
    for (Standard_Integer i = 1; i <= t->NbTriangles(); ++i) {
      Standard_Integer a, b, c;
      t->Triangle(i).Get(a, b, c);
      // The stored triangles follow the surface, not the face's orientation. Swapping two corners
      // turns 1, 2, 3 into 1, 3, 2, so that the winding of a reversed face matches its outer side.
      if (reversed) std::swap(b, c);
      mesh.triangles.push_back({node(t->Node(a).Transformed(tr)), node(t->Node(b).Transformed(tr)),
                                node(t->Node(c).Transformed(tr))});
    }
  }
  return !mesh.triangles.empty();
}

}  // namespace pavmesh
