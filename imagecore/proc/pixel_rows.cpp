#include "imagecore/proc/pixel_rows.h"

#include <algorithm>
#include <cstring>

#include "imagecore/container/color.h"

namespace pav {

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
    case px16g: return grey * 257;
    case px32f: return grey / 255.0;
    case px8p: {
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

void PxCopyRect(TPxBitmap* Source, TPxBitmap* Dest, int sx, int sy, int dx, int dy, int w, int h) {
  if (Source->IsEmpty() || Dest->IsEmpty() || Source->GetPixelFormat() != Dest->GetPixelFormat()) return;
  // Clip against the source, then against the destination.
  if (sx < 0) { dx -= sx; w += sx; sx = 0; }
  if (sy < 0) { dy -= sy; h += sy; sy = 0; }
  if (dx < 0) { sx -= dx; w += dx; dx = 0; }
  if (dy < 0) { sy -= dy; h += dy; dy = 0; }
  w = std::min({w, Source->GetWidth() - sx, Dest->GetWidth() - dx});
  h = std::min({h, Source->GetHeight() - sy, Dest->GetHeight() - dy});
  if (w <= 0 || h <= 0) return;
  const TPxPixelFormat f = Source->GetPixelFormat();
  const int bpp = PxBytesPerPixel(f);
  const std::size_t rowBytes = static_cast<std::size_t>(Source->GetRowLen());
  std::vector<std::uint8_t> buf(rowBytes);
  const bool same = Source == Dest;
  for (int i = 0; i < h; ++i) {
    // Rows go through a buffer: file images map one row at a time, and Source may be Dest.
    const int y = (same && dy > sy) ? h - 1 - i : i;
    std::memcpy(buf.data(), Source->GetScanLine(sy + y), rowBytes);
    std::uint8_t* d = Dest->GetScanLine(dy + y);
    if (f == px1g) {
      if (same && dx > sx) {
        for (int x = w - 1; x >= 0; --x) PxPutRowBit(d, dx + x, PxRowBit(buf.data(), sx + x));
      } else {
        for (int x = 0; x < w; ++x) PxPutRowBit(d, dx + x, PxRowBit(buf.data(), sx + x));
      }
    } else {
      std::memmove(d + static_cast<std::size_t>(dx) * bpp, buf.data() + static_cast<std::size_t>(sx) * bpp,
                   static_cast<std::size_t>(w) * bpp);
    }
  }
  Source->UnMapAllRows();
  Dest->UnMapAllRows();
}

}  // namespace pav
