#include "imagecore/proc/exif_orientation.h"

#include "imagecore/proc/rotate.h"

namespace pav {

void PxApplyEXIFOrientation(TPxBitmap* Bitmap, int Orientation) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  // Quarter turns are exact moves of pixels, so every pixel format (and the alpha channel) keeps
  // its values; PxQuarterTurn counts turns counter-clockwise.
  switch (Orientation) {
    case 2: PxFlipBitmap(Bitmap, fdHorizontal); break;
    case 3: PxQuarterTurn(Bitmap, 2); break;
    case 4: PxFlipBitmap(Bitmap, fdVertical); break;
    case 5:  // transpose
      PxFlipBitmap(Bitmap, fdHorizontal);
      PxQuarterTurn(Bitmap, 1);
      break;
    case 6: PxQuarterTurn(Bitmap, 3); break;
    case 7:  // transverse
      PxFlipBitmap(Bitmap, fdHorizontal);
      PxQuarterTurn(Bitmap, 3);
      break;
    case 8: PxQuarterTurn(Bitmap, 1); break;
    default: break;
  }
}

}  // namespace pav
