/*
 * Blends one source colour into one destination colour in place. PxApplyRenderOperation copies the
 * source first, then handles the operations that need the whole colour or the row number in its
 * own switch. The remaining known operations run channel once per byte, in int arithmetic that is
 * narrowed on return. Two results depend on process-wide state: pxlInterpolation reads the cosine
 * table, which PxInitialize has to build beforehand, and pxlStereoBW reads the grey coefficients
 * from the current settings.
 */
#include "imagecore/container/render_ops.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imagecore/container/color.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/container/startup.h"

namespace pav {
namespace {

int nearest(double v) { return static_cast<int>(std::nearbyint(v)); }  // halves to even

// One channel of the per-channel operations.
int channel(int s, int d, TPxRenderOperation op) {
  switch (op) {
    case pxlAdd: return PxClampByte(d + s);
    case pxlSub: return std::abs(d - s);
    // A zero divisor counts as 1, so a black source channel leaves d unchanged.
    case pxlDiv: return PxClampByte(d / std::max(s, 1));
    case pxlMul: return (d * s) >> 8;
    case pxlOR: return d | s;
    case pxlAND: return d & s;
    case pxlXOR: return d ^ s;
    case pxlMAX: return std::max(d, s);
    case pxlMIN: return std::min(d, s);
    case pxlAverage: return (d + s) >> 1;
    case pxlScreen: return static_cast<int>(255.0 - (255.0 - d) * (255.0 - s) / 255.0);
    case pxlNegation: return 255 - std::abs(255 - s - d);
    case pxlExclusion: return s + d - ((s * d) >> 7);
    case pxlOverlay: return d < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7);
    case pxlHardLight: return s < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7);
    case pxlSoftLight: {
      const double a = s / 255.0, b = d / 255.0;
      // A black source squares b and a white one takes its square root; the two branches meet at a
      // = 0.5, where both give b.
      const double v = a < 0.5 ? b * b * (1 - 2 * a) + 2 * a * b : std::sqrt(b) * (2 * a - 1) + 2 * b * (1 - a);
      return static_cast<int>(v * 255) & 0xFF;
    }
    case pxlXFader: {
      const int m = (d * s) >> 8, c = ((255 - d) * (255 - s)) >> 8;
      // With d = 200 and s = 100, m is 78 and c is 33, so the result is ((144 * 200) >> 8) + 78 =
      // 190.
      return (((255 - c - m) * d) >> 8) + m;
    }
    case pxlColorEdge: return s == 255 ? 255 : std::min(255, (d << 8) / (255 - s));
    case pxlColorBurn: return s == 0 ? 0 : std::max(0, 255 - ((255 - d) << 8) / s);
    case pxlInverseColorDodge: return d == 255 ? 255 : std::min(255, (s << 8) / (255 - d));
    case pxlInverseColorBurn: return d == 0 ? 0 : std::max(0, 255 - ((255 - s) << 8) / d);
    case pxlSoftDodge:
      if (s + d < 256) return s == 255 ? 255 : std::min(255, (d << 7) / (255 - s));
      // Here s + d is at least 256, so d is at least 1 and the division is defined.
      return std::max(0, 255 - ((255 - s) << 7) / d);
    case pxlSoftBurn:
      if (s + d < 256) return d == 255 ? 255 : std::min(255, (s << 7) / (255 - d));
      return std::max(0, 255 - ((255 - d) << 7) / s);
    case pxlReflect: return s == 255 ? 255 : std::min(255, d * d / (255 - s));
    case pxlGlow: return d == 255 ? 255 : std::min(255, s * s / (255 - d));
    case pxlFreeze: return s == 0 ? 0 : std::max(0, 255 - (255 - d) * (255 - d) / s);
    case pxlEat: return d == 0 ? 0 : std::max(0, 255 - (255 - s) * (255 - s) / d);
    case pxlSubtractive: return PxClampByte(d + s - 256);
    case pxlInterpolation: {
      const std::int32_t* t = PxCosineTable();
      // A table entry reaches at most 128, so two full channels sum to 256 and need the cap.
      return std::min(255, t[s] + t[d]);
    }
    // A source of 128 is neutral: d + 256 - 256 gives d back.
    case pxlStamp: return PxClampByte(d + 2 * s - 256);
    default: return d;
  }
}

