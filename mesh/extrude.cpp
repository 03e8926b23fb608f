/*
 * Turns the closed outlines of a DXF drawing into planar faces or upright prisms. Geometry flows
 * into a collector that stores closed outlines as rings at once and keeps open lines aside until
 * the drawing is read, when they are joined into further rings. The rings are then nested by area
 * and containment, and a ring at an even depth becomes a face with its direct children cut out.
 * Failures come back as a null shape with the reason in why.
 */
#include "mesh/extrude.h"

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRep_Builder.hxx>
#include <ShapeFix_Face.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Pln.hxx>
#include <gp_Vec.hxx>

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace pavmesh {

namespace {

// More rings or points than these are not a drawing a user extrudes: the input is refused.
constexpr std::size_t kMaxRings = 100000;
constexpr std::size_t kMaxPoints = 10000000;

struct Pt {
  double x, y;
};
using Ring = std::vector<Pt>;

bool same(const Pt& a, const Pt& b, double eps) { return std::abs(a.x - b.x) <= eps && std::abs(a.y - b.y) <= eps; }

// Shoelace sum over the edges j to i; j starts at the last point, so the closing edge counts too.
// The unit square (0,0), (1,0), (1,1), (0,1) sums to -2 and gives 1, whichever way it is drawn.
double area(const Ring& r) {
  double a = 0;
  for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) a += (r[j].x + r[i].x) * (r[j].y - r[i].y);
  return std::abs(a) / 2;
}

// Even-odd test: an edge crossed by the ray from p towards larger x flips the answer. The
// comparison of y values must come first, as it leaves out horizontal edges, which would divide by
// zero.
bool inside(const Pt& p, const Ring& r) {
  bool in = false;
  for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++)
    if ((r[i].y > p.y) != (r[j].y > p.y) &&
        p.x < (r[j].x - r[i].x) * (p.y - r[i].y) / (r[j].y - r[i].y) + r[i].x)
      in = !in;
  return in;
}

// Owns the open collection and frees it on destruction, so a copy would destroy the same handle
// twice.
struct Collector {
  std::vector<Ring> rings;
  OGRGeometryH open = OGR_G_CreateGeometry(wkbGeometryCollection);
  std::size_t points = 0;
  bool too_big = false;
  ~Collector() { OGR_G_DestroyGeometry(open); }

  // The limit is checked on the raw count before anything is copied, so an empty result means
  // either no points or too_big. Neighbours within 1e-9 on both axes merge, which can leave fewer
  // than n points.
  Ring points_of(OGRGeometryH line) {
    Ring r;
    const int n = OGR_G_GetPointCount(line);
    if (n <= 0 || points + std::size_t(n) > kMaxPoints) {
      too_big = too_big || n > 0;
      return r;
    }
    points += std::size_t(n);
    r.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
      const Pt p{OGR_G_GetX(line, i), OGR_G_GetY(line, i)};
      if (r.empty() || !same(r.back(), p, 1e-9)) r.push_back(p);
    }
    return r;
  }
  // Rings are stored without the repeated closing point, because their users join last to first
  // themselves. Slivers and rings below three points are dropped without an error.
  void ring(Ring r) {
    if (r.size() > 1 && same(r.front(), r.back(), 1e-9)) r.pop_back();
    if (r.size() >= 3 && area(r) > 1e-12 && rings.size() < kMaxRings) rings.push_back(std::move(r));
    else if (rings.size() >= kMaxRings) too_big = true;
  }
  void add(OGRGeometryH g) {
    if (!g || too_big) return;
    const OGRwkbGeometryType t = wkbFlatten(OGR_G_GetGeometryType(g));
    if (t == wkbLineString || t == wkbLinearRing) {
      Ring r = points_of(g);
      // Four points are the least for a closed line: a triangle with its first point repeated.
      // Other lines are copied into open, so the feature they came from can be destroyed
      // afterwards.
      if (r.size() >= 4 && same(r.front(), r.back(), 1e-6)) ring(std::move(r));
      else if (r.size() >= 2) OGR_G_AddGeometry(open, g);
    } else if (t == wkbPolygon) {
      for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i) ring(points_of(OGR_G_GetGeometryRef(g, i)));
    } else if (t == wkbMultiLineString || t == wkbMultiPolygon || t == wkbGeometryCollection) {
      for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i) add(OGR_G_GetGeometryRef(g, i));
    } else if (OGR_GT_IsCurve(t) || OGR_GT_IsSurface(t) || t == wkbMultiCurve || t == wkbMultiSurface) {
      // A step of 0 selects GDAL's default arc step. The result is a new geometry that must be
      // destroyed here.
      OGRGeometryH lin = OGR_G_GetLinearGeometry(g, 0, nullptr);
      if (lin) {
        add(lin);
        OGR_G_DestroyGeometry(lin);
      }
    }
  }
  // Lines and arcs that meet end to end close into rings.
  void close_chains() {
    if (OGR_G_GetGeometryCount(open) == 0) return;
    OGRErr err = OGRERR_NONE;
    OGRGeometryH poly = OGRBuildPolygonFromEdges(open, TRUE, FALSE, 1e-6, &err);
    if (!poly) return;
    if (err == OGRERR_NONE)
      for (int i = 0; i < OGR_G_GetGeometryCount(poly); ++i) ring(points_of(OGR_G_GetGeometryRef(poly, i)));
    OGR_G_DestroyGeometry(poly);
  }
};

