#pragma once
// In-place edits of files the outside tools have just written: the finishing pass of PLT
// output (repeated positions dropped, pen widths after line types, scaling to a reference width,
// the optional clean-ups), and DXF scaling and unit declaration.
#include <string>

namespace pav {

class TMainSettings;

// The PLT finishing pass. `reference_width` is the drawing's width in plotter units (0: keep the
// size). `from_plotter_converter`: the file comes from the plotter converter family, whose page
// sizes (PS) count as positions and whose fills (FT, RA) are dropped; otherwise the file is first
// broken into one command per line. Returns the number of commands kept (-1: no file).
int finish_plt(const std::string& file, const TMainSettings& s, double reference_width, bool from_plotter_converter);
// The width in plotter units (40 a millimetre) that a plot keeps when the job asks to keep its
// size: the first page of the reference PDF, or the drawing size of the reference DXF in the
// job's loading units. 0 (keep the plot's own size) without the setting, reference or a size.
double plt_reference_width(const std::string& reference, const TMainSettings& s);

// Every coordinate of the drawing scaled so that its extent ($EXTMAX - $EXTMIN) is `width` wide,
// then millimetres declared. Lengths are scaled; scale factors, bulges, angles, curve parameters
// and width factors are not. Throws when the file cannot be read or written.
int scale_dxf(const std::string& file, double width);
// Declares millimetres in an R12 header (after its "AC1009" version entry).
int set_dxf_mm(const std::string& file);

}  // namespace pav
