#pragma once
// FITS sources: my_fits_read and new_fits_read decode in-process and map the values with the
// job's fit_option (0: up to the 99th percentile, 1: up to the 99.99th, else the whole range);
// fits_read leaves the file to ImageMagick's FITS coder.
#include "engine/readers/reader_chain.h"

namespace pav {

void add_fits_readers(TReaderSet& set);

// The upper percentile of a fit_option: 99, 99.99, or 0 for the highest value.
double fits_upper_percentile(int fit_option);

}  // namespace pav
