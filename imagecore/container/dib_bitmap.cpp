/*
 * Holds a drawing section as one zeroed heap block; the sizes, depth and row length are set
 * together with the block and cleared with it.
 */
#include "imagecore/container/dib_bitmap.h"

#include <cstring>
#include <new>

#include "imagecore/container/numbers.h"

namespace pav {

bool TPxDibbitmap::AllocateBits(int BmpWidth, int BmpHeight, int BmpBitCount) {
  if (BmpWidth <= 0 || BmpHeight <= 0) return false;
  if (BmpBitCount != 1 && BmpBitCount != 8 && BmpBitCount != 24 && BmpBitCount != 32) return false;
  FreeBits();
  // Rows are padded to 32 bits: 10 pixels of 24 bits take 30 bytes and occupy 32.
  const std::int64_t rowLen = PxBitmapRowLen(BmpWidth, BmpBitCount, 32);
  // The old block is already gone, so a failed allocation returns false and leaves an empty
  // section.
  fBits.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(rowLen * BmpHeight)]());
  if (!fBits) return false;
  fWidth = BmpWidth;
  fHeight = BmpHeight;
  fBitCount = BmpBitCount;
  fRowLen = rowLen;
  return true;
}

void TPxDibbitmap::FreeBits() {
  fBits.reset();
  fWidth = fHeight = fBitCount = 0;
  fRowLen = 0;
}

std::uint8_t* TPxDibbitmap::GetScanLine(int Row) {
  // With fHeight = 100, row 0 lies at stored row 99.
  return fBits.get() + static_cast<std::int64_t>(fHeight - Row - 1) * fRowLen;
}

TPxPixelFormat TPxDibbitmap::GetPixelFormat() {
  if (fBitCount == 1) return px1g;
  if (fBitCount == 24) return px24RGB;
  // Depths 8 and 32 can be allocated but have no pixel format here.
  return pxnull;
}

bool TPxDibbitmap::Allocate(int ImageWidth, int ImageHeight, TPxPixelFormat ImagePixelFormat) {
  if (ImagePixelFormat == px1g) return AllocateBits(ImageWidth, ImageHeight, 1);
  if (ImagePixelFormat == px24RGB) return AllocateBits(ImageWidth, ImageHeight, 24);
  return false;
}

void TPxDibbitmap::Assign(TPxBaseBitmap* Source) {
  auto* s = dynamic_cast<TPxDibbitmap*>(Source);
  if (!s || s == this || !s->fBits) return;
  // Equal width and depth give equal row lengths, so the block can be copied whole.
  if (AllocateBits(s->fWidth, s->fHeight, s->fBitCount))
    std::memcpy(fBits.get(), s->fBits.get(), static_cast<std::size_t>(fRowLen * fHeight));
}

}  // namespace pav
