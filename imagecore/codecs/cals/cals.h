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

// A CALS file of type 1 to a px1g bitmap (1 = white), its density in *Dpi (0 when the header has
// none). Anything in front of the first "srcdocid" record (a document block) is passed over.
// False with the reason for a header without a page size, a size the decode gate refuses, or
// coded data that do not fill the page.
bool PxCALSDecode(const std::uint8_t* Data, std::size_t Size, TPxBitmap& Bitmap, int* Dpi, std::string* Reason);

}  // namespace pav
