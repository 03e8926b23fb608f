#pragma once
// Row loops of the colour operations, split into bands on the container's thread pool.
#include <algorithm>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/thread_pool.h"

namespace pav {

// Bands for one pass over Bitmap: one for an image kept in a temporary file (its rows are mapped
// one at a time), else one per core, never more than there are rows.
inline int PxRowBandCount(TPxBitmap& Bitmap) {
  if (Bitmap.GetLocation() == pxFile) return 1;
  return std::max(1, std::min(PxGetCoresCount(), Bitmap.GetHeight()));
}

// Runs Row(y, row pointer) for every row of Bitmap; rows of different bands run in parallel.
template <class F>
void PxForEachRow(TPxBitmap& Bitmap, F&& Row) {
  PxRunBands(Bitmap.GetHeight(), PxRowBandCount(Bitmap), [&](int first, int count, int) {
    for (int y = first; y < first + count; ++y) Row(y, Bitmap.GetScanLine(y));
  });
}

// Maps the three bytes of every px24RGB pixel through per-channel tables (memory order b, g, r).
void PxMapRGB24(TPxBitmap& Bitmap, const std::uint8_t* TabB, const std::uint8_t* TabG, const std::uint8_t* TabR);

}  // namespace pav
