#pragma once
// HPGL plotter files as SVG 1.1 drawings, without an outside program: the pen's paths as
// polylines, circles, arcs, wedges and rectangles as outlines or fills, labels as text.
#include <string>
#include <vector>

#include "platform/outcome.h"
#include "settings/main_settings.h"

namespace pav {

// The integer part, ".", and the first four decimals, cut (not rounded): 70.86614 -> "70.8661";
// a negative value is "-" and its magnitude; a value that shows as zero has no sign.
std::string format_fixed4(double value);

// The plot of `source` (read_hpgl_plot): pen-down steps extend the open polyline, a pen-up step
// elsewhere than the last pen-down point starts a new one. The drawing is placed at the origin of
// its extent with y turned over; units from `svg_units` (0 points, 1 millimetres), stroke width
// and background from the job. Ok when `output` exists. The commands passed over are added to
// `notes` when one is given. Throws with the reason when the plot does not read; nothing is
// written then.
TResult convert_plt2svg(const std::string& source, const std::string& output, const TMainSettings& s,
                        std::vector<std::string>* notes = nullptr);
// An SVG convert_plt2svg wrote holds a line, an area or a label: a plot of pen-up moves alone
// (or of commands passed over) gives an empty drawing.
bool plt_svg_draws(const std::string& svg);
// The same with the plot's pens (SP commands) drawn in the colours and widths of `pens`; a pen
// not in `pens` takes the plot's own colour (PC) and width (PW).
TResult convert_plt2svg(const std::string& source, const std::string& output, const TMainSettings& s,
                        const std::vector<TPLTPens>* pens, std::vector<std::string>* notes = nullptr);

}  // namespace pav
