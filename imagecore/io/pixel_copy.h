#pragma once
// Pixel copies the hub needs around its codecs: any format to px24RGB, a nearest-pixel stretch
// (for formats whose pixels must not blend), and a filtered resize that keeps the format.
#include <memory>

#include "imagecore/container/bitmap.h"

namespace pav {

// A px24RGB copy of Source (its alpha channel copied too), or null without memory.
std::unique_ptr<TPxBitmap> PxCopyAs24Bit(TPxBitmap& Source);
// Resizes Bitmap to Width x Height by nearest pixels, keeping its format, palette and alpha.
bool PxStretchNearest(TPxBitmap& Bitmap, int Width, int Height);
// Resizes Bitmap to Width x Height with the default resample filter, alpha channel included. The
// resampler gives some formats back as px24RGB (1-bit, palette, 16-bit colour, ...): those are
// converted back, so callers keep the format they had. False when refused or without memory.
bool PxResampleKeepFormat(TPxBitmap& Bitmap, int Width, int Height);

}  // namespace pav
