/*
 * Allocates and describes the pixel buffer of a system bitmap. SetSize fixes the row length and
 * palette count that the other methods rely on, so it has to succeed before rows or the header are
 * used.
 */
#include "imagecore/container/sys_bitmap.h"

#include <new>

#include "imagecore/container/memory.h"
#include "imagecore/container/numbers.h"

namespace pav {

bool TPxSysBitmap::SetSize(int Width, int Height, int BitCount) {
  if (Width <= 0 || Height <= 0 || (BitCount != 1 && BitCount != 8 && BitCount != 24 && BitCount != 32)) return false;
  const std::int64_t rowLen = PxBitmapRowLen(Width, BitCount, 32);
  std::int64_t size;
  if (!PxCheckedMul(rowLen, Height, size)) return false;
  // The trailing () zeroes the pixels, and nothrow turns a failed allocation into a false return.
  // Members change only after this succeeds, so a refused call keeps the old bitmap.
  std::unique_ptr<std::uint8_t[]> bits(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]());
  if (!bits) return false;
  fBits = std::move(bits);
  fWidth = Width;
  fHeight = Height;
  fBitCount = BitCount;
  fRowLen = rowLen;
  PaletteCount = BitCount == 1 ? 2 : (BitCount == 8 ? 256 : 0);
  if (BitCount == 1) {
    Palette[0] = TRGBA{0, 0, 0, 0};
    Palette[1] = TRGBA{255, 255, 255, 0};
  }
  return true;
}

void TPxSysBitmap::SetGrayPalette() {
  PaletteCount = 256;
  for (int i = 0; i < 256; ++i) Palette[i] = TRGBA{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
}

bool TPxSysBitmap::IsGrayPalette() const {
  // Just the entries in use are compared: a count of 0 passes, while the 1-bit black and white
  // palette fails at entry 1, where 255 is not 1.
  for (int i = 0; i < PaletteCount; ++i)
    if (Palette[i].r != i || Palette[i].g != i || Palette[i].b != i) return false;
  return true;
}

TPxBitmapInfoHeader TPxSysBitmap::InfoHeader() const {
  TPxBitmapInfoHeader h;
  h.biWidth = fWidth;
  h.biHeight = -fHeight;
  h.biBitCount = static_cast<std::uint16_t>(fBitCount);
  h.biSizeImage = static_cast<std::uint32_t>(fRowLen * fHeight);
  h.biClrUsed = fBitCount <= 8 ? static_cast<std::uint32_t>(PaletteCount) : 0;
  return h;
}

}  // namespace pav
