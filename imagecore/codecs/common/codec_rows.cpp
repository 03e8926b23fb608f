/*
 * Expands one scan line of a bitmap into packed 8-bit blue, green, red triples, whatever its pixel
 * format, so that a caller handles a single layout. Dest must have room for three bytes per pixel
 * of the width; no row padding is written.
 */
#include "imagecore/codecs/common/codec_rows.h"

#include <cstring>

#include "imagecore/container/color.h"

namespace pav {

void PxRowToBGR(TPxBitmap& Bitmap, int Row, std::uint8_t* Dest) {
  const int w = Bitmap.GetWidth();
  const std::uint8_t* s = Bitmap.GetScanLine(Row);
  switch (Bitmap.GetPixelFormat()) {
    case px24RGB:
      std::memcpy(Dest, s, std::size_t(w) * 3);
      return;
    case px32RGB:
      // The fourth byte of each source pixel is dropped.
      for (int x = 0; x < w; ++x) std::memcpy(Dest + 3 * x, s + 4 * x, 3);
      return;
    case px8g:
      for (int x = 0; x < w; ++x) Dest[3 * x] = Dest[3 * x + 1] = Dest[3 * x + 2] = s[x];
      return;
    case px16g:
      // Keeps the high byte of a little-endian sample: 0x1234 is stored as 34 12 and gives 0x12.
      for (int x = 0; x < w; ++x) Dest[3 * x] = Dest[3 * x + 1] = Dest[3 * x + 2] = s[2 * x + 1];
      return;
    case px1g:
      for (int x = 0; x < w; ++x) {
        const std::uint8_t v = (s[x >> 3] & PxBitMask[x & 7]) ? 255 : 0;
        Dest[3 * x] = Dest[3 * x + 1] = Dest[3 * x + 2] = v;
      }
      return;
    case px8p: {
      const TRGB* pal = Bitmap.GetPaletteBuffer();
      const int n = Bitmap.GetPaletteLength();
      for (int x = 0; x < w; ++x) {
        // An index past the palette's length, or a missing palette, gives black instead of a read
        // outside the table.
        const TRGB c = pal && s[x] < n ? pal[s[x]] : TRGB{0, 0, 0};
        std::memcpy(Dest + 3 * x, &c, 3);
      }
      return;
    }
    case px48RGB: {
      const auto* p = reinterpret_cast<const TRGB48*>(s);
      for (int x = 0; x < w; ++x) {
        Dest[3 * x] = std::uint8_t(p[x].b >> 8), Dest[3 * x + 1] = std::uint8_t(p[x].g >> 8);
        Dest[3 * x + 2] = std::uint8_t(p[x].r >> 8);
      }
      return;
    }
    default:
      for (int x = 0; x < w; ++x) {
        const TRGB c = Bitmap.GetPixels(x, Row);
        std::memcpy(Dest + 3 * x, &c, 3);
      }
      return;
  }
}

}  // namespace pav
