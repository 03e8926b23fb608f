#pragma once
// Vector, CAD, GIS, plotter, office and print-stream sources into the intermediate TIFF: Gerber
// photoplots through gerbv, HPGL plots with the job's pens through hp2xx, and everything else
// as the PDF the direct converter makes of it, rendered by the PDF reader.
#include <string>
#include <vector>

#include "engine/readers/reader_chain.h"

namespace pav {

struct TPLTPens;

// hp2xx's pen options for pens 1 to 8 from the job's pens: the widths in tenths of a
// millimetre (1 to 9) and the nearest of its eight colours ("-p", "-c" values). Pens the job
// does not name keep hp2xx's defaults.
std::string hp2xx_pen_widths(const std::vector<TPLTPens>& pens);
std::string hp2xx_pen_colours(const std::vector<TPLTPens>& pens);

// The zoom factor a KML drawing renders at: its PDF page of `width_mm` is small (under 100 mm)
// when GDAL draws it at the map's own scale. 0 when the page has no size.
int kml_zoom_factor(double width_mm);

// vec_read, cmp_read.
void add_vector_readers(TReaderSet& set);

}  // namespace pav
