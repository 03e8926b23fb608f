#pragma once
// HPGL plotter files as SVG 1.1 drawings of black polylines, without an outside program.
#include <string>
#include <vector>

#include "settings/main_settings.h"

namespace pav {

// The integer part, ".", and the first four decimals, cut (not rounded): 70.86614 -> "70.8661";
// a negative value is "-" and its magnitude; a value that shows as zero has no sign.
std::string format_fixed4(double value);

// The positioned pen-up and pen-down steps of `source` as polylines: pen-down steps extend the
// open polyline, a pen-up step elsewhere than the last pen-down point starts a new one. The
// drawing is placed at the origin of its extent with y turned over; units from `svg_units`
// (0 points, 1 millimetres), stroke width and background from the job. 0 when `output` exists.
int convert_plt2svg(const std::string& source, const std::string& output, const TMainSettings& s);
// The same with the plot's pens (SP commands) drawn in the colours and widths of `pens`.
int convert_plt2svg(const std::string& source, const std::string& output, const TMainSettings& s,
                    const std::vector<TPLTPens>* pens);

}  // namespace pav
