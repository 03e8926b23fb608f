#pragma once
// Row loops of the colour operations: bands on the container's thread pool, as many as the
// processing unit allows for the image (one for an image kept in a temporary file).
#include <algorithm>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/thread_pool.h"
#include "imagecore/proc/row_bands.h"

namespace pav {

inline int PxColourBands(TPxBitmap& Bitmap) {
  return std::max(1, std::min(PxRowWorkers(&Bitmap), Bitmap.GetHeight()));
}

// Runs Row(y, row pointer) for every row of Bitmap; rows of different bands run in parallel.
template <class F>
void PxForEachRow(TPxBitmap& Bitmap, F&& Row) {
  PxRunBands(Bitmap.GetHeight(), PxColourBands(Bitmap), [&](int first, int count, int) {
    for (int y = first; y < first + count; ++y) Row(y, Bitmap.GetScanLine(y));
  });
}

// Maps the three bytes of every px24RGB pixel through per-channel tables (memory order b, g, r).
void PxMapRGB24(TPxBitmap& Bitmap, const std::uint8_t* TabB, const std::uint8_t* TabG, const std::uint8_t* TabR);

}  // namespace pav
