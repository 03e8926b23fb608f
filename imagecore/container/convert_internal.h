#pragma once
// Shared by the conversion, drawing and mask units of TPxBitmap.
#include <cstdint>

#include "imagecore/container/bitmap.h"

namespace pav {

// A float grey limited to 0 .. 1 (NaN gives 0).
float PxClampUnit(float f);

// Builds a palette of Dest's PaletteUsed colours over Source (any colour format, read through
// 24-bit colour without changing it) and fills Dest (px8p, Source's size) with its indexes.
// The quantiser is an algorithm of the processing layer, which installs it when it is linked
// (every program that links the image core has it); until then colour images convert to px8p
// through a grey ramp.
using TPxPaletteBuilder = void (*)(TPxBitmap* Source, TPxBitmap* Dest);
void PxSetPaletteBuilder(TPxPaletteBuilder Builder);

// d moved toward s by weight a (0 .. 255), divided by 255 with rounding: a = 255 gives s, 0 gives d.
inline std::uint8_t PxBlendByte(int d, int s, int a) {
  const int t = (s - d) * a;
  return static_cast<std::uint8_t>(d + (t >= 0 ? (t + 127) / 255 : -((-t + 127) / 255)));
}

}  // namespace pav
