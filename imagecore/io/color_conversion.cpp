/*
 * Converts one row of pixels between colour layouts. PxConvertColorRow first offers the row to
 * ManagedRow, which uses the ICC profiles if they are enabled and suitable, and otherwise falls
 * back to a built-in formula for the pair of layouts. The built-in paths either produce
 * blue-green-red or start from it; other pairs are refused. Both CMYK input layouts end in
 * CMYKToRGBRow, which expects complemented inks.
 */
#include "imagecore/io/color_conversion.h"

#include <cstring>

#include "imagecore/container/core_settings.h"

namespace pav {

void CMYKToRGBRow(const std::uint8_t* CMYK, std::uint8_t* RGB, int Count, const std::int32_t* Weights) {
  // A hook replaces the plain formula, so with one set each pixel goes through CMYKToRGB instead
  // of the shortcut below.
  const bool hooked = PxCoreSettings().CMYKToRGBHook != nullptr;
  for (int i = 0; i < Count; ++i, CMYK += 4, RGB += 3) {
    std::uint8_t b, g, r;
    if (hooked) {
      const TRGB c = CMYKToRGB(PxCreateCMYK(CMYK[0], CMYK[1], CMYK[2], CMYK[3]));
      b = c.b, g = c.g, r = c.r;
    } else {
      // The values are complemented, so 255 means no ink and a plain product gives the light left:
      // cyan 200 with black 128 gives red 200 * 128 / 255 = 100.
      const unsigned k = CMYK[3];
      r = static_cast<std::uint8_t>(CMYK[0] * k / 255);
      g = static_cast<std::uint8_t>(CMYK[1] * k / 255);
      b = static_cast<std::uint8_t>(CMYK[2] * k / 255);
    }
    if (!Weights) {
      RGB[0] = b, RGB[1] = g, RGB[2] = r;
    } else {
      const std::uint8_t nv[3] = {b, g, r};
      for (int c = 0; c < 3; ++c) {
        const std::int64_t d = (std::int64_t(nv[c]) - RGB[c]) * Weights[c];
        // Rounds down for both signs. At half weight (131072), 100 towards 101 stays 100, while
        // 101 towards 100 becomes 100. Weights within 0..2^18 keep the result between the old and
        // new values, so the cast cannot wrap.
        RGB[c] = static_cast<std::uint8_t>(RGB[c] + (d >= 0 ? d >> 18 : -((-d + (1 << 18) - 1) >> 18)));
      }
    }
  }
}

bool LoadBuiltInCMYKProfile() { return false; }

namespace {

// False sends the caller on to the built-in conversion; it is not an error in itself.
bool ManagedRow(const void* in, TPxColorSpace inSpace, void* out, TPxColorSpace outSpace, int width,
                const TPxColorProfiles* p) {
  if (!p || !p->EnableCMS) return false;
  // The file's profile wins when it is valid. It is also picked when there is no default, and the
  // next line then rejects it if it is null or invalid.
  TPxICC* input = (!p->Default || (p->Input && p->Input->IsValid())) ? p->Input : p->Default;
  if (!input || !input->IsValid() || input->IsApplied()) return false;
  if (!p->Output || !p->Output->IsValid() || !input->CheckTransform(inSpace)) return false;
  return input->Transform(p->Output, inSpace, outSpace, pxIntentPerceptual, 0, in, out, width);
}

}  // namespace

bool PxConvertColorRow(const void* InputScanline, TPxColorSpace InputColorSpace, void* OutputScanline,
                       TPxColorSpace OutputColorSpace, int Width, const TPxColorProfiles* Profiles) {
  if (Width <= 0) return true;
  if (ManagedRow(InputScanline, InputColorSpace, OutputScanline, OutputColorSpace, Width, Profiles)) return true;
  const auto* in = static_cast<const std::uint8_t*>(InputScanline);
  auto* out = static_cast<std::uint8_t*>(OutputScanline);
  const std::size_t w = static_cast<std::size_t>(Width);
  // Only blue-green-red can be turned into another layout here, so a pair such as CMYK to Lab
  // needs the profiles.
  if (OutputColorSpace != pxcmsBGR) {
    if (InputColorSpace != pxcmsBGR) return false;
    const TRGB* px = reinterpret_cast<const TRGB*>(in);
    switch (OutputColorSpace) {
      case pxcmsCMYK:
        for (std::size_t i = 0; i < w; ++i) {
          const TCMYK c = PxUnpackCMYK(RGBToCMYK(PxPackRGB(px[i])));
          std::memcpy(out + 4 * i, &c, 4);
        }
        return true;
      case pxcmsCIELab:
        for (std::size_t i = 0; i < w; ++i) {
          const TCIELab c = PxRGBToCIELab(px[i]);
          std::memcpy(out + 3 * i, &c, 3);
        }
        return true;
      case pxcmsGray8: {
        const auto& s = PxCoreSettings();
        for (std::size_t i = 0; i < w; ++i)
          out[i] = static_cast<std::uint8_t>(
              (px[i].r * s.RedToGrayCoef + px[i].g * s.GreenToGrayCoef + px[i].b * s.BlueToGrayCoef) / 100);
        return true;
      }
      default:
        return false;
    }
  }
  switch (InputColorSpace) {
    case pxcmsRGB:
      for (std::size_t i = 0; i < w; ++i) {
        // All three bytes are read before any is written, so a row may be converted in place.
        const std::uint8_t r = in[3 * i], g = in[3 * i + 1], b = in[3 * i + 2];
        out[3 * i] = b, out[3 * i + 1] = g, out[3 * i + 2] = r;
      }
      return true;
    case pxcmsBGR:
      // The rows may overlap, which memcpy would not allow.
      if (out != in) std::memmove(out, in, 3 * w);
      return true;
    case pxcmsCMYK:
      CMYKToRGBRow(in, out, Width, nullptr);
      return true;
    case pxcmsCMYK6:
      // Inks as they are (not complemented), two extra bytes a pixel.
      for (std::size_t i = 0; i < w; ++i) {
        // Complements the first four inks for CMYKToRGBRow: a cyan of 55 with no other ink becomes
        // 200, 255, 255, 255 and gives red 200. The last two bytes of each pixel are skipped.
        const std::uint8_t c[4] = {std::uint8_t(255 - in[6 * i]), std::uint8_t(255 - in[6 * i + 1]),
                                   std::uint8_t(255 - in[6 * i + 2]), std::uint8_t(255 - in[6 * i + 3])};
        CMYKToRGBRow(c, out + 3 * i, 1, nullptr);
      }
      return true;
    case pxcmsCIELab:
      for (std::size_t i = 0; i < w; ++i) {
        TCIELab lab;
        std::memcpy(&lab, in + 3 * i, 3);
        const TRGB c = PxCIELabToRGB(lab);
        std::memcpy(out + 3 * i, &c, 3);
      }
      return true;
    // The output is three times as long as the input, so converting in place would overwrite grey
    // bytes not yet read.
    case pxcmsGray8:
      // One grey byte a pixel: a grey row becomes a grey colour row.
      for (std::size_t i = 0; i < w; ++i) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = in[i];
      return true;
    case pxcmsRGB48:
      for (std::size_t i = 0; i < w; ++i) {
        // Keeping just the high byte cuts without rounding: 0x12FF becomes 0x12.
        const std::uint8_t* p = in + 6 * i;  // little-endian words: high bytes at 1, 3, 5
        out[3 * i] = p[5], out[3 * i + 1] = p[3], out[3 * i + 2] = p[1];
      }
      return true;
    case pxcmsRGB48_SE:
      for (std::size_t i = 0; i < w; ++i) {
        // Here the words have their high byte first, at 0, 2 and 4.
        const std::uint8_t* p = in + 6 * i;
        out[3 * i] = p[4], out[3 * i + 1] = p[2], out[3 * i + 2] = p[0];
      }
      return true;
    case pxcmsYCBCR:
      for (std::size_t i = 0; i < w; ++i) {
        TRGB c;
        PxYCbCrToRGB(c, in[3 * i], in[3 * i + 1], in[3 * i + 2]);
        std::memcpy(out + 3 * i, &c, 3);
      }
      return true;
  }
  return false;
}

}  // namespace pav
