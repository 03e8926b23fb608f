#pragma once
// The pixels of one row: packed 1-bit rows and three-byte pixels, the row and pixel helpers of
// the geometric operations, the edge-repeating row windows of the neighbourhood filters, and rows
// of any pixel format read as colours or grey. Bit 0 of a packed row is the most significant bit
// of byte 0.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/pixel_format.h"

namespace pav {

inline bool PxGetBit(const std::uint8_t* Row, std::int64_t n) { return (Row[n >> 3] & PxBitMask[n & 7]) != 0; }
inline void PxSetBit(std::uint8_t* Row, std::int64_t n, int Value) {
  if (Value != 0)
    Row[n >> 3] |= PxBitMask[n & 7];
  else
    Row[n >> 3] &= static_cast<std::uint8_t>(~PxBitMask[n & 7]);
}

// Copies Count bits from Source (starting at bit SourceBit) to Target (starting at bit TargetBit),
// keeping the target's other bits. Only the first SourceBytes bytes of Source are read; bits past
// them read as 0. Nothing happens for Count < 1 or a negative offset.
void PxCopyBits(std::uint8_t* Target, const std::uint8_t* Source, std::int64_t TargetBit, std::int64_t SourceBit,
                std::int64_t Count, std::int64_t SourceBytes);
// The same, one bit at a time (SourceBytes is not used: the caller guarantees the source bits).
void PxCopyBitsSlow(std::uint8_t* Target, const std::uint8_t* Source, std::int64_t TargetBit, std::int64_t SourceBit,
                    std::int64_t Count, std::int64_t SourceBytes);

// Copies n three-byte pixels exchanging their first and third byte (RGB <-> BGR); Target may
// be Source.
void PxCopySwapRB(std::uint8_t* Target, const std::uint8_t* Source, std::int64_t n);
// The same, each pixel but the first less the one before it, byte by byte modulo 256 (the
// horizontal differences of a TIFF predictor); Target and Source must not overlap.
void PxCopySwapRBDifferences(std::uint8_t* Target, const std::uint8_t* Source, std::int64_t n);
void PxSwapRB(std::uint8_t* Buffer, std::int64_t n);
// Six-byte pixels: exchanges the first and third 16-bit sample.
void PxSwapRB48(std::uint16_t* Buffer, std::int64_t n);
void PxSwapRBTriples(TRGB* Entries, std::int64_t n);
// Bitwise not of every byte.
void PxInvertBytes(std::uint8_t* Buffer, std::int64_t Length);

// Index of the palette entry nearest to Color by |dr| + |dg| + |db|; the first of equals wins;
// 0 for an empty palette.
int PxFindNearestPaletteColor(const TRGB* Palette, int Count, TRGB Color);

// Row and pixel helpers shared by the geometric operations (resampling, rotation, crop).

// Bytes of one pixel; 0 for px1g (eight pixels a byte).
inline int PxBytesPerPixel(TPxPixelFormat f) { return f == px1g ? 0 : PxPixelFormatBitCount[f] / 8; }

// The bytes one pixel of format f has after Fill(Value) (Value read as Fill reads it).
std::vector<std::uint8_t> PxFillPixelBytes(TPxPixelFormat f, double Value);

// The Fill value that paints colour c on an image of b's format: the colour itself for colour
// formats, its grey for grey formats, white or black for px1g (white when red, green and blue are
// all non-zero) and the nearest palette entry for px8p.
double PxBackgroundFillValue(TPxBitmap* b, TColor c);

// Replaces Bitmap's pixels, size, format and palette with Source's, which is left empty; Bitmap's
// alpha channel is replaced by `alpha` (null: none).
void PxTakeImage(TPxBitmap* Bitmap, TPxBitmap* Source, std::unique_ptr<TPxBitmap> alpha);

// A copy of the alpha channel of b, or null when it has none.
std::unique_ptr<TPxBitmap> PxCopyAlpha(TPxBitmap* b);

// Saves the access flags of images and restores them (and unmaps their rows) at scope end.
class TPxAccessScope {
 public:
  TPxAccessScope(TPxBitmap* b, TPxDataAccess a) : fB(b), fSaved(b->GetAccess()) { b->SetAccess(a); }
  ~TPxAccessScope() {
    fB->UnMapAllRows();
    fB->SetAccess(fSaved);
  }
  TPxAccessScope(const TPxAccessScope&) = delete;
  TPxAccessScope& operator=(const TPxAccessScope&) = delete;

 private:
  TPxBitmap* fB;
  TPxDataAccess fSaved;
};

// Edge-repeating row windows and small pixel helpers shared by the neighbourhood filters (the row
// bands themselves are in row_bands.h).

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

// Truncating division of a sum of Count samples (each at most 65535) by Count, as a multiply and
// shift: exact for Count < 4096, where sum * 2^-40 stays below the 1/Count gap to the next whole
// number; a plain division beyond.
struct TPxSumDivider {
  std::uint64_t m = 0;
  std::uint32_t n = 1;
  explicit TPxSumDivider(int Count) : n(static_cast<std::uint32_t>(Count > 0 ? Count : 1)) {
    if (n < 4096) m = (std::uint64_t(1) << 40) / n + 1;
  }
  std::uint64_t operator()(std::uint64_t Sum) const { return m ? (Sum * m) >> 40 : Sum / n; }
};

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

// Rows of any pixel format read as colours, the one place where the per-format decisions of the
// measuring and converting operations live.

// How 16-bit samples become bytes: the high byte, or Trunc(v / 65535 * 255).
enum class TPxWideScale : std::uint8_t { HighByte, Scaled };

// Pixels [0, Width) of one row as TRGB: px1g 0/255, px8p through the palette, greys in all three
// channels, px32f Trunc(v * 255) limited to 0..255, pxCMYK and pxCIELab through the container's
// conversions, px32RGB its first three bytes. Row must be Bitmap's scanline of that row.
void PxRowToRGB(TPxBitmap* Bitmap, const std::uint8_t* Row, TRGB* Out, TPxWideScale Wide = TPxWideScale::HighByte);

struct TPxGrayWeights;
// Grey levels of one row: px8g the value, px16g the high byte, px32f Trunc(v * 255) limited to
// 0..255, px1g 0/255, the others the weighted grey of their colour. Work holds Width TRGB.
void PxRowToGray(TPxBitmap* Bitmap, const std::uint8_t* Row, std::uint8_t* Out, TRGB* Work, const TPxGrayWeights& W);

}  // namespace pav
