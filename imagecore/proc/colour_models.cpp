/*
 * Converts between RGB and hue, saturation and value on three scales: integers with S and V in
 * 0..99, integers in 0..255, and real numbers in 0..1. The two integer pairs share HueOf and
 * SectorRGB and differ in scale and in their treatment of out-of-range input; the 0..99 pair also
 * passes its channels through the THsvScale tables. The real pair has its own formulas, with hue
 * as a fraction of a turn.
 */
#include "imagecore/proc/colour_models.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "imagecore/container/color.h"

namespace pav {

int PxRoundEven(double v) {
  // Limited to the int range (NaN gives 0) so that wild arguments clamp instead of overflowing.
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int>(std::nearbyint(v));
}

namespace {

// Byte -> 0..99 step and back; both computed once.
struct THsvScale {
  std::uint8_t to99[256];
  std::uint8_t to255[100];
  // The steps are coarser than bytes, so the two tables are not exact inverses: byte 128 maps to
  // step 50, which maps back to 129.
  THsvScale() {
    for (int i = 0; i < 256; ++i) to99[i] = static_cast<std::uint8_t>(PxRoundEven(i / 255.0 * 99));
    for (int i = 0; i < 100; ++i) to255[i] = static_cast<std::uint8_t>(PxRoundEven(i / 99.0 * 255));
  }
};
const THsvScale& HsvScale() {
  // Built on the first call; the language makes this initialisation safe when several row threads
  // arrive at once.
  static const THsvScale s;
  return s;
}

// Hue of channels r, g, b (any scale) with delta = max - min > 0; red wins a tie, then green.
int HueOf(int r, int g, int b, int mx, int delta) {
  // For r = 99, g = 0, b = 50 the first branch gives -50 * 60 / 99 = -30, which the return turns
  // into 330.
  int h;
  if (r == mx)
    h = (g - b) * 60 / delta;
  else if (g == mx)
    h = (b - r) * 60 / delta + 120;
  else
    h = (r - g) * 60 / delta + 240;
  return h < 0 ? h + 360 : h;
}

// The sector formula shared by both HSV models; full = 99 or 255. Returns r, g, b in 0..full.
void SectorRGB(int H, int S, int V, int full, int& r, int& g, int& b) {
  if (S == 0) {
    r = g = b = V;
    return;
  }
  // Without this, 360 would land in the default sector with f = 0 and give magenta instead of red.
  if (H == 360) H = 0;
  const int sector = H / 60, f = H % 60;
  // p is the lowest channel, q falls and t rises across the sector. With full = 99, H = 30, S =
  // 99, V = 80: p = 0 and t = 80 - 40 = 40, so the colour is (80, 40, 0).
  const int p = V - S * V / full;
  const int q = V - S * V * f / (60 * full);
  const int t = V - S * V * (60 - f) / (60 * full);
  switch (sector) {
    case 0: r = V, g = t, b = p; break;
    case 1: r = q, g = V, b = p; break;
    case 2: r = p, g = V, b = t; break;
    case 3: r = p, g = q, b = V; break;
    case 4: r = t, g = p, b = V; break;
    default: r = V, g = p, b = q; break;
  }
}

}  // namespace

void PxRGBToHSV(std::uint32_t rgb, int& H, int& S, int& V) {
  const auto& sc = HsvScale();
  const int r = sc.to99[(rgb >> 16) & 0xFF], g = sc.to99[(rgb >> 8) & 0xFF], b = sc.to99[rgb & 0xFF];
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const int delta = mx - mn;
  V = mx;
  S = mx == 0 ? 0 : delta * 99 / mx;
  H = S == 0 ? 0 : HueOf(r, g, b, mx, delta);
}

void PxHSVToRGB(TRGB& pixel, int H, int S, int V) {
  H %= 360;  // any offset wraps, not only one turn
  if (H < 0) H += 360;
  S = PxClampInt(S, 0, 99);
  V = PxClampInt(V, 0, 99);
  int r, g, b;
  SectorRGB(H, S, V, 99, r, g, b);
  const auto& sc = HsvScale();
  pixel = TRGB{sc.to255[b], sc.to255[g], sc.to255[r]};
}

void PxRGBToHSV255(TRGB c, int& H, int& S, int& V) {
  const int mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
  V = mx;
  S = mx == 0 ? 0 : (mx - mn) * 255 / mx;
  H = S == 0 ? 0 : HueOf(c.r, c.g, c.b, mx, mx - mn);
}

void PxHSV255ToRGB(TRGB& pixel, int H, int S, int V) {
  // A grey ignores its hue, so the range is checked just for S other than 0.
  if (S != 0 && (H < 0 || H > 360)) return;
  int r, g, b;
  SectorRGB(H, S, V, 255, r, g, b);
  pixel = TRGB{PxClampByte(b), PxClampByte(g), PxClampByte(r)};
}

void PxRGBToHSVf(TRGB c, double& H, double& S, double& V) {
  const int mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
  V = mx / 255.0;
  S = mx == 0 ? 0.0 : static_cast<double>(mx - mn) / mx;
  H = 0;
  if (S == 0) return;
  const double d = mx - mn;
  double h;
  if (c.r == mx)
    h = (c.g - c.b) / d;
  else if (c.g == mx)
    h = 2 + (c.b - c.r) / d;
  else
    h = 4 + (c.r - c.g) / d;
  // h counts sectors from -1 to 5. For r = 255, g = 0, b = 51 it is -0.2, so H is -0.033 and wraps
  // to 0.967.
  H = h / 6;
  if (H < 0) H += 1;
}

TRGB PxHSVfToRGB(double H, double S, double V) {
  const auto byte = [](double v) { return static_cast<std::uint8_t>(PxClampInt(PxRoundEven(v * 255), 0, 255)); };
  if (V == 0) return TRGB{0, 0, 0};
  if (S == 0) {
    const std::uint8_t g = byte(V);
    return TRGB{g, g, g};
  }
  // d is the span between the lowest and highest channel. A ramp covers it within one sixth of a
  // turn, hence the factor 6 in the branches below.
  const double p = V * (1 - S), d = V - p;
  double r, g, b;
  if (H < 1.0 / 6)
    r = V, g = p + 6 * d * H, b = p;
  else if (H < 2.0 / 6)
    r = V - 6 * d * (H - 1.0 / 6), g = V, b = p;
  else if (H < 3.0 / 6)
    r = p, g = V, b = p + 6 * d * (H - 2.0 / 6);
  else if (H < 4.0 / 6)
    r = p, g = V - 6 * d * (H - 3.0 / 6), b = V;
  else if (H < 5.0 / 6)
    r = p + 6 * d * (H - 4.0 / 6), g = p, b = V;
  else
    r = V, g = p, b = V - 6 * d * (H - 5.0 / 6);
  return TRGB{byte(b), byte(g), byte(r)};
}

}  // namespace pav
