#pragma once
// FITS images through cfitsio: the first image unit of the file (a plane, or three planes as
// colour), its values mapped onto 0..255 between the lowest value and an upper bound: the
// highest value, or a percentile that keeps a few hot pixels from darkening the rest.
#include <memory>
#include <string>

#include "imagecore/container/bitmap.h"

namespace pav {

// UpperPercentile: 0 for the highest value, else 0 < p < 100 (99 clips the brightest
// hundredth). Rows come out top first (the file stores the bottom row first). Null with the
// reason on bad data, a size beyond the gate or an image that is not 2- or 3-dimensional.
std::unique_ptr<TPxBitmap> PxFITSRead(const std::string& Path, double UpperPercentile, std::string* Reason);

// The reason PxFITSRead gives for a file whose image data is cut short: no other reader may
// then pass the file off as whole.
inline constexpr const char* kPxFITSDataEndsEarly = "the FITS image data ends early";

}  // namespace pav
