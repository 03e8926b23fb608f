#pragma once
// Raster to vector and CAD destinations: the page made black and white, cropped to its content
// and traced into outlines (DXF), carried on to the other CAD and plotter formats by the direct
// converter; Gerber from the traced regions.
#include <string>

#include "engine/writers/pav_convert.h"

namespace pav {

// vec_write_new, vec_write_old, vec_write.
void add_vector_writers(TWriterSet& set);

// The tracer's drawing unit for a page of `dpi` dots per inch (none: 300): millimetres per
// pixel, or inches per pixel, cut to four decimals ("0.0846", "0.0033").
std::string drawing_unit_text(int dpi, bool inches);

// The direct converter's `routine` from `src` to `out`: true when `out` was made, else false with
// the reason (also when the worker gave no direct converter).
bool direct_step(TPavConvert& c, const std::string& routine, const std::string& src, const std::string& out,
                 std::string* why);
// The DXF `dxf` as the destination DXF `file`: the direct converter's form of it, carrying the
// job's DXF settings, where it can make one, else the drawing as it is.
bool finish_dxf(TPavConvert& c, const std::string& dxf, const std::string& file, std::string* why);

// Sentences of the destinations this system has no converter for.
extern const char* const kNoCentreLineTracer;
extern const char* const kNoCgmConverter;

}  // namespace pav
