/*
 * Makes 24-bit copies of bitmaps and resizes bitmaps in place. The nearest-pixel path builds the
 * new pixels and alpha in separate bitmaps and only then puts them into the caller's, so a false
 * result leaves that bitmap unchanged. The filtered path works on the caller's bitmap directly and
 * may have altered it before it returns false.
 */
#include "imagecore/io/pixel_copy.h"

#include <cstring>
#include <vector>

#include "imagecore/proc/resample.h"

namespace pav {

std::unique_ptr<TPxBitmap> PxCopyAs24Bit(TPxBitmap& Source) {
  const int w = Source.GetWidth(), h = Source.GetHeight();
  auto out = TPxBitmap::CreateSized(w, h, px24RGB);
  if (!out || out->IsEmpty()) return nullptr;
  for (int y = 0; y < h; ++y) {
    auto* d = reinterpret_cast<TRGB*>(out->GetScanLine(y));
    for (int x = 0; x < w; ++x) d[x] = Source.GetPixels(x, y);
  }
  if (Source.GetHasAlphaChannel()) out->SetAlphaChannel(TPxBitmap::CreateCopy(Source.GetAlphaChannel()));
  return out;
}

namespace {
std::unique_ptr<TPxBitmap> stretch(TPxBitmap& src, int w, int h) {
  auto out = TPxBitmap::CreateSized(w, h, src.GetPixelFormat());
  if (!out || out->IsEmpty()) return nullptr;
  if (src.GetPixelFormat() == px8p)
    for (int i = 0; i < src.GetPaletteLength(); ++i) out->SetPalette(i, src.GetPalette(i));
  const int sw = src.GetWidth(), sh = src.GetHeight();
  const int bits = src.GetBitCount();
  std::vector<int> xs(w);
  // Rounds down: widening 2 pixels to 4 reads columns 0, 0, 1, 1. The product is 64-bit so that
  // large sizes do not overflow.
  for (int x = 0; x < w; ++x) xs[x] = static_cast<int>(static_cast<std::int64_t>(x) * sw / w);
  for (int y = 0; y < h; ++y) {
    const auto* s = src.GetScanLine(static_cast<int>(static_cast<std::int64_t>(y) * sh / h));
    std::vector<std::uint8_t> row(s, s + src.GetRowLen());
    auto* d = out->GetScanLine(y);
    if (bits == 1) {
      // Bits are only ever set below, so the row must start at zero.
      std::memset(d, 0, out->GetRowLen());
      for (int x = 0; x < w; ++x)
        if (row[xs[x] >> 3] & PxBitMask[xs[x] & 7]) d[x >> 3] |= PxBitMask[x & 7];
    } else {
      const int bpp = bits / 8;
      for (int x = 0; x < w; ++x) std::memcpy(d + x * bpp, row.data() + xs[x] * bpp, bpp);
    }
  }
  return out;
}
}  // namespace

bool PxStretchNearest(TPxBitmap& Bitmap, int Width, int Height) {
  if (Bitmap.IsEmpty() || Width < 1 || Height < 1) return false;
  auto pixels = stretch(Bitmap, Width, Height);
  if (!pixels) return false;
  std::unique_ptr<TPxBitmap> alpha;
  // Alpha is stretched while Bitmap still holds the old one, and attached after the switch.
  if (Bitmap.GetHasAlphaChannel()) alpha = stretch(*Bitmap.GetAlphaChannel(), Width, Height);
  pixels->SwitchTo(&Bitmap);
  if (alpha) Bitmap.SetAlphaChannel(std::move(alpha));
  return true;
}

bool PxResampleKeepFormat(TPxBitmap& Bitmap, int Width, int Height) {
  if (Bitmap.IsEmpty() || Width < 1 || Height < 1) return false;
  const TPxPixelFormat format = Bitmap.GetPixelFormat();
  if (!PxResampleInPlace(&Bitmap, PxDefaultResampleFilter(), Width, Height)) return false;
  if (Bitmap.GetPixelFormat() != format) Bitmap.ChangePixelFormat(format);
  // Checks the outcome itself, as the conversion above reports nothing here.
  return !Bitmap.IsEmpty() && Bitmap.GetPixelFormat() == format;
}

}  // namespace pav
