#pragma once
// The colour models of the processing operations: integer HSV with saturation and value in
// 0..99 (and a 0..255 variant); the real-valued HSL pair lives with the colour helpers.
#include <cstdint>

#include "imagecore/container/color.h"
#include "imagecore/container/pixel_format.h"

namespace pav {

// Nearest integer, halves to the even neighbour (the rounding of every point operation).
int PxRoundEven(double v);

// Packed colour (b bits 0-7, g 8-15, r 16-23) -> H 0..359, S 0..99, V 0..99.
void PxRGBToHSV(std::uint32_t rgb, int& H, int& S, int& V);
inline void PxRGBToHSV(TRGB c, int& H, int& S, int& V) {
  PxRGBToHSV(c.b | (c.g << 8) | (static_cast<std::uint32_t>(c.r) << 16), H, S, V);
}
// Writes the colour of (H, S, V) to pixel. Any hue wraps into 0..359; S and V are clamped to 0..99.
void PxHSVToRGB(TRGB& pixel, int H, int S, int V);

// The 0..255 model: V = max channel, S = (max - min) * 255 div max, H as PxRGBToHSV.
void PxRGBToHSV255(TRGB c, int& H, int& S, int& V);
// A hue outside 0..360 leaves the pixel unchanged (360 counts as 0).
void PxHSV255ToRGB(TRGB& pixel, int H, int S, int V);

// The real-valued model: H in [0, 1) (one turn), S = (max - min) / max (0 for black), V = max / 255.
void PxRGBToHSVf(TRGB c, double& H, double& S, double& V);
// Back to bytes, each channel the nearest integer of value x 255 (halves to even). V of 0 is
// black; S of 0 a grey of V. H is expected in [0, 1).
TRGB PxHSVfToRGB(double H, double S, double V);

}  // namespace pav
