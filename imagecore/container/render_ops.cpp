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

// Hue, saturation and lightness in 0 .. 1 (hue and saturation 0 for a grey).
void rgb_to_hsl(const TRGB& c, double& h, double& s, double& l) {
  const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  l = (mx + mn) / 2;
  if (mx == mn) {
    h = s = 0;
    return;
  }
  const double d = mx - mn;
  s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
  if (mx == r)
    h = (g - b) / d + (g < b ? 6 : 0);
  else if (mx == g)
    h = (b - r) / d + 2;
  else
    h = (r - g) / d + 4;
  h /= 6;
}

double hue_channel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

TRGB hsl_to_rgb(double h, double s, double l) {
  double r = l, g = l, b = l;
  if (s != 0) {
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    r = hue_channel(p, q, h + 1.0 / 3);
    g = hue_channel(p, q, h);
    b = hue_channel(p, q, h - 1.0 / 3);
  }
  return PxCreateRGB(PxClampByte(nearest(r * 255)), PxClampByte(nearest(g * 255)), PxClampByte(nearest(b * 255)));
}

// One channel of the per-channel operations.
int channel(int s, int d, TPxRenderOperation op) {
  switch (op) {
    case pxlAdd: return PxClampByte(d + s);
    case pxlSub: return std::abs(d - s);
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
      const double v = a < 0.5 ? b * b * (1 - 2 * a) + 2 * a * b : std::sqrt(b) * (2 * a - 1) + 2 * b * (1 - a);
      return static_cast<int>(v * 255) & 0xFF;
    }
    case pxlXFader: {
      const int m = (d * s) >> 8, c = ((255 - d) * (255 - s)) >> 8;
      return (((255 - c - m) * d) >> 8) + m;
    }
    case pxlColorEdge: return s == 255 ? 255 : std::min(255, (d << 8) / (255 - s));
    case pxlColorBurn: return s == 0 ? 0 : std::max(0, 255 - ((255 - d) << 8) / s);
    case pxlInverseColorDodge: return d == 255 ? 255 : std::min(255, (s << 8) / (255 - d));
    case pxlInverseColorBurn: return d == 0 ? 0 : std::max(0, 255 - ((255 - s) << 8) / d);
    case pxlSoftDodge:
      if (s + d < 256) return s == 255 ? 255 : std::min(255, (d << 7) / (255 - s));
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
      return std::min(255, t[s] + t[d]);
    }
    case pxlStamp: return PxClampByte(d + 2 * s - 256);
    default: return d;
  }
}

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
      rgb_to_hsl(s, sh, ss, sl);
      rgb_to_hsl(d, dh, ds, dl);
      if (Op == pxlHue) d = hsl_to_rgb(sh, ds, dl);
      else if (Op == pxlSaturation) d = hsl_to_rgb(dh, ss, dl);
      else if (Op == pxlColor) d = hsl_to_rgb(sh, ss, dl);
      else d = hsl_to_rgb(dh, ds, sl);
      return;
    }
    case pxlStereoBW: {
      const int gd = grey(d), gs = grey(s);
      d.r = static_cast<std::uint8_t>(gd);
      d.g = d.b = static_cast<std::uint8_t>(gs);
      return;
    }
    case pxlStereoColor: d.g = s.g; d.b = s.b; return;
    case pxlStereoColorDubois: {
      const double dr = d.r, dg = d.g, db = d.b, sr = s.r, sg = s.g, sb = s.b;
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
