#pragma once
// Small shared routines of the image core: bits and bytes, sizes, text, encoders, sorting.
#include <cstdint>
#include <string>

namespace pav {

// Bytes per row: alignment 32 gives ((w * bits + 31) / 32) * 4, else
// ((w * bits + a - 1) / a) * (a / 8). 64-bit; 0 for non-positive arguments.
inline std::int64_t PxBitmapRowLen(std::int64_t Width, std::int64_t BitsPerPixel, std::int64_t Alignment) {
  if (Width <= 0 || BitsPerPixel <= 0 || Alignment <= 0) return 0;
  const std::int64_t bits = Width * BitsPerPixel;
  if (Alignment == 32) return ((bits + 31) / 32) * 4;
  return ((bits + Alignment - 1) / Alignment) * (Alignment / 8);
}

}  // namespace pav
