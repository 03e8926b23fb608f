#pragma once
// Rows of any pixel format read as colours, the one place where the per-format decisions of the
// measuring and converting operations live.
#include <cstdint>

#include "imagecore/container/bitmap.h"

namespace pav {

// How 16-bit samples become bytes: the high byte, or Trunc(v / 65535 * 255).
enum class TPxWideScale : std::uint8_t { HighByte, Scaled };

// Pixels [0, Width) of one row as TRGB: px1g 0/255, px8p through the palette, greys in all three
// channels, px32f Trunc(v * 255) limited to 0..255, pxCMYK and pxCIELab through the container's
// conversions, px32RGB its first three bytes. Row must be Bitmap's scanline of that row.
void PxRowToRGB(TPxBitmap* Bitmap, const std::uint8_t* Row, TRGB* Out, TPxWideScale Wide = TPxWideScale::HighByte);

}  // namespace pav

namespace pav {

struct TPxGrayWeights;
// Grey levels of one row: px8g the value, px16g the high byte, px32f Trunc(v * 255) limited to
// 0..255, px1g 0/255, the others the weighted grey of their colour. Work holds Width TRGB.
void PxRowToGray(TPxBitmap* Bitmap, const std::uint8_t* Row, std::uint8_t* Out, TRGB* Work, const TPxGrayWeights& W);

}  // namespace pav
