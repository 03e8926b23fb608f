#pragma once
// TPxDibbitmap: a device-independent section of 1 or 24 bits (rows bottom-up, 32-bit aligned)
// into which vector pictures are drawn before they become a TPxBitmap (CopyFromTDibBitmap).
// On this platform it is a plain pixel block; the drawing layer paints into Bits().
#include <cstdint>
#include <memory>

#include "imagecore/container/bitmap.h"

namespace pav {

class TPxDibbitmap : public TPxBaseBitmap {
 public:
  // New zeroed pixels; false when a size is 0 or below, the depth is not 1, 8, 24 or 32, or memory is short.
  bool AllocateBits(int BmpWidth, int BmpHeight, int BmpBitCount);
  void FreeBits();

  std::uint8_t* GetScanLine(int Row) override;
  int GetBitCount() override { return fBitCount; }
  int GetHeight() override { return fHeight; }
  int GetWidth() override { return fWidth; }
  TPxPixelFormat GetPixelFormat() override;
  std::int64_t GetRowLen() override { return fRowLen; }
  // Sections carry no palette of their own: every entry reads black and writes are ignored.
  TRGB* GetPaletteBuffer() override { return nullptr; }
  TRGB GetPalette(int) override { return TRGB{0, 0, 0}; }
  void SetPalette(int, TRGB) override {}
  int GetPaletteLength() override { return 0; }
  // px1g gives 1 bit, px24RGB 24 bits; other formats fail.
  bool Allocate(int ImageWidth, int ImageHeight, TPxPixelFormat ImagePixelFormat) override;
  // From another section only.
  void Assign(TPxBaseBitmap* Source) override;
  void CopyPaletteTo(TPxBaseBitmap*) override {}
  std::uint8_t* Bits() { return fBits.get(); }

 private:
  int fWidth = 0, fHeight = 0, fBitCount = 0;
  std::int64_t fRowLen = 0;
  std::unique_ptr<std::uint8_t[]> fBits;
};

}  // namespace pav
