#include "imagecore/codecs/common/codec_convert.h"

#include "imagecore/proc/color_depth.h"
#include "imagecore/proc/quantizer.h"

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

std::unique_ptr<TPxBitmap> PxCodecToPalette(TPxBitmap& Source, int Bits, bool GreyAsLevels) {
  if (Source.GetPixelFormat() != px24RGB || Bits < 1 || Bits > 8) return nullptr;
  const int n = 1 << Bits;
  TRGB pal[256];
  TPxQuantizer q(&Source, pal, n);
  const bool levels = GreyAsLevels && q.GetGrayScale();
  auto out = TPxBitmap::CreateSized(Source.GetWidth(), Source.GetHeight(), levels ? px8g : px8p);
  if (!out || out->IsEmpty()) return nullptr;
  if (!levels)
    for (int i = 0; i < n; ++i) out->SetPalette(i, i < q.GetColorCount() ? pal[i] : TRGB{0, 0, 0});
  for (int y = 0; y < Source.GetHeight(); ++y) {
    const auto* s = reinterpret_cast<const TRGB*>(Source.GetScanLine(y));
    std::uint8_t* d = out->GetScanLine(y);
    for (int x = 0; x < Source.GetWidth(); ++x) d[x] = static_cast<std::uint8_t>(q.GetRGBIndex(s[x]));
  }
  return out;
}

}  // namespace pav
