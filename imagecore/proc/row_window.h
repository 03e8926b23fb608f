#pragma once
// Edge-repeating row windows and small pixel helpers shared by the neighbourhood filters (the row
// bands themselves are in row_bands.h).
#include <cmath>
#include <cstdint>
#include <vector>

#include "imagecore/container/bitmap.h"

namespace pav {

// Round half to even, clamped to 0..255 (NaN gives 0).
inline std::uint8_t PxRoundByte(double v) {
  v = std::nearbyint(v);
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : static_cast<std::uint8_t>(v);
}
// Truncation toward zero, clamped to 0..255 (NaN gives 0).
inline std::uint8_t PxTruncByte(double v) {
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : static_cast<std::uint8_t>(v);
}

// Writes rows y1..y2-1, columns x1..x2-1 of Source (same size and format) into Target.
void PxCopyRectBack(TPxBitmap* Source, TPxBitmap* Target, int x1, int y1, int x2, int y2);

// Clips a rectangle with exclusive right and bottom to the image; false when nothing is left.
bool PxClipRect(TPxBitmap* Bitmap, int& x1, int& y1, int& x2, int& y2);

// Copies of image rows with PadX edge pixels repeated on both sides, so that a kernel can read
// columns -PadX .. Width - 1 + PadX without tests. Rows outside the image repeat the edge rows.
// Holds the last 2 * PadY + 1 rows asked for: enough for a window that moves down one row at a time.
// One window per band; the image must not change while it is read.
class TPxRowWindow {
 public:
  TPxRowWindow(TPxBitmap* Source, int BytesPerPixel, int PadX, int PadY);
  // Row y (clamped into the image); the pointer addresses pixel 0.
  const std::uint8_t* Row(int y);

 private:
  TPxBitmap* fSource;
  int fBpp, fPadX, fWidth, fHeight, fSlots;
  std::int64_t fStride;
  std::vector<std::uint8_t> fData;
  std::vector<int> fRowOf;
};

}  // namespace pav
