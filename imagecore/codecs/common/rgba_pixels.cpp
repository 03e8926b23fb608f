/*
 * Moves pixels between the container, which stores colour blue first and alpha in a bitmap of its
 * own, and packed red-first RGB or RGBA buffers. On the way out PxRowToBGR levels the pixel
 * formats row by row. On the way in the size gate runs before the bitmap is allocated.
 */
#include "imagecore/codecs/common/rgba_pixels.h"

#include "imagecore/codecs/common/codec_rows.h"
#include "imagecore/io/codec.h"

namespace pav {

bool PxCheckDecodeSize(std::int64_t Width, std::int64_t Height, std::string* Reason) {
  if (!PxCheckImageSize(Width, Height, 32, Reason)) return false;
  // The limit itself still passes: 16384 x 16384 is exactly 2^28 pixels, one more column is
  // refused.
  if (Width * Height > kPxMaxDecodePixels) {
    if (Reason)
      *Reason = "image size " + std::to_string(Width) + " x " + std::to_string(Height) + " is larger than the decoder allows";
    return false;
  }
  return true;
}

TPxRGBAPixels PxBitmapToRGBA(TPxBitmap& Bitmap, bool WithAlpha) {
  TPxRGBAPixels out;
  out.Width = Bitmap.GetWidth();
  out.Height = Bitmap.GetHeight();
  TPxBitmap* alpha = WithAlpha && Bitmap.GetHasAlphaChannel() ? Bitmap.GetAlphaChannel() : nullptr;
  if (alpha && alpha->IsEmpty()) alpha = nullptr;
  // An alpha channel that is opaque everywhere carries nothing.
  if (alpha) {
    // SyncFull goes first because GetFull is what decides here whether the channel is dropped.
    alpha->SyncFull();
    if (alpha->GetFull()) alpha = nullptr;
  }
  out.Channels = alpha ? 4 : 3;
  out.Data.resize(out.Stride() * std::size_t(out.Height));
  std::vector<std::uint8_t> bgr(std::size_t(out.Width) * 3);
  for (int y = 0; y < out.Height; ++y) {
    PxRowToBGR(Bitmap, y, bgr.data());
    std::uint8_t* d = out.Data.data() + out.Stride() * std::size_t(y);
    const std::uint8_t* a = alpha ? alpha->GetScanLine(y) : nullptr;
    // a is null exactly when Channels is 3, so d[3] stays inside the pixel.
    for (int x = 0; x < out.Width; ++x, d += out.Channels) {
      d[0] = bgr[3 * x + 2], d[1] = bgr[3 * x + 1], d[2] = bgr[3 * x];
      if (a) d[3] = a[x];
    }
  }
  return out;
}

std::unique_ptr<TPxBitmap> PxBitmapFromRGBA(const std::uint8_t* Data, int Width, int Height, std::size_t Stride,
                                            int Channels, bool Alpha, std::string* Reason) {
  if (!PxCheckDecodeSize(Width, Height, Reason)) return nullptr;
  auto bmp = std::make_unique<TPxBitmap>();
  if (!bmp->Allocate(Width, Height, px24RGB)) {
    if (Reason) *Reason = "not enough memory for the image";
    return nullptr;
  }
  // With four channels and Alpha false the fourth byte is stepped over and no channel is made.
  TPxBitmap* alpha = nullptr;
  if (Channels == 4 && Alpha) {
    alpha = bmp->GetAlphaChannel();
    if (alpha->IsEmpty()) {
      if (Reason) *Reason = "not enough memory for the alpha channel";
      return nullptr;
    }
  }
  // Stays true without an alpha channel; one alpha byte below 255 clears it for the whole image.
  bool full = true;
  for (int y = 0; y < Height; ++y) {
    const std::uint8_t* s = Data + Stride * std::size_t(y);
    std::uint8_t* d = bmp->GetScanLine(y);
    std::uint8_t* a = alpha ? alpha->GetScanLine(y) : nullptr;
    for (int x = 0; x < Width; ++x, s += Channels, d += 3) {
      d[0] = s[2], d[1] = s[1], d[2] = s[0];
      if (a) {
        a[x] = s[3];
        full = full && s[3] == 255;
      }
    }
  }
  // Both flags: the writers ask the channel whether it is all opaque.
  bmp->SetFull(full);
  if (alpha) alpha->SetFull(full);
  return bmp;
}

}  // namespace pav
