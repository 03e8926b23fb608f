/*
 * Converts single colours between RGB and grey, CIE L*a*b*, YCbCr, CMYK and HSL, and holds two
 * helpers that take a double to a whole number. The conversions do not depend on each other. The
 * grey weights and the two CMYK hooks are read from PxCoreSettings() on each call. Packed RGB
 * input carries red in bits 16-23, while a TColor carries it in bits 0-7.
 */
#include "imagecore/container/color.h"

#include <algorithm>
#include <cmath>

#include "imagecore/container/core_settings.h"

namespace pav {

int PxRGBToGray(std::uint32_t rgb) {
  const auto& s = PxCoreSettings();
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return (r * s.RedToGrayCoef + g * s.GreenToGrayCoef + b * s.BlueToGrayCoef) / 100;
}

namespace {
// Default values (as TColor) of the system colour indexes 0..30; there is no desktop theme to ask.
constexpr TColor kSystemColors[] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000,
    0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000,
    0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000, 0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xD77800,
    0xF0F0F0};
}  // namespace

TRGB PxColorToRGB(TColor c) {
  std::uint32_t v = static_cast<std::uint32_t>(c);
  const std::uint32_t high = v >> 24;
  if (high == 0xFF || high == 0x80) {
    // Only the low byte selects the entry, and an index past 30 gives black. 0xFF00000D picks
    // entry 13, 0xD77800, which unpacks to red 0, green 120, blue 215 because red sits in the low
    // byte.
    const std::uint32_t index = v & 0xFF;
    v = index < std::size(kSystemColors) ? static_cast<std::uint32_t>(kSystemColors[index]) : 0;
  }
  return PxCreateRGB(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

std::int64_t PxCeil(double v) {
  const double t = std::trunc(v);
  return static_cast<std::int64_t>(t) + (v - t > 0 ? 1 : 0);
}

std::int64_t PxFloor(double v) {
  const double t = std::trunc(v);
  return static_cast<std::int64_t>(t) - (v - t < 0 ? 1 : 0);
}

TCIELab PxRGBToCIELab(std::uint32_t rgb) {
  auto lin = [](int c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double R = lin((rgb >> 16) & 0xFF), G = lin((rgb >> 8) & 0xFF), B = lin(rgb & 0xFF);
  const double X = (0.412453 * R + 0.35758 * G + 0.180423 * B) / 0.95047;
  const double Y = 0.212671 * R + 0.71516 * G + 0.072169 * B;
  const double Z = (0.019334 * R + 0.119193 * G + 0.950227 * B) / 1.08883;
  auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
  const double L = Y > 0.008856 ? 116.0 * f(Y) - 16.0 : 903.3 * Y;
  TCIELab lab;
  lab.l = static_cast<std::uint8_t>(static_cast<int>(std::trunc(L * 2.55)));
  // Truncation toward zero removes the tiny residue of greys: white yields about -0.0025 here,
  // which becomes 0, where rounding down would give -1.
  lab.a = static_cast<std::int8_t>(static_cast<int>(std::trunc(500.0 * (f(X) - f(Y)))));
  lab.b = static_cast<std::int8_t>(static_cast<int>(std::trunc(200.0 * (f(Y) - f(Z)))));
  return lab;
}

TRGB PxCIELabToRGB(TCIELab lab) {
  const double fy = (lab.l * 0.39215686275 + 16.0) / 116.0;
  const double fx = fy + lab.a / 500.0;
  const double fz = fy - lab.b / 200.0;
  auto inv = [](double t) {
    const double t3 = t * t * t;  // a plain cube works for negative t too
    return t3 > 0.008856 ? t3 : (t - 0.13793103448) / 7.787;
  };
  const double X = 0.95047 * inv(fx), Y = inv(fy), Z = 1.08883 * inv(fz);
  double ch[3] = {3.2406 * X - 1.5372 * Y - 0.4986 * Z, -0.9689 * X + 1.8758 * Y + 0.0415 * Z,
                  0.0557 * X - 0.204 * Y + 1.057 * Z};
  std::uint8_t out[3];
  for (int i = 0; i < 3; ++i) {
    double c = ch[i];
    // Colours outside sRGB can make c negative; they take the linear branch, which keeps pow from
    // returning NaN, and end as 0 below.
    c = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 0.41666666667) - 0.055;
    const double v = std::nearbyint(c * 255.0);  // default rounding: halves to even
    out[i] = v <= 0 ? 0 : (v >= 255 ? 255 : static_cast<std::uint8_t>(v));
  }
  return PxCreateRGB(out[0], out[1], out[2]);
}

void PxRGBToYCbCr(TRGB c, std::uint8_t& Y, std::uint8_t& Cb, std::uint8_t& Cr) {
  const double R = c.r, G = c.g, B = c.b;
  Y = PxClampByte(static_cast<int>(0.299 * R + 0.587 * G + 0.114 * B));
  // Pure red gives 76, 84, 255 (Cr is 255.5 before truncation); PxYCbCrToRGB turns that into 254,
  // 0, 0, so a round trip can lose a level.
  Cb = PxClampByte(static_cast<int>(-0.16874 * R - 0.33126 * G + 0.5 * B + 128));
  Cr = PxClampByte(static_cast<int>(0.5 * R - 0.41869 * G - 0.08131 * B + 128));
}

void PxYCbCrToRGB(TRGB& c, int Y, int Cb, int Cr) {
  c.r = PxClampByte(static_cast<int>(Y + 1.402 * (Cr - 128)));
  c.g = PxClampByte(static_cast<int>(Y - 0.34414 * (Cb - 128) - 0.71414 * (Cr - 128)));
  c.b = PxClampByte(static_cast<int>(Y + 1.772 * (Cb - 128)));
}

TRGB CMYKToRGB(std::uint32_t cmyk) {
  if (auto hook = PxCoreSettings().CMYKToRGBHook) return hook(cmyk);
  const unsigned c = cmyk & 0xFF, m = (cmyk >> 8) & 0xFF, y = (cmyk >> 16) & 0xFF, k = cmyk >> 24;
  // Higher values mean less ink here: each channel is scaled by k, so k = 0 gives black whatever
  // c, m and y hold.
  return PxCreateRGB(c * k / 255, m * k / 255, y * k / 255);
}

std::uint32_t RGBToCMYK(std::uint32_t rgb) {
  if (auto hook = PxCoreSettings().RGBToCMYKHook) return hook(rgb);
  const unsigned r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  // k is the largest channel and the others are stored relative to it. 200, 100, 50 gives k 200
  // and c, m, y 255, 127, 63, which the plain CMYKToRGB turns back into 200, 99, 49.
  const unsigned k = r > g ? (r > b ? r : b) : (g > b ? g : b);
  // Black has no ratios to form; leaving early avoids dividing by zero.
  if (k == 0) return 0x00FFFFFFu;
  return (r * 255 / k) | ((g * 255 / k) << 8) | ((b * 255 / k) << 16) | (k << 24);
}

void PxRGBToHSL(std::uint32_t rgb, double& H, double& S, double& L) {
  const double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  L = (mx + mn) / 2;
  if (mx == mn) {
    H = S = 0;
    return;
  }
  const double d = mx - mn;
  S = L >= 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
  double h;
  if (mx == r)
    h = (g - b) / d;
  else if (mx != g)
    h = (r - g) / d + 4;
  else
    h = (b - r) / d + 2;
  H = h / 6;
  if (H < 0) H += 1;
}

namespace {
// One channel along the hue circle: it rises from p to q in the first sixth, stays at q up to 1/2,
// falls back to p by 2/3 and rests there.
double HslChannel(double p, double q, double t) {
  if (t < 0)
    t += 1;
  else if (t > 1)
    t -= 1;
  if (6 * t < 1) return p + (q - p) * 6 * t;
  if (2 * t < 1) return q;
  if (3 * t < 2) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}
std::uint8_t HslByte(double c) { return PxClampByte(static_cast<int>(std::nearbyint(c * 255))); }
}  // namespace

TRGB PxHSLToRGB(double H, double S, double L) {
  if (H < 0)
    H += 1;
  else if (H > 1)
    H -= 1;
  S = std::clamp(S, 0.0, 1.0);
  L = std::clamp(L, 0.0, 1.0);
  if (S == 0) {
    const std::uint8_t v = HslByte(L);
    return TRGB{v, v, v};
  }
  const double q = L <= 0.5 ? L * (1 + S) : L + S - L * S;
  const double p = 2 * L - q;
  // TRGB lists blue first, hence H - 1/3 before H + 1/3. With H in 0..1 the offsets stay within
  // the single wrap HslChannel does.
  return TRGB{HslByte(HslChannel(p, q, H - 1.0 / 3)), HslByte(HslChannel(p, q, H)),
              HslByte(HslChannel(p, q, H + 1.0 / 3))};
}

}  // namespace pav
