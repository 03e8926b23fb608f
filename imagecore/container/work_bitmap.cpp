/*
 * Owns one block of pixel rows and reuses it while the requested geometry stays the same.
 */
#include "imagecore/container/work_bitmap.h"

#include "imagecore/container/memory.h"
#include "imagecore/container/numbers.h"

namespace pav {

TPxWorkBitmap::TPxWorkBitmap(int BmpWidth, int BmpHeight, int BmpBitCount) {
  Allocate(BmpWidth, BmpHeight, BmpBitCount);
}

TPxWorkBitmap::~TPxWorkBitmap() { PxAutoFree(Bits); }

bool TPxWorkBitmap::Allocate(int BmpWidth, int BmpHeight, int BmpBitCount) {
  if (Bits && BmpWidth == Width && BmpHeight == Height && BmpBitCount == BitCount) return true;
  PxAutoFree(Bits);
  // Cleared before any check, so a failed call leaves zero dimensions. The constructor drops the
  // result, so a zero Width is how its caller learns of the failure.
  Width = Height = BitCount = 0;
  RowLen = 0;
  if (BmpWidth <= 0 || BmpHeight <= 0 || BmpBitCount <= 0) return false;
  const std::int64_t rowLen = PxBitmapRowLen(BmpWidth, BmpBitCount, 32);
  std::int64_t size;
  if (!PxCheckedMul(rowLen, BmpHeight, size)) return false;
  Bits = PxAutoAlloc(size);
  if (!Bits) return false;
  Width = BmpWidth;
  Height = BmpHeight;
  BitCount = BmpBitCount;
  RowLen = rowLen;
  return true;
}

}  // namespace pav
