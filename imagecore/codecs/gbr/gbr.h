#pragma once
// GIMP brush, version 2: a big-endian header (its size, version, width, height, bytes a pixel,
// "GIMP", spacing), the brush's name ending in a zero byte, then the pixels.
#include <cstdint>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"

namespace pav {

// A picture of opaque grey pixels only becomes a one-byte mask, 255 where the brush paints fully
// (black), as the painting program keeps grey brushes; every other picture becomes RGBA. Spacing is in percent of the brush's size. False with the reason.
bool PxGBREncode(TPxBitmap& Bitmap, const std::string& Name, int Spacing, std::vector<std::uint8_t>& Out,
                 std::string* Reason);

}  // namespace pav
