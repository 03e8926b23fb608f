/*
 * Helpers that express a fill value as pixel bytes or a colour as a fill value, and that move an
 * image between bitmaps while its alpha channel is handled separately.
 */
#include "imagecore/proc/pixel_rows.h"

#include <algorithm>
#include <cstring>

#include "imagecore/container/color.h"

namespace pav {

// Lets Fill on a 1x1 bitmap do the conversion and copies the resulting bytes; the result is empty
// if that bitmap is empty.
std::vector<std::uint8_t> PxFillPixelBytes(TPxPixelFormat f, double Value) {
  TPxBitmap one(1, 1, f);
  std::vector<std::uint8_t> px;
  if (one.IsEmpty()) return px;
  if (f == px32RGB) std::memset(one.GetScanLine(0), 0, 4);
  one.Fill(Value);
  const int n = f == px1g ? 1 : PxBytesPerPixel(f);
  const std::uint8_t* row = one.GetScanLine(0);
  px.assign(row, row + n);
  return px;
}

double PxBackgroundFillValue(TPxBitmap* b, TColor c) {
  const TRGB rgb = PxColorToRGB(c);
  const int grey = PxRGBToGray(rgb);
  switch (b->GetPixelFormat()) {
    case px1g: return (rgb.r && rgb.g && rgb.b) ? 1 : 0;
    case px8g: return grey;
    // Maps 255 to 65535, the full 16-bit range.
    case px16g: return grey * 257;
    case px32f: return grey / 255.0;
    case px8p: {
      // Picks the entry with the smallest squared distance; the first wins a tie, and an empty
      // palette gives 0.
      int best = 0, bestD = 1 << 30;
      for (int i = 0; i < b->GetPaletteLength(); ++i) {
        const TRGB p = b->GetPalette(i);
        const int dr = p.r - rgb.r, dg = p.g - rgb.g, db = p.b - rgb.b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
          bestD = d;
          best = i;
        }
      }
      return best;
    }
    default: return static_cast<double>(PxSwapRedBlue(PxPackRGB(rgb)));
  }
}

void PxTakeImage(TPxBitmap* Bitmap, TPxBitmap* Source, std::unique_ptr<TPxBitmap> alpha) {
  // Read before SwitchTo so that Bitmap's own setting can be put back afterwards.
  const std::int64_t minFile = Bitmap->GetMinFileSize();
  Source->SetAlphaChannel(nullptr);
  Source->SwitchTo(Bitmap);
  Bitmap->SetMinFileSize(minFile);
  Bitmap->SetAlphaChannel(std::move(alpha));
}

std::unique_ptr<TPxBitmap> PxCopyAlpha(TPxBitmap* b) {
  if (!b->GetHasAlphaChannel()) return nullptr;
  TPxBitmap* a = b->GetAlphaChannel();
  auto c = TPxBitmap::CreateCopy(a);
  c->SetFull(a->GetFull());
  return c;
}

}  // namespace pav
