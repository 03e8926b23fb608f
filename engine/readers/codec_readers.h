#pragma once
// Readers over our own codecs: JPEG 2000 (with PNM and DIB under the same names), DICOM, TIFF
// (libtiff's tiff2rgba for what the codec refuses), HD Photo and deep TIFF, and CALS raster.
#include <cstdint>
#include <string>

#include "engine/readers/reader_chain.h"

namespace pav {

// Adds jp2000_read, dcm_read, tif_read, exr_read and new_cal_read.
void add_codec_readers(TReaderSet& set);

// Whether tif_read hands a TIFF the codec refused to tiff2rgba: only sources whose size in MiB,
// rounded to the nearest whole number, is below 5 (the tool holds the whole picture in memory).
bool tiff2rgba_takes(std::uintmax_t bytes);

// A CALS raster page (a document block in front passed over) as the one page of the source.
TResult cals_read(TPavRead& r);

}  // namespace pav
