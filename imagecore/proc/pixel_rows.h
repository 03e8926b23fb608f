#pragma once
// Row and pixel helpers shared by the geometric operations (resampling, rotation, crop).
#include <cstdint>
#include <memory>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/proc/bit_rows.h"

namespace pav {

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

}  // namespace pav
