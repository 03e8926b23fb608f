#pragma once
// The "system bitmap" of the pxTBitmap location: our own pixel buffer with the DIB row layout
// (BITMAPINFOHEADER, rows padded to 4 bytes, 1/8/24/32 bits, a 256-entry RGBQUAD colour table).
// Rows are stored top-down (a DIB with negative height), so a Cairo surface can lie over them.
#include <cstdint>
#include <memory>

#include "imagecore/container/pixel_format.h"

namespace pav {

#pragma pack(push, 1)
struct TPxBitmapInfoHeader {
  std::uint32_t biSize = 40;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;  // negative: rows top-down
  std::uint16_t biPlanes = 1;
  std::uint16_t biBitCount = 0;
  std::uint32_t biCompression = 0;  // BI_RGB
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};
#pragma pack(pop)
static_assert(sizeof(TPxBitmapInfoHeader) == 40);

class TPxSysBitmap {
 public:
  // New zeroed pixels of that size and depth (1, 8, 24 or 32 bits); false when refused or out of memory.
  bool SetSize(int Width, int Height, int BitCount);
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  int BitCount() const { return fBitCount; }
  std::int64_t RowLen() const { return fRowLen; }
  std::uint8_t* ScanLine(int Row) { return fBits.get() + static_cast<std::int64_t>(Row) * fRowLen; }
  std::uint8_t* Bits() { return fBits.get(); }
  // Colour table (b, g, r, 0) for 1- and 8-bit bitmaps; PaletteCount entries are in use.
  TRGBA Palette[256] = {};
  int PaletteCount = 0;
  void SetGrayPalette();
  bool IsGrayPalette() const;
  TPxBitmapInfoHeader InfoHeader() const;

 private:
  std::unique_ptr<std::uint8_t[]> fBits;
  int fWidth = 0, fHeight = 0, fBitCount = 0;
  std::int64_t fRowLen = 0;
};

}  // namespace pav
