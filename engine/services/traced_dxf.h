#pragma once
// The outline tracer's DXF: a header and nothing but 2D polylines of bulged vertices. Such a
// drawing is read and written again in another DXF version here, in one pass over its text:
// the general DXF tool (Python and ezdxf) takes seconds for the hundreds of thousands of
// vertices a traced page has, most of them spent starting and loading entity by entity.
//
//   if (auto d = read_traced_dxf("page.dxf")) write_traced_dxf(*d, "AC1018", "out.dxf");
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pav {

struct TTracedVertex {
  double x = 0, y = 0, bulge = 0;
};

struct TTracedPolyline {
  std::string layer;
  bool closed = false;
  std::size_t first = 0, count = 0;  // its vertices in TTracedDrawing::vertices
};

struct TTracedDrawing {
  int insunits = -1;     // $INSUNITS, -1 when the header has none
  int measurement = -1;  // $MEASUREMENT, -1 when the header has none
  // $EXTMIN and $EXTMAX as the header gives them (the tracer's page); else the vertices' box.
  bool has_extents = false;
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  std::vector<TTracedPolyline> polylines;
  std::vector<TTracedVertex> vertices;
};

// The drawing when the file is a tracer's drawing (LF or CRLF line ends, the tracer's comment
// line or none); nullopt for any other file, a non-finite number, or a layer name that is not
// plain printable ASCII.
std::optional<TTracedDrawing> read_traced_dxf(const std::string& path);

// Writes the drawing as a complete DXF of `version` ("AC1009" R12 with POLYLINEs; "AC1015" and
// later with the tables, blocks and objects those versions need, and LWPOLYLINEs), its extents
// and units in the header. Written beside `out` and renamed into place; false when it could not
// be written or the version is not one of the table below.
bool write_traced_dxf(const TTracedDrawing& drawing, std::string_view version, const std::string& out);

// The DXF version of a job's version code: 1 R12 (AC1009); 2, 3, 4 R2000 (AC1015: there is no
// R13 or R14 writer); 5 R2004; 6 R2007; 7 R2010; 8 R2013; any other R2010.
std::string_view dxf_version_of_code(int code);

}  // namespace pav
