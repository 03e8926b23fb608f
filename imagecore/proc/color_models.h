#pragma once
// Integer HSV model: hue 0..359, saturation and value 0..99.
#include <cstdint>

#include "imagecore/container/pixel_format.h"

namespace pav {

void PxRGBToHSV(TRGB c, int& H, int& S, int& V);
// Hue wrapped once into 0..359, S and V clamped to 0..99.
void PxHSVToRGB(TRGB& c, int H, int S, int V);

}  // namespace pav
