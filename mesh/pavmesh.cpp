// pavmesh IN OUT [TOLERANCE [1]]   a STEP, IGES or STL model written as STL (tessellated at the
//                                  relative tolerance), STEP or IGES by OUT's extension; with
//                                  "1" one file per solid, OUT_1.stl, OUT_2.stl ... (".stp"
//                                  unless OUT is an STL)
// pavmesh x3d MODEL [--html]       the model's triangles as MODEL.x3d, or MODEL.html holding
//                                  the scene
// pavmesh stl2svg MODEL SVG both RX RY RZ
//                                  the turned mesh drawn flat-shaded, far to near, with edges
// pavmesh hlr MODEL -o SVG [--hlr --svg] [-z ZOOM] [-rx A] [-ry B] [-rz C]
//                                  the visible edges of the turned model
// pavmesh dxf2iges DXF OUT.igs HEIGHT
//                                  the drawing's closed outlines extruded by HEIGHT (0: faces)
// Exit code 0 with the output written, 1 on any failure (no output left), 2 on bad arguments.
#include <Standard_Failure.hxx>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mesh/extrude.h"
#include "mesh/shapes.h"
#include "mesh/views.h"

namespace {

using namespace pavmesh;

bool number(const char* text, double& v) {
  char* end = nullptr;
  v = std::strtod(text, &end);
  return end && end != text && *end == '\0' && std::isfinite(v);
}

int usage() {
  std::fprintf(stderr,
               "usage: pavmesh IN OUT [TOLERANCE [1]] | x3d MODEL [--html] | stl2svg MODEL SVG both RX RY RZ |\n"
               "       hlr MODEL -o SVG [-z ZOOM] [-rx A] [-ry B] [-rz C] | dxf2iges DXF OUT HEIGHT\n");
  return 2;
}

// The default tolerance of the converters that mesh without being told.
constexpr double kTolerance = 0.01;

int convert(const std::vector<std::string>& a, std::vector<std::string>& written, std::string& why) {
  const std::string& in = a[0];
  const std::string& out = a[1];
  double tol = kTolerance;
  if (a.size() > 2 && (!number(a[2].c_str(), tol) || !(tol > 0 && tol <= 1))) {
    why = "the tolerance must lie in (0, 1]";
    return 2;
  }
  const bool per_solid = a.size() > 3 && a[3] == "1";
  const TopoDS_Shape shape = read_shape(in);
  if (shape.IsNull()) {
    why = in + " could not be read as a model";
    return 1;
  }
  if (!per_solid) {
    written.push_back(out);
    return write_shape(shape, out, tol) ? 0 : 1;
  }
  const std::string ext = lower_ext(out) == ".stl" ? ".stl" : ".stp";
  int n = 0;
  for (const TopoDS_Shape& solid : solids_of(shape)) {
    const std::string name = out + "_" + std::to_string(++n) + ext;
    written.push_back(name);
    if (!write_shape(solid, name, tol)) return 1;
  }
  return n > 0 ? 0 : 1;
}

int run(int argc, char** argv, std::vector<std::string>& written, std::string& why) {
  const std::string cmd = argv[1];
  std::vector<std::string> a(argv + 2, argv + argc);
  if (cmd == "x3d") {
    if (a.empty()) return usage();
    const bool html = a.size() > 1 && a[1] == "--html";
    const std::string out = std::filesystem::path(a[0]).replace_extension(html ? ".html" : ".x3d").string();
    Mesh mesh;
    if (!read_mesh(a[0], kTolerance, mesh)) {
      why = a[0] + " holds no triangles";
      return 1;
    }
    written.push_back(out);
    return write_x3d(mesh, out, html) ? 0 : 1;
  }
  if (cmd == "stl2svg") {
    Turn t;
    if (a.size() < 6 || !number(a[3].c_str(), t.rx) || !number(a[4].c_str(), t.ry) || !number(a[5].c_str(), t.rz))
      return usage();
    Mesh mesh;
    if (!read_mesh(a[0], kTolerance, mesh)) {
      why = a[0] + " holds no triangles";
      return 1;
    }
    written.push_back(a[1]);
    return write_mesh_svg(mesh, t, a[1]) ? 0 : 1;
  }
  if (cmd == "hlr") {
    if (a.empty()) return usage();
    Turn t;
    double zoom = 0.9;
    std::string out;
    for (std::size_t i = 1; i < a.size(); ++i) {
      const std::string& k = a[i];
      if (k == "--hlr" || k == "--svg") continue;
      if (i + 1 >= a.size()) return usage();
      const char* v = a[++i].c_str();
      if (k == "-o") out = v;
      else if (!(k == "-z" ? number(v, zoom) : k == "-rx" ? number(v, t.rx)
                 : k == "-ry" ? number(v, t.ry) : k == "-rz" ? number(v, t.rz) : false))
        return usage();
    }
    if (out.empty() || !(zoom > 0 && zoom <= 10)) return usage();
    const TopoDS_Shape shape = read_shape(a[0]);
    if (shape.IsNull()) {
      why = a[0] + " could not be read as a model";
      return 1;
    }
    written.push_back(out);
    return write_hlr_svg(shape, t, zoom, out) ? 0 : 1;
  }
  if (cmd == "dxf2iges") {
    double height = 0;
    if (a.size() < 3 || !number(a[2].c_str(), height) || height < 0 || height > 1e9) return usage();
    const TopoDS_Shape shape = extrude_dxf(a[0], height, why);
    if (shape.IsNull()) return 1;
    written.push_back(a[1]);
    return write_shape(shape, a[1], kTolerance) ? 0 : 1;
  }
  if (argc < 3) return usage();
  return convert(std::vector<std::string>(argv + 1, argv + argc), written, why);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::vector<std::string> written;
  std::string why;
  int r = 1;
  try {
    r = run(argc, argv, written, why);
  } catch (const Standard_Failure& f) {
    why = f.GetMessageString();
    r = 1;
  } catch (...) {
    r = 1;
  }
  if (r != 0) {
    std::error_code ec;
    for (const std::string& w : written) std::filesystem::remove(w, ec);
    if (!why.empty()) std::fprintf(stderr, "pavmesh: %s\n", why.c_str());
  }
  return r;
}
