#pragma once
// TPxMask: how much of each pixel is selected, 1 bit (selected or not) or 8 bits (0 .. 255) per
// pixel, with the bounding box of the selected pixels and a flag for "everything at full strength".
// Rows are bottom-up with 32-bit alignment; the bits appear zeroed at the first pixel access.
#include <cstdint>
#include <climits>
#include <memory>

namespace pav {

class TPxBitmap;

class TPxMask {
 public:
  TPxMask() = default;
  TPxMask(const TPxMask&) = delete;
  TPxMask& operator=(const TPxMask&) = delete;

  // New size and depth (1 or 8); no bits yet, box empty, not full.
  void AllocateBits(int width, int height, int bitsperpixel);
  // Frees the bits; size, depth and row length become 0 (box and Full stay).
  void FreeBits();
  std::uint8_t* GetScanLine(int Row);

  // Ignored outside the mask. A non-zero Alpha widens the box; a value below full strength
  // clears Full. 1-bit masks set the bit for any non-zero Alpha.
  void SetPixel(int x, int y, int Alpha);
  // 0 outside; the byte of an 8-bit mask; in a 1-bit mask the bit in place (128 >> x mod 8) or 0.
  int GetPixel(int x, int y);
  bool IsPointInside(int x, int y);
  // Every byte (row padding included) becomes the low byte of Alpha; Full exactly when 255.
  void Fill(int Alpha);
  bool IsEmpty() const { return fX1 == INT_MAX; }
  void SyncRect();
  void SyncFull();
  // Intersects with a px8g / px8p alpha image placed at (ox, oy).
  void CombineWithAlpha(TPxBitmap* SourceAlpha, int ox, int oy, bool SynchronizeBoundingRect);
  // Copies (1-bit) or blends (8-bit) the selected pixels of Source into Dest. dstonlymask /
  // srconlymask: that image holds only the box area.
  void CopyPxBitmap(TPxBitmap* Dest, TPxBitmap* Source, bool dstonlymask, bool srconlymask, bool UseAlphaChannel);
  void CopyPxBitmapAlpha(TPxBitmap* Dest, TPxBitmap* Source, bool dstonlymask, bool srconlymask);

  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  int BitsPerPixel() const { return fBitsperpixel; }
  std::int64_t Rowlen() const { return fRowlen; }
  int X1() const { return fX1; }
  int Y1() const { return fY1; }
  int X2() const { return fX2; }
  int Y2() const { return fY2; }
  bool Full() const { return fFull; }
  void SetFull(bool v) { fFull = v; }
  // The bits, allocated on demand; null for a mask without size.
  std::uint8_t* Bits();
  bool HasBits() const { return fBits != nullptr; }

 private:
  void EmptyBox();
  void Widen(int x, int y);
  bool Ensure();

  int fWidth = 0, fHeight = 0, fBitsperpixel = 0;
  std::int64_t fRowlen = 0;
  std::unique_ptr<std::uint8_t[]> fBits;
  int fX1 = INT_MAX, fY1 = INT_MAX, fX2 = 0, fY2 = 0;
  bool fFull = false;
};

}  // namespace pav
