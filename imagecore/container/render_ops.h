#pragma once
// How a drawn source colour combines with the colour already in the destination: used by the
// scaled drawing of TPxBitmap and as the blend operation of every layer.
#include <cstdint>

#include "imagecore/container/pixel_format.h"

namespace pav {

// One byte; the order is fixed (layer files store it).
enum TPxRenderOperation : std::uint8_t {
  pxlNormal, pxlAdd, pxlSub, pxlDiv, pxlMul, pxlOR, pxlAND, pxlXOR, pxlMAX, pxlMIN, pxlAverage,
  pxlScreen, pxlNegation, pxlExclusion, pxlOverlay, pxlHardLight, pxlSoftLight, pxlXFader,
  pxlColorEdge, pxlColorBurn, pxlInverseColorDodge, pxlInverseColorBurn, pxlSoftDodge, pxlSoftBurn,
  pxlReflect, pxlGlow, pxlFreeze, pxlEat, pxlSubtractive, pxlInterpolation, pxlStamp, pxlRed,
  pxlGreen, pxlBlue, pxlHue, pxlSaturation, pxlColor, pxlLuminosity, pxlStereoBW, pxlStereoColor,
  pxlStereoColorDubois, pxlStereoEven, pxlStereoOdd, pxlLuminosity2,
};
constexpr int kPxRenderOperationCount = 44;

// Combines *Src into *Dst in place. Row (the destination row) matters only to the two
// interlaced stereo operations. A value past pxlLuminosity2 leaves *Dst as it is.
void PxApplyRenderOperation(const TRGB* Src, TRGB* Dst, TPxRenderOperation Op, int Row);

}  // namespace pav
