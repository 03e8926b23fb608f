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

// Sentences of the destinations this system has no converter for.
extern const char* const kNoCentreLineTracer;
extern const char* const kNoCgmConverter;

}  // namespace pav
