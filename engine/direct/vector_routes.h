#pragma once
// The routes between drawing formats. They hold no converter of their own: they chain the
// conversion routines (the stand-ins of vector_standins.h, the CAD routes, the PDF routes),
// mostly through an intermediate PDF, DXF or SVG, the most faithful chain for a pair first.
#include <string>

#include "platform/outcome.h"

namespace pav {

class TPavDirect;

// Drawing to drawing; done, or failed with the reason the stages tried said last.
TResult vec2vec(TPavDirect& d, const std::string& source, const std::string& output);
// A GIS source (MapInfo TAB and the like) by way of a DGN drawing: fails when that step fails.
TResult tab2vec(TPavDirect& d, const std::string& source, const std::string& output);
// The general vector tool's work: the pairs it serves, the DWG, DGN and shapefile outputs by
// their own converters, PLT and DXF outputs finished. Done when the output exists.
TResult convert_vec2vec(TPavDirect& d, const std::string& source, const std::string& output);
// Drawing to PDF, PostScript, EPS or AI; `temp`: the PDF is an intermediate file.
TResult vec2adobe(TPavDirect& d, const std::string& source, const std::string& output, bool temp);
// PDF, PostScript, EPS or AI to a drawing, page by page: the first page is the output, later
// pages TempFiles entries. `svg_stroke_width` (when not empty) sets every SVG stroke width for
// this conversion alone.
TResult adobe2vec(TPavDirect& d, const std::string& source, const std::string& output,
                  const std::string& svg_stroke_width = {});
TResult ai2vec(TPavDirect& d, const std::string& source, const std::string& output);
// A Pages document to a drawing, or to PDF, PostScript, EPS or AI, through its PDF.
TResult pages2vec(TPavDirect& d, const std::string& source, const std::string& output);
TResult pages2adobe(TPavDirect& d, const std::string& source, const std::string& output);

// Gerber to DXF at the board's real size, in millimetres.
TResult gbr2dxf(TPavDirect& d, const std::string& source, const std::string& output);
// Gerber to PDF.
TResult convert_gbr2pdf(TPavDirect& d, const std::string& source, const std::string& output);
// The SVG inside an SVGZ, unpacked in memory-bounded steps; fails when it is no gzip stream, too
// large, or holds no SVG.
TResult extract_from_svgz(TPavDirect& d, const std::string& source, const std::string& output);

}  // namespace pav
