#pragma once
// Row helpers the library glue shares: any container row as blue-green-red bytes.
#include <cstdint>

#include "imagecore/container/bitmap.h"

namespace pav {

// Writes row Row of Bitmap as Width x 3 bytes b, g, r into Dest (any pixel format).
void PxRowToBGR(TPxBitmap& Bitmap, int Row, std::uint8_t* Dest);

// The largest image (in pixels) a decoder allocates for one file; larger headers are refused.
constexpr std::int64_t kPxMaxDecodePixels = std::int64_t(1) << 28;

}  // namespace pav
