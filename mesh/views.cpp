/*
 * Turns model geometry into text files: triangles into an X3D scene or a shaded SVG, and a shape's
 * visible edges into a line drawing. Both SVG writers rotate the model by the same turn, collect
 * the extent of the X and Y coordinates in a Box, and only then build the Frame that maps model
 * units to pixels, since the scale depends on the whole extent. They return false before the
 * output file is opened when there is nothing to draw, so an existing file stays as it was.
 * Otherwise each writer's result is the state of its stream after closing.
 */
#include "mesh/views.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <GCPnts_TangentialDeflection.hxx>
#include <HLRAlgo_Projector.hxx>
#include <HLRBRep_Algo.hxx>
#include <HLRBRep_HLRToShape.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

namespace pavmesh {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The long side of a drawn view, in pixels.
constexpr double kViewSize = 1000;

using P3 = std::array<double, 3>;

// Rotations about X, then Y, then Z.
gp_Trsf turn_of(const Turn& t) {
  gp_Trsf x, y, z;
  x.SetRotation(gp::OX(), t.rx * kPi / 180);
  y.SetRotation(gp::OY(), t.ry * kPi / 180);
  z.SetRotation(gp::OZ(), t.rz * kPi / 180);
  // A gp_Trsf product applies its right factor first, so X goes first and Z last. The order
  // matters: with rx = 90 and rz = 90 the point (0,1,0) goes to (0,0,1) and stays there, while the
  // reverse order would take it to (-1,0,0).
  return z * y * x;
}

// Six significant digits, so 1234.5678 becomes 1234.57. Rounding noise around zero, and negative
// zero, come out as a plain 0.
std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", std::abs(v) < 1e-12 ? 0.0 : v);
  return b;
}

struct Box {
  // The box starts inside out, so the first point added sets all four sides. The other three
  // initialisers read x0, which therefore has to stay declared first.
  double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
  void add(double x, double y) {
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  // Testing one axis is enough, because add() updates both together.
  bool empty() const { return x0 > x1; }
};

// The picture's frame: the drawing's box scaled so that it takes `zoom` of the long side,
// with y pointing down as SVG has it.
struct Frame {
  double scale = 1, ox = 0, oy = 0, w = kViewSize, h = kViewSize;
  // The drawing's long side takes kViewSize pixels and the picture around it grows by 1 / zoom, so
  // zoom must not be zero. A box of 20 by 10 at the origin with zoom 0.9 gets scale 50, a picture
  // of 1111.11 by 555.56, ox 55.56 and oy 527.78; its top edge, y = 10, lands at pixel 27.78.
  Frame(const Box& b, double zoom) {
    // The floor keeps the scale finite when the drawing has no extent along an axis.
    const double dx = std::max(b.x1 - b.x0, 1e-9), dy = std::max(b.y1 - b.y0, 1e-9);
    scale = kViewSize / std::max(dx, dy);
    w = dx * scale / zoom;
    h = dy * scale / zoom;
    ox = (w - dx * scale) / 2 - b.x0 * scale;
    oy = (h - dy * scale) / 2 + b.y1 * scale;
  }
  double x(double v) const { return ox + v * scale; }
  double y(double v) const { return oy - v * scale; }
};

// The viewBox equals the pixel size, so Frame's coordinates are used as they are. The caller
// closes the svg element.
void svg_head(std::ostream& o, const Frame& f) {
  o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\""
    << num(f.w) << "\" height=\"" << num(f.h) << "\" viewBox=\"0 0 " << num(f.w) << " " << num(f.h) << "\">\n";
}

}  // namespace

bool write_x3d(const Mesh& mesh, const std::string& path, bool html) {
  // The scene is built in memory first because the HTML page and the X3D file wrap the same text.
  std::ostringstream scene;
  scene << "<Scene>\n<Shape>\n<Appearance><Material diffuseColor='0.8 0.8 0.8'/></Appearance>\n"
        << "<IndexedTriangleSet index='";
  // The indexes form one flat list in which every three make a triangle; they count from 0, in the
  // order the nodes are written below.
  for (std::size_t i = 0; i < mesh.triangles.size(); ++i)
    scene << (i ? " " : "") << mesh.triangles[i][0] << " " << mesh.triangles[i][1] << " " << mesh.triangles[i][2];
  scene << "'>\n<Coordinate point='";
  for (std::size_t i = 0; i < mesh.nodes.size(); ++i)
    scene << (i ? " " : "") << num(mesh.nodes[i][0]) << " " << num(mesh.nodes[i][1]) << " " << num(mesh.nodes[i][2]);
  scene << "'/>\n</IndexedTriangleSet>\n</Shape>\n</Scene>\n";
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  if (html) {
    o << "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"generator\" content=\"Pictavo\">\n"
      << "<title>3D model</title>\n</head>\n<body>\n<x3d width='800px' height='600px'>\n"
      << scene.str() << "</x3d>\n</body>\n</html>\n";
  } else {
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<X3D profile='Interchange' version='3.3'>\n<head>\n"
      << "<meta name='generator' content='Pictavo'/>\n</head>\n"
      << scene.str() << "</X3D>\n";
  }
  // Closing flushes the buffer, so a late write error, like a failed open, shows in the state
  // tested next.
  o.close();
  return static_cast<bool>(o);
}

