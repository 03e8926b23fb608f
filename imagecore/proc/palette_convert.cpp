// Colour images to px8p through the quantiser: installed into the container's pixel format
// conversion at start-up.
#include <algorithm>

#include "imagecore/container/convert_internal.h"
#include "imagecore/container/row_work.h"
#include "imagecore/proc/quantizer.h"

namespace pav {

namespace {

void convertToPalette(TPxBitmap* Source, TPxBitmap* Dest) {
  // The quantiser reads 24-bit colour: other formats go through a copy, never the source itself.
  TPxBitmap copy;
  TPxBitmap* src = Source;
  if (Source->GetPixelFormat() != px24RGB) {
    copy.SetMinFileSize(Source->GetMinFileSize());
    if (!copy.Allocate(Source->GetWidth(), Source->GetHeight(), px24RGB)) return;
    copy.CopyAndConvertFormat(Source);
    src = &copy;
  }
  TRGB pal[kPxPaletteEntries] = {};
  const TPxQuantizer q(src, pal, std::clamp(Dest->GetPaletteUsed(), 1, kPxPaletteEntries));
  std::copy_n(pal, std::min(Dest->GetPaletteLength(), kPxPaletteEntries), Dest->GetPaletteBuffer());
  const int w = src->GetWidth();
  PxForRowBands(src->GetHeight(), w, PxRowsShareable({src, Dest}), [&](int y0, int count) {
    for (int y = y0; y < y0 + count; ++y) {
      const auto* s = reinterpret_cast<const TRGB*>(src->GetScanLine(y));
      std::uint8_t* d = Dest->GetScanLine(y);
      for (int x = 0; x < w; ++x) d[x] = static_cast<std::uint8_t>(q.GetRGBIndex(s[x]));
    }
  });
}

}  // namespace

}  // namespace pav

// Referenced from the link line (pav_proc's link options), so the quantiser is always installed.
extern "C" const bool pav_proc_hooks = (pav::PxSetPaletteBuilder(&pav::convertToPalette), true);
