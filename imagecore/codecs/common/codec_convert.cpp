/*
 * Reduces bitmaps to few-colour layouts: one bit per pixel with the two colours handed back beside
 * it, or one quantiser index per byte. The 1-bit route tries an exact two-colour match first, then
 * the quantiser when the caller allows it, then plain format conversion. Its bits and colours can
 * then be passed on to build a page with a two-entry palette. Results are new bitmaps owned by the
 * caller, and null reports failure.
 */
#include "imagecore/codecs/common/codec_convert.h"

#include <cstring>

#include "imagecore/proc/color_depth.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/quantizer.h"

namespace pav {

namespace {

// Source reduced to its two main colours (one, when it holds only one): bit 0 the darker, 1 the
// lighter. Null without memory.
std::unique_ptr<TPxBitmap> two_main_colours(TPxBitmap& Source, TRGB& Dark, TRGB& Light) {
  std::unique_ptr<TPxBitmap> rgb;
  TPxBitmap* from = &Source;
  if (Source.GetPixelFormat() != px24RGB) {
    rgb = TPxBitmap::CreateSized(Source.GetWidth(), Source.GetHeight(), px24RGB);
    if (!rgb || rgb->IsEmpty()) return nullptr;
    rgb->CopyAndConvertFormat(&Source);
    from = rgb.get();
  }
  TRGB pal[2] = {};
  TPxQuantizer q(from, pal, 2);
  // With a single colour both entries are equal, so the >= below picks index 1 as the light one.
  // Pixels of index 0 then get clear bits, and Dark and Light come out the same.
  if (q.GetColorCount() < 2) pal[1] = pal[0];
  const TPxGrayWeights gw = TPxGrayWeights::Current();
  const int light = gw.Gray(pal[1]) >= gw.Gray(pal[0]) ? 1 : 0;
  auto out = TPxBitmap::CreateSized(Source.GetWidth(), Source.GetHeight(), px1g);
  if (!out || out->IsEmpty()) return nullptr;
  for (int y = 0; y < from->GetHeight(); ++y) {
    const auto* s = reinterpret_cast<const TRGB*>(from->GetScanLine(y));
    std::uint8_t* d = out->GetScanLine(y);
    // The pixel loop only ever sets bits, so the row has to start at zero.
    std::memset(d, 0, static_cast<std::size_t>(out->GetRowLen()));
    for (int x = 0; x < from->GetWidth(); ++x)
      if (q.GetRGBIndex(s[x]) == light) d[x >> 3] |= PxBitMask[x & 7];
  }
  Dark = pal[1 - light];
  Light = pal[light];
  return out;
}

}  // namespace

std::unique_ptr<TPxBitmap> PxCodecTo1Bit(TPxBitmap& Source, TRGB* Dark, TRGB* Light, bool MainColours) {
  TRGB c1{0, 0, 0}, c2{255, 255, 255};
  auto out = PxBitmapTo1BitIfTwoColors(&Source, c1, c2);
  if (!out && MainColours && !Source.IsGrayScale()) {
    out = two_main_colours(Source, c1, c2);
    // A failure here ends the call without trying the format conversion, and the caller's Dark and
    // Light stay unwritten.
    if (!out) return nullptr;
  }
  if (!out) {
    // The exact match was handed c1 and c2, so both are set again to agree with the black and
    // white of the conversion.
    c1 = TRGB{0, 0, 0}, c2 = TRGB{255, 255, 255};
    out = TPxBitmap::CreateSized(Source.GetWidth(), Source.GetHeight(), px1g);
    if (!out || out->IsEmpty()) return nullptr;
    out->CopyAndConvertFormat(&Source);
  }
  if (Dark) *Dark = c1;
  if (Light) *Light = c2;
  return out;
}

std::unique_ptr<TPxBitmap> PxCodecTwoColourPage(TPxBitmap& Bits, TRGB Dark, TRGB Light) {
  if (Bits.GetPixelFormat() != px1g) return nullptr;
  auto pal = TPxBitmap::CreateSized(Bits.GetWidth(), Bits.GetHeight(), px8p);
  if (!pal || pal->IsEmpty()) return nullptr;
  pal->SetPalette(0, Dark);
  pal->SetPalette(1, Light);
  for (int y = 0; y < Bits.GetHeight(); ++y) {
    const std::uint8_t* s = Bits.GetScanLine(y);
    std::uint8_t* d = pal->GetScanLine(y);
    for (int x = 0; x < Bits.GetWidth(); ++x) d[x] = (s[x >> 3] & PxBitMask[x & 7]) ? 1 : 0;
  }
  return pal;
}

std::unique_ptr<TPxBitmap> PxCodecToPalette(TPxBitmap& Source, int Bits, bool GreyAsLevels) {
  if (Source.GetPixelFormat() != px24RGB || Bits < 1 || Bits > 8) return nullptr;
  const int n = 1 << Bits;
  TRGB pal[256];
  TPxQuantizer q(&Source, pal, n);
  // As levels, a pixel holds the quantiser's index and not an 8-bit grey: with Bits = 4 the values
  // run from 0 to 15.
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
