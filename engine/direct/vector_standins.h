#pragma once
// The plotter and CAD converter family and the general vector tool have no Linux build. Their
// work is done by a chain of Debian tools, chosen from one table by the kinds of the source and
// of the destination: to PDF and from PDF, and where no direct entry exists, through a PDF.
//
//   scConvert(d, "plot.plt", "plot.pdf")   // our HPGL to SVG with the job's pens, then librsvg
//   scConvert(d, "board.gbr", "b.dxf")     // gerbv's PDF, PostScript, pstoedit's DXF
//
// pstoedit only ever reads PostScript the interpreter wrote (ps2write, safe mode) from a PDF:
// pstoedit starts the interpreter with delayed safe mode, and the interpreter's new PDF reader
// leaves the pages of a PDF handed to it directly empty.
#include <string>
#include <string_view>
#include <vector>

#include "platform/outcome.h"

namespace pav {

class TPavDirect;

// What a file is, for the table: judged by its extension.
enum class VecKind { Hpgl, Dxf, Gerber, Pdf, Office, Mif, Cgm, Pcl, Emf, Wmf, Svg, Dgn, Shp, Tif, PdfRaster, Other };
VecKind vec_kind_of(const std::string& path);
// "pdfraster" names the raster PDF the converter is asked for with rasterize_vector.
VecKind vec_kind_of_name(std::string_view dx);

// One step of a chain: an outside tool by argv ("$in" and "$out" stand for the step's files),
// or one of our own routines.
struct TStandinStep {
  std::string_view label;              // for tests and messages
  std::vector<std::string_view> argv;  // empty: `own` runs
  TResult (*own)(TPavDirect& d, const std::string& in, const std::string& out) = nullptr;
  std::string_view out_ext = {};       // the step's output extension when it is not the last
};

struct TStandin {
  VecKind from, to;
  std::vector<TStandinStep> steps;
};

// The table; (from, to) pairs without an entry go through a PDF when both halves have one.
const std::vector<TStandin>& vector_standins();
// The chain for a pair, nullptr when there is none.
const TStandin* find_standin(VecKind from, VecKind to);

// Runs a chain: each step's output is the next one's input; the last writes `output`. Done when
// the output exists and is not empty; an empty output is removed, and the failure says which
// step made nothing (or the step's own reason).
TResult run_standin(TPavDirect& d, const TStandin& chain, const std::string& source, const std::string& output);

// A chain step after gerbv: its PDF moved to `out` when every page fits the largest PDF page;
// a larger board fails with the reason.
TResult board_page_checked(TPavDirect& d, const std::string& in, const std::string& out);

// The plotter converter family: source to destination by their kinds, with the job's options
// (paper code, one-colour output, page list). Done when the output exists.
TResult scConvert(TPavDirect& d, const std::string& source, const std::string& output);

// A PDF (or AI) as DXF or DWG through pstoedit; curves as Bézier splines when `spline`.
TResult convert_pdf2dxf(TPavDirect& d, const std::string& source, const std::string& output, bool spline);

// The DXF tool (utl/pavdxf); both return the tool's exit code, and the caller judges by the
// output file. The drawing written again in a version code's DXF version:
int pavdxf_version(const std::string& source, const std::string& output, int code);
// the model space drawn as SVG of the given size in points, with a line scale, on a white page
// or (`clear_page`) on none:
int pavdxf_svg(const std::string& source, const std::string& output, long width_pt, long height_pt,
               const std::string& line_scale, bool clear_page = false);

// Shared by the drawing routes: the file exists and is not empty; `from` put in place of `to`
// (moved, else copied) when it was made.
bool file_made(const std::string& file);
// A drawing (DXF, DGN, SHP, MIF) that is missing, empty or holds no entity; one that GDAL cannot
// read is judged by its tool.
bool drawing_without_entities(const std::string& file);
void replace_with(const std::string& from, const std::string& to);

// "missing module: <ext> (<why>)" for a drawing format no Debian program converts.
std::string missing_vector_module(const std::string& file);

// The DXF version names a version code gives, for the log: "AC1009" ...
std::string_view dxf_version_name(int code);

}  // namespace pav
