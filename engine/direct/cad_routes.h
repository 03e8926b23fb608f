#pragma once
// CAD drawings: DXF written again in a chosen version, DGN (version 7) to DXF, DXF drawn into a
// PDF as a whole or one page per layer with bookmarks, and the drawing pass that draws one
// drawing into one PDF through an SVG of a size taken from the drawing. Each is done when it wrote
// its output and fails with the reason it knows.
//
// The DXF tool (utl/pavdxf) runs beside itself on every worker; like the converters it stands in
// for, it is started up to five times, 100 ms apart, until its output exists. DWG (no Debian
// library reads or writes it), classic DWF and DGN version 8 fail with "missing module: …".
#include <functional>
#include <string>

#include "platform/outcome.h"

namespace pav {

class TPavDirect;

// Version codes: 1 R12, 2 to 4 R2000, 5 R2004, 6 R2007, 7 R2010, 8 R2013, others R2010.
TResult convert_dwg_dxf(TPavDirect& d, const std::string& source, const std::string& output, int version);
TResult convert_dgn2dwgdxf(TPavDirect& d, const std::string& source, const std::string& output);
TResult convert_dwf2pdf(TPavDirect& d, const std::string& source, const std::string& output);
TResult convert_dwg2pdf(TPavDirect& d, const std::string& source, const std::string& output, bool temp, bool pages);
// The drawing pass; `layout` 0 model and layouts, 1 model, 2 layouts; `line_width` the job's.
TResult convert_one_layer_dwg2pdf(TPavDirect& d, const std::string& source, const std::string& output, bool temp,
                                  bool pages, int layout, int line_width);

// The line-scale option of the drawing pass: line width / 10000 in single precision with up to
// 15 significant digits (25 gives "0.00249999994412065").
std::string drawing_line_scale(int line_width);
// For metafile destinations: 3 × line width / 100 with two decimals (5 gives "0.15").
std::string metafile_line_scale(int line_width);

// The tool retry: `attempt` (returning the tool's exit code) runs until `expected` exists, at
// most five times, 100 ms apart. A tool that failed with its own code (1 to 127: it read the
// drawing and said why not) is not asked again; one that ended well without writing, was killed
// or could not finish is.
bool retry_until_made(const std::string& expected, const std::function<int()>& attempt);

}  // namespace pav
