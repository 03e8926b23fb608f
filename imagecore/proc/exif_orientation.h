#pragma once
// Turning a decoded image upright by its TIFF / EXIF orientation tag (274).
#include "imagecore/container/bitmap.h"

namespace pav {

// Orientation 1 .. 8 as the tag defines it (1 = upright; 2 .. 8 mirrors and quarter turns);
// 1 and any other value leave the image alone. The alpha channel turns with the pixels.
void PxApplyEXIFOrientation(TPxBitmap* Bitmap, int Orientation);

}  // namespace pav
