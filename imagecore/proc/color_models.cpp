/*
 * Converts between byte RGB and an integer HSV with hue in degrees. Channels are first reduced to
 * 0..99 steps, so a round trip can shift a colour: byte 101 becomes step 39 and returns as 100.
 */
#include "imagecore/proc/color_models.h"

#include <algorithm>
#include <cmath>

namespace pav {

namespace {
int To99(int v) { return static_cast<int>(std::nearbyint(v / 255.0 * 99.0)); }
std::uint8_t To255(int v) { return static_cast<std::uint8_t>(std::nearbyint(v / 99.0 * 255.0)); }
}  // namespace

void PxRGBToHSV(TRGB c, int& H, int& S, int& V) {
  const int r = To99(c.r), g = To99(c.g), b = To99(c.b);
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b}), delta = mx - mn;
  V = mx;
  S = mx == 0 ? 0 : delta * 99 / mx;
  // With mx at most 99, a nonzero delta gives S of at least 1, so this exit also keeps the
  // divisions by delta from meeting zero.
  if (S == 0) {
    H = 0;
    return;
  }
  if (r == mx)
    H = (g - b) * 60 / delta;
  else if (g == mx)
    H = (b - r) * 60 / delta + 120;
  else
    H = (r - g) * 60 / delta + 240;
  if (H < 0) H += 360;
}

void PxHSVToRGB(TRGB& c, int H, int S, int V) {
  if (H < 0)
    H += 360;
  else if (H >= 360)
    H -= 360;
  S = std::clamp(S, 0, 99);
  V = std::clamp(V, 0, 99);
  int r, g, b;
  if (S == 0) {
    r = g = b = V;
  } else {
    if (H == 360) H = 0;
    const int sector = H / 60, f = H % 60;
    // 5940 is 99 * 60: the full scale of S times the degrees of one sector.
    const int p = V - S * V / 99, q = V - S * V * f / 5940, t = V - S * V * (60 - f) / 5940;
    switch (sector) {
      case 0: r = V, g = t, b = p; break;
      case 1: r = q, g = V, b = p; break;
      case 2: r = p, g = V, b = t; break;
      case 3: r = p, g = q, b = V; break;
      case 4: r = t, g = p, b = V; break;
      default: r = V, g = p, b = q; break;
    }
  }
  c = TRGB{To255(b), To255(g), To255(r)};
}

}  // namespace pav
