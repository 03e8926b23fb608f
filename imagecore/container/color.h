#pragma once
// Colour and arithmetic helpers shared by all image code. All pure; none allocates.
#include <cstdint>
#include <utility>

#include "imagecore/container/pixel_format.h"

namespace pav {

// A TRGB passed by value: b in bits 0-7, g 8-15, r 16-23 (its memory order read little-endian).
inline std::uint32_t PxPackRGB(TRGB c) { return c.b | (c.g << 8) | (static_cast<std::uint32_t>(c.r) << 16); }
inline TRGB PxUnpackRGB(std::uint32_t v) {
  return TRGB{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16)};
}

inline TRGB PxCreateRGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return TRGB{b, g, r}; }
inline TRGBA PxCreateRGBA(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return TRGBA{b, g, r, a}; }
inline TRGB48 PxCreateRGB48(std::uint16_t r, std::uint16_t g, std::uint16_t b) { return TRGB48{r, g, b}; }
inline TCMYK PxCreateCMYK(std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k) { return TCMYK{c, m, y, k}; }

// Grey of a packed TRGB with the process-wide weights (default 21, 71, 8).
int PxRGBToGray(std::uint32_t rgb);
inline int PxRGBToGray(TRGB c) { return PxRGBToGray(PxPackRGB(c)); }

// Exchanges bits 0-7 and 16-23 and clears 24-31: TColor <-> packed TRGB.
inline std::uint32_t PxSwapRedBlue(std::uint32_t v) { return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF); }
// A TColor as TRGB; system colours (high byte 0xFF or 0x80) resolve to their default value.
TRGB PxColorToRGB(TColor c);
inline bool PxSameRGB(std::uint32_t a, std::uint32_t b) { return (a & 0xFFFFFF) == (b & 0xFFFFFF); }
inline bool PxSameRGB(TRGB a, TRGB b) { return a == b; }

inline std::int32_t PxMinInt(std::int32_t a, std::int32_t b) { return a < b ? a : b; }
inline std::int32_t PxMaxInt(std::int32_t a, std::int32_t b) { return a > b ? a : b; }
inline std::int64_t PxMinInt64(std::int64_t a, std::int64_t b) { return a < b ? a : b; }
inline double PxMinDouble(double a, double b) { return b >= a ? a : b; }
inline double PxMaxDouble(double a, double b) { return b > a ? b : a; }
inline std::int32_t PxClampInt(std::int32_t v, std::int32_t lo, std::int32_t hi) {
  if (v <= lo) return lo;
  return v < hi ? v : hi;
}
inline std::uint8_t PxClampByte(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline std::uint16_t PxClampWord(int v) { return static_cast<std::uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v)); }
inline void PxSwapInt(std::int32_t& a, std::int32_t& b) { std::swap(a, b); }
inline void PxSwapByte(std::uint8_t& a, std::uint8_t& b) { std::swap(a, b); }
inline void PxOrderCorners(std::int32_t& x1, std::int32_t& y1, std::int32_t& x2, std::int32_t& y2) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
}
// Truncation, plus 1 for a positive fraction (so -2.5 gives -2).
std::int64_t PxCeil(double v);
// Truncation, minus 1 for a negative fraction.
std::int64_t PxFloor(double v);

// sRGB (D65) <-> CIE L*a*b* with L stored as L* x 2.55.
TCIELab PxRGBToCIELab(std::uint32_t rgb);
inline TCIELab PxRGBToCIELab(TRGB c) { return PxRGBToCIELab(PxPackRGB(c)); }
TRGB PxCIELabToRGB(TCIELab lab);

// HSL with every component in 0..1 (hue and saturation 0 for a grey).
// Packed colour -> H, S, L.
void PxRGBToHSL(std::uint32_t rgb, double& H, double& S, double& L);
inline void PxRGBToHSL(TRGB c, double& H, double& S, double& L) {
  PxRGBToHSL(PxPackRGB(c), H, S, L);
}
// H wraps once into 0..1; S and L are clamped to 0..1.
TRGB PxHSLToRGB(double H, double S, double L);

// JPEG-style YCbCr, each result truncated toward zero, then limited to 0..255.
void PxRGBToYCbCr(TRGB c, std::uint8_t& Y, std::uint8_t& Cb, std::uint8_t& Cr);
void PxYCbCrToRGB(TRGB& c, int Y, int Cb, int Cr);

// CMYK as stored in pxCMYK pixels (c in bits 0-7 .. k in 24-31). Plain formulas unless the
// I/O layer installed colour-managed transforms in PxCoreSettings().
TRGB CMYKToRGB(std::uint32_t cmyk);
inline TRGB CMYKToRGB(TCMYK c) {
  return CMYKToRGB(c.c | (c.m << 8) | (c.y << 16) | (static_cast<std::uint32_t>(c.k) << 24));
}
std::uint32_t RGBToCMYK(std::uint32_t rgb);
inline TCMYK PxUnpackCMYK(std::uint32_t v) {
  return TCMYK{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
               static_cast<std::uint8_t>(v >> 24)};
}

}  // namespace pav