TopoDS_Wire wire_of(const Ring& r) {
  BRepBuilderAPI_MakePolygon poly;
  for (const Pt& p : r) poly.Add(gp_Pnt(p.x, p.y, 0));
  poly.Close();
  return poly.Wire();
}

}  // namespace

TopoDS_Shape extrude_dxf(const std::string& dxf, double height, std::string& why) {
  CPLPushErrorHandler(CPLQuietErrorHandler);
  GDALAllRegister();
  const char* drivers[] = {"DXF", nullptr};
  std::unique_ptr<void, decltype(&GDALClose)> ds(
      GDALOpenEx(dxf.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr), GDALClose);
  CPLPopErrorHandler();
  if (!ds) {
    why = "the drawing cannot be read as DXF";
    return {};
  }
  Collector c;
  for (int l = 0; l < GDALDatasetGetLayerCount(ds.get()); ++l) {
    OGRLayerH layer = GDALDatasetGetLayer(ds.get(), l);
    OGR_L_ResetReading(layer);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
      c.add(OGR_F_GetGeometryRef(f));
      OGR_F_Destroy(f);
      if (c.too_big) break;
    }
  }
  if (c.too_big) {
    why = "the drawing holds more outlines or points than a model may have";
    return {};
  }
  // A chain may be made of lines from different features and layers, so joining waits until all of
  // them are collected.
  c.close_chains();
  if (c.rings.empty()) {
    why = "the drawing holds no closed outline";
    return {};
  }
  // Each ring's parent is the smallest ring that holds it; rings at an odd depth are holes.
  const std::size_t n = c.rings.size();
  std::vector<double> a(n);
  for (std::size_t i = 0; i < n; ++i) a[i] = area(c.rings[i]);
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return a[x] > a[y]; });
  std::vector<long> parent(n, -1);
  std::vector<int> depth(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = order[k];
    // Larger rings already have their depth, and the first one found to hold this ring's first
    // point is the closest container. The strict area test keeps a duplicate outline from becoming
    // a hole in its twin. Nested squares of area 100, 36 and 4 get depths 0, 1 and 2.
    for (std::size_t m = k; m-- > 0;) {  // larger rings, smallest first
      const std::size_t j = order[m];
      if (a[j] > a[i] && inside(c.rings[i].front(), c.rings[j])) {
        parent[i] = long(j);
        depth[i] = depth[j] + 1;
        break;
      }
    }
  }
  BRep_Builder b;
  TopoDS_Compound all;
  b.MakeCompound(all);
  int made = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Of those three squares, the second becomes a hole in the first and the third a separate
    // face.
    if (depth[i] % 2 != 0) continue;
    BRepBuilderAPI_MakeFace face(gp_Pln(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), wire_of(c.rings[i]));
    for (std::size_t j = 0; j < n; ++j)
      if (parent[j] == long(i) && depth[j] % 2 != 0) face.Add(wire_of(c.rings[j]));
    if (!face.IsDone()) continue;
    // Wires keep the direction in which they were drawn, so outlines and holes may run either way
    // until the fixer orients them.
    ShapeFix_Face fix(face.Face());
    fix.FixOrientation();
    fix.Perform();
    const TopoDS_Shape flat = fix.Face();
    if (height > 0) {
      BRepPrimAPI_MakePrism prism(flat, gp_Vec(0, 0, height));
      if (!prism.IsDone()) continue;
      b.Add(all, prism.Shape());
    } else {
      b.Add(all, flat);
    }
    ++made;
  }
  // The compound is not null even when empty, so the count decides whether the caller gets a null
  // shape.
  if (made == 0) {
    why = "no face could be made of the drawing's outlines";
    return {};
  }
  return all;
}

}  // namespace pavmesh