bool write_mesh_svg(const Mesh& mesh, const Turn& turn, const std::string& path) {
  const gp_Trsf t = turn_of(turn);
  std::vector<P3> p(mesh.nodes.size());
  Box box;
  for (std::size_t i = 0; i < p.size(); ++i) {
    gp_Pnt q(mesh.nodes[i][0], mesh.nodes[i][1], mesh.nodes[i][2]);
    q.Transform(t);
    p[i] = {q.X(), q.Y(), q.Z()};
    box.add(q.X(), q.Y());
  }
  if (box.empty()) return false;
  // With 0.9 the margin is 5% of the picture on each side.
  const Frame f(box, 0.9);
  // Far to near: the viewer looks down the Z axis from above. Faces turned away from it (by
  // their winding) come first, so that no back face is drawn over a front face.
  std::vector<std::size_t> order(mesh.triangles.size());
  std::vector<double> depth(order.size());
  std::vector<char> front(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
    const auto& tr = mesh.triangles[i];
    const P3 &a = p[tr[0]], &b = p[tr[1]], &c = p[tr[2]];
    // Mean height of the corners; a larger Z is nearer to the viewer.
    depth[i] = (a[2] + b[2] + c[2]) / 3;
    // Twice the signed area in the XY plane, taken before Frame flips Y: corners (0,0), (1,0),
    // (0,1) give +1, a front face. A triangle seen edge-on gives 0 and counts as front.
    front[i] = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]) >= 0;
  }
  // Only the indexes are sorted, so depth and front stay addressed by triangle number. Equal
  // depths keep the mesh order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return front[a] != front[b] ? front[a] < front[b] : depth[a] < depth[b];
  });
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  svg_head(o, f);
  o << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n<g stroke=\"#202020\" stroke-width=\"0.5\" "
       "stroke-linejoin=\"round\">\n";
  for (std::size_t i : order) {
    const auto& tr = mesh.triangles[i];
    const P3 &a = p[tr[0]], &b = p[tr[1]], &c = p[tr[2]];
    const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
    const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
    // The cross product of two edges is the face normal; its Z part over its length is the cosine
    // of the angle to the view axis. A triangle without area has length 0 and gets the darkest
    // shade.
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    // Light from the viewer: faces turned towards it are the brightest.
    const double lit = len > 0 ? std::abs(nz) / len : 0;
    // Grey runs from 70 edge-on to 240 face-on, with blue 10 higher: lit 0.5 gives 155 and the
    // fill #9b9ba5.
    const int g = static_cast<int>(std::lround(70 + 170 * lit));
    char fill[8];
    std::snprintf(fill, sizeof fill, "#%02x%02x%02x", g, g, std::min(255, g + 10));
    o << "<polygon fill=\"" << fill << "\" points=\"" << num(f.x(a[0])) << "," << num(f.y(a[1])) << " "
      << num(f.x(b[0])) << "," << num(f.y(b[1])) << " " << num(f.x(c[0])) << "," << num(f.y(c[1])) << "\"/>\n";
  }
  o << "</g>\n</svg>\n";
  o.close();
  return static_cast<bool>(o);
}

bool write_hlr_svg(const TopoDS_Shape& shape, const Turn& turn, double zoom, const std::string& path) {
  // Standard_True copies the geometry, so the caller's shape is not turned.
  const TopoDS_Shape turned = BRepBuilderAPI_Transform(shape, turn_of(turn), Standard_True).Shape();
  Handle(HLRBRep_Algo) algo = new HLRBRep_Algo();
  algo->Add(turned);
  // The view looks down Z with X to the right, so the X and Y of the resulting edges are already
  // drawing coordinates.
  algo->Projector(HLRAlgo_Projector(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1), gp_Dir(1, 0, 0))));
  // Update computes the projected outlines and Hide then sorts out what is covered; both must run
  // before the edges are extracted.
  algo->Update();
  algo->Hide();
  HLRBRep_HLRToShape edges(algo);
  // Visible sharp edges, smooth edges and outlines.
  std::vector<std::vector<std::array<double, 2>>> lines;
  Box box;
  for (const TopoDS_Shape& part : {edges.VCompound(), edges.Rg1LineVCompound(), edges.OutLineVCompound()}) {
    // A kind of edge the view doesn't have comes back as a null compound.
    if (part.IsNull()) continue;
    for (TopExp_Explorer ex(part, TopAbs_EDGE); ex.More(); ex.Next()) {
      BRepAdaptor_Curve c(TopoDS::Edge(ex.Current()));
      // Curves are sampled into points by an angular limit of 0.05 radians and a deflection limit
      // of 0.01 model units. The points are numbered from 1.
      GCPnts_TangentialDeflection points(c, 0.05, 0.01);
      std::vector<std::array<double, 2>> line;
      for (Standard_Integer i = 1; i <= points.NbPoints(); ++i) {
        const gp_Pnt q = points.Value(i);
        line.push_back({q.X(), q.Y()});
        box.add(q.X(), q.Y());
      }
      if (line.size() > 1) lines.push_back(std::move(line));
    }
  }
  if (box.empty()) return false;
  const Frame f(box, zoom);
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  svg_head(o, f);
  o << "<g fill=\"none\" stroke=\"black\" stroke-width=\"1\" stroke-linecap=\"round\">\n";
  for (const auto& line : lines) {
    o << "<polyline points=\"";
    for (std::size_t i = 0; i < line.size(); ++i)
      o << (i ? " " : "") << num(f.x(line[i][0])) << "," << num(f.y(line[i][1]));
    o << "\"/>\n";
  }
  o << "</g>\n</svg>\n";
  o.close();
  return static_cast<bool>(o);
}

}  // namespace pavmesh
