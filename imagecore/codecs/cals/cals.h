#pragma once
// CALS raster, type 1: sixteen 128-byte header records of text, then the page as one T.6
// (Group 4) coded image, first bit in the most significant bit.
#include <cstdint>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"

namespace pav {

// A px1g bitmap (1 = white) at Dpi (1..9999) to a CALS file. False with the reason otherwise.
bool PxCALSEncode(TPxBitmap& Bitmap, int Dpi, std::vector<std::uint8_t>& Out, std::string* Reason);

}  // namespace pav
