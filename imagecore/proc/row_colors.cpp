/*
 * Decodes one row of any pixel format into 8-bit colours or grey levels, so that callers need no
 * format switch of their own. PxRowToRGB does the decoding; PxRowToGray runs it into the caller's
 * Work row and then picks or weighs the channels, except for px8g, which it copies directly. Both
 * take width and format from Bitmap but the pixels from Row, and both write Width entries without
 * checking the room in Out or Work.
 */
#include "imagecore/proc/row_colors.h"

#include <cmath>

#include "imagecore/container/color.h"
#include "imagecore/proc/image_proc.h"

namespace pav {

namespace {
std::uint8_t Wide(std::uint16_t v, TPxWideScale s) {
  return s == TPxWideScale::HighByte ? static_cast<std::uint8_t>(v >> 8)
                                     : static_cast<std::uint8_t>(static_cast<int>(v / 65535.0 * 255.0));
}
std::uint8_t FloatByte(float f) {
  const double v = static_cast<double>(f) * 255.0;
  if (!(v > 0)) return 0;  // also NaN
  // The upper limit is tested before the cast, because converting a double too large for int is
  // undefined. 0.5 gives 127.5 and so 127.
  return v >= 255 ? 255 : static_cast<std::uint8_t>(static_cast<int>(v));
}
}  // namespace

void PxRowToRGB(TPxBitmap* Bitmap, const std::uint8_t* Row, TRGB* Out, TPxWideScale Wscale) {
  const int w = Bitmap->GetWidth();
  switch (Bitmap->GetPixelFormat()) {
    case px1g:
      for (int x = 0; x < w; ++x) {
        const std::uint8_t v = (Row[x >> 3] & PxBitMask[x & 7]) ? 255 : 0;
        Out[x] = TRGB{v, v, v};
      }
      break;
    case px8p: {
      const TRGB* pal = Bitmap->GetPaletteBuffer();
      const int n = Bitmap->GetPaletteLength();
      // An index past the palette's end, or a missing palette, reads as black instead of reaching
      // outside the buffer.
      for (int x = 0; x < w; ++x) Out[x] = (pal && Row[x] < n) ? pal[Row[x]] : TRGB{0, 0, 0};
      break;
    }
    case px8g:
      for (int x = 0; x < w; ++x) Out[x] = TRGB{Row[x], Row[x], Row[x]};
      break;
    case px16g: {
      const auto* p = reinterpret_cast<const std::uint16_t*>(Row);
      for (int x = 0; x < w; ++x) {
        const std::uint8_t v = Wide(p[x], Wscale);
        Out[x] = TRGB{v, v, v};
      }
      break;
    }
    case px24RGB: {
      const auto* p = reinterpret_cast<const TRGB*>(Row);
      for (int x = 0; x < w; ++x) Out[x] = p[x];
      break;
    }
    case px32f: {
      const auto* p = reinterpret_cast<const float*>(Row);
      for (int x = 0; x < w; ++x) {
        const std::uint8_t v = FloatByte(p[x]);
        Out[x] = TRGB{v, v, v};
      }
      break;
    }
    case pxCMYK: {
      const auto* p = reinterpret_cast<const TCMYK*>(Row);
      for (int x = 0; x < w; ++x) Out[x] = CMYKToRGB(p[x]);
      break;
    }
    case px48RGB: {
      const auto* p = reinterpret_cast<const TRGB48*>(Row);
      for (int x = 0; x < w; ++x) Out[x] = PxCreateRGB(Wide(p[x].r, Wscale), Wide(p[x].g, Wscale), Wide(p[x].b, Wscale));
      break;
    }
    case pxCIELab: {
      const auto* p = reinterpret_cast<const TCIELab*>(Row);
      for (int x = 0; x < w; ++x) Out[x] = PxCIELabToRGB(p[x]);
      break;
    }
    case px32RGB: {
      const auto* p = reinterpret_cast<const TRGBA*>(Row);
      for (int x = 0; x < w; ++x) Out[x] = TRGB{p[x].b, p[x].g, p[x].r};
      break;
    }
    default:
      for (int x = 0; x < w; ++x) Out[x] = TRGB{0, 0, 0};
  }
}

}  // namespace pav


namespace pav {

void PxRowToGray(TPxBitmap* Bitmap, const std::uint8_t* Row, std::uint8_t* Out, TRGB* Work, const TPxGrayWeights& W) {
  const int w = Bitmap->GetWidth();
  switch (Bitmap->GetPixelFormat()) {
    case px8g:
      for (int x = 0; x < w; ++x) Out[x] = Row[x];
      return;
    case px16g:
    case px32f:
    case px1g:
      PxRowToRGB(Bitmap, Row, Work);
      // The three channels are equal here, so one of them is the level and the weights in W play
      // no part.
      for (int x = 0; x < w; ++x) Out[x] = Work[x].r;
      return;
    default:
      PxRowToRGB(Bitmap, Row, Work);
      for (int x = 0; x < w; ++x) Out[x] = static_cast<std::uint8_t>(PxClampInt(W.Gray(Work[x]), 0, 255));
  }
}

}  // namespace pav
