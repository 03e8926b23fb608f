/*
 * Replaces the bytes of three-byte pixels in place through lookup tables, which parallel rows can
 * share because they are just read.
 */
#include "imagecore/proc/colour_rows.h"

namespace pav {

void PxMapRGB24(TPxBitmap& Bitmap, const std::uint8_t* TabB, const std::uint8_t* TabG, const std::uint8_t* TabR) {
  const int w = Bitmap.GetWidth();
  PxForEachRow(Bitmap, [&](int, std::uint8_t* p) {
    for (int x = 0; x < w; ++x, p += 3) {
      p[0] = TabB[p[0]];
      p[1] = TabG[p[1]];
      p[2] = TabR[p[2]];
    }
  });
}

}  // namespace pav
