#include "imagecore/codecs/common/codec_convert.h"

#include "imagecore/proc/color_depth.h"

namespace pav {

std::unique_ptr<TPxBitmap> PxCodecTo1Bit(TPxBitmap& Source, TRGB* Dark, TRGB* Light) {
  TRGB c1{0, 0, 0}, c2{255, 255, 255};
  auto out = PxBitmapTo1BitIfTwoColors(&Source, c1, c2);
  if (!out) {
    c1 = TRGB{0, 0, 0}, c2 = TRGB{255, 255, 255};
    out = TPxBitmap::CreateSized(Source.GetWidth(), Source.GetHeight(), px1g);
    if (!out || out->IsEmpty()) return nullptr;
    out->CopyAndConvertFormat(&Source);
  }
  if (Dark) *Dark = c1;
  if (Light) *Light = c2;
  return out;
}

}  // namespace pav
