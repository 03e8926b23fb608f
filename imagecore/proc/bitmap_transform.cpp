// The container's shortcuts into resampling and rotation.
#include "imagecore/container/bitmap.h"
#include "imagecore/proc/resample.h"
#include "imagecore/proc/rotate.h"

namespace pav {

void TPxBitmap::Resample(int NewWidth, int NewHeight, TResampleFilter FilterType, bool bMaintainAspectRatio) {
  // An unchanged size returns before any aspect-ratio correction; a false result from
  // PxCalcResampleSize also leaves the image as it is.
  if (IsEmpty() || (NewWidth == GetWidth() && NewHeight == GetHeight())) return;
  if (!PxCalcResampleSize(NewWidth, NewHeight, GetWidth(), GetHeight(), bMaintainAspectRatio)) return;
  PxResampleInPlace(this, FilterType, NewWidth, NewHeight);
}

void TPxBitmap::RotateEx(double Angle, bool AntiAlias, TPxAntialiasMode AntialiasMode, TColor BackgroundColor,
                         const TPxProgressEvent& OnProgress, void* Sender) {
  PxRotateEx(this, Angle, AntiAlias, AntialiasMode, BackgroundColor, OnProgress, Sender);
}

void TPxBitmap::Rotate(double Angle, TColor BackgroundColor) {
  // AntiAlias is passed as false, so a plain rotation takes the same PxRotateEx path as RotateEx.
  RotateEx(Angle, false, pxrFast, BackgroundColor);
}

void TPxBitmap::Flip(TFlipDir Dir) {
  // The empty check is made here; RotateEx hands its image on without one.
  if (!IsEmpty()) PxFlipBitmap(this, Dir);
}

}  // namespace pav