// The coefficients act as percentages: the weighted sum is divided by 100 and truncated.
int grey(const TRGB& c) {
  const TPxCoreSettings& cs = PxCoreSettings();
  return (c.r * cs.RedToGrayCoef + c.g * cs.GreenToGrayCoef + c.b * cs.BlueToGrayCoef) / 100;
}

}  // namespace

void PxApplyRenderOperation(const TRGB* Src, TRGB* Dst, TPxRenderOperation Op, int Row) {
  const TRGB s = *Src;
  TRGB& d = *Dst;
  switch (Op) {
    case pxlNormal: d = s; return;
    case pxlRed: d.r = s.r; return;
    case pxlGreen: d.g = s.g; return;
    case pxlBlue: d.b = s.b; return;
    case pxlHue:
    case pxlSaturation:
    case pxlColor:
    case pxlLuminosity: {
      double sh, ss, sl, dh, ds, dl;
      PxRGBToHSL(s, sh, ss, sl);
      PxRGBToHSL(d, dh, ds, dl);
      if (Op == pxlHue) d = PxHSLToRGB(sh, ds, dl);
      else if (Op == pxlSaturation) d = PxHSLToRGB(dh, ss, dl);
      else if (Op == pxlColor) d = PxHSLToRGB(sh, ss, dl);
      else d = PxHSLToRGB(dh, ds, sl);
      return;
    }
    case pxlStereoBW: {
      // Both greys are computed before d.r is overwritten, since grey(d) reads it.
      const int gd = grey(d), gs = grey(s);
      d.r = static_cast<std::uint8_t>(gd);
      d.g = d.b = static_cast<std::uint8_t>(gs);
      return;
    }
    case pxlStereoColor: d.g = s.g; d.b = s.b; return;
    case pxlStereoColorDubois: {
      const double dr = d.r, dg = d.g, db = d.b, sr = s.r, sg = s.g, sb = s.b;
      // The weights of each row add up to about 1, so white over white stays white. Negative
      // weights can push a result below 0, and saturated colours can exceed 255, hence the clamp
      // after rounding.
      const double r = 0.4561 * dr + 0.500484 * dg + 0.176381 * db - 0.0434706 * sr - 0.0879388 * sg - 0.00155529 * sb;
      const double g = -0.0400822 * dr - 0.0378246 * dg - 0.0157589 * db + 0.378476 * sr + 0.73364 * sg - 0.0184503 * sb;
      const double b = -0.0152161 * dr - 0.0205971 * dg - 0.00546856 * db - 0.0721527 * sr - 0.112961 * sg + 1.2264 * sb;
      d = PxCreateRGB(PxClampByte(nearest(r)), PxClampByte(nearest(g)), PxClampByte(nearest(b)));
      return;
    }
    case pxlStereoEven: if ((Row & 1) == 0) d = s; return;
    case pxlStereoOdd: if ((Row & 1) != 0) d = s; return;
    case pxlLuminosity2: {
      std::uint8_t sy, scb, scr, dy, dcb, dcr;
      PxRGBToYCbCr(s, sy, scb, scr);
      PxRGBToYCbCr(d, dy, dcb, dcr);
      // Brightness comes from the source, both colour-difference values from the destination.
      PxYCbCrToRGB(d, sy, dcb, dcr);
      return;
    }
    default:
      if (Op >= kPxRenderOperationCount) return;
      d.r = static_cast<std::uint8_t>(channel(s.r, d.r, Op));
      d.g = static_cast<std::uint8_t>(channel(s.g, d.g, Op));
      d.b = static_cast<std::uint8_t>(channel(s.b, d.b, Op));
      return;
  }
}

}  // namespace pav
