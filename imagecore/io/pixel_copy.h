#pragma once
// Pixel copies the hub needs around its codecs, until the processing core's converters and
// resamplers take over: any format to px24RGB, and a nearest-pixel stretch.
#include <memory>

#include "imagecore/container/bitmap.h"

namespace pav {

// A px24RGB copy of Source (its alpha channel copied too), or null without memory.
std::unique_ptr<TPxBitmap> PxCopyAs24Bit(TPxBitmap& Source);
// Resizes Bitmap to Width x Height by nearest pixels, keeping its format, palette and alpha.
bool PxStretchNearest(TPxBitmap& Bitmap, int Width, int Height);

}  // namespace pav
