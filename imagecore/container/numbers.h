#pragma once
// Numbers of the image core: row lengths, resolutions read from files, bits and bytes, fitting sizes.
#include <cstdint>

namespace pav {

// Bytes per row: alignment 32 gives ((w * bits + 31) / 32) * 4, else
// ((w * bits + a - 1) / a) * (a / 8). 64-bit; 0 for non-positive arguments.
inline std::int64_t PxBitmapRowLen(std::int64_t Width, std::int64_t BitsPerPixel, std::int64_t Alignment) {
  if (Width <= 0 || BitsPerPixel <= 0 || Alignment <= 0) return 0;
  const std::int64_t bits = Width * BitsPerPixel;
  if (Alignment == 32) return ((bits + 31) / 32) * 4;
  return ((bits + Alignment - 1) / Alignment) * (Alignment / 8);
}

// ---- resolutions read from files ----
// No scanner or screen comes near a million dots per inch: larger values are damage, and would
// overflow the pixels-per-metre fields writers turn them into.
constexpr int kPxMaxDpi = 1000000;
// A resolution in dots per inch, rounded: Fallback when it is not a number or outside 1..kPxMaxDpi.
int PxFileDpi(double Dpi, int Fallback);
// The same from pixels per metre.
inline int PxFileDpiFromPpm(double Ppm, int Fallback) { return PxFileDpi(Ppm / 100.0 * 2.54, Fallback); }
// Pixels per metre for a header, in 64 bits and within 0..2^31-1 (0 for no resolution).
std::uint32_t PxDpiToPpm(double Dpi);

// ---- bits, bytes and numbers ----
// Consecutive 1 bits upward from the lowest set bit (0 for 0, at most 32).
int PxBitFieldWidth(std::uint32_t Mask);
// Bits needed for Value distinct values: -1 for 0, the bit index for a power of two, else highest bit + 1.
int PxCeilLog2(std::uint32_t Value);
void PxReverseByteBits(std::uint8_t& b);
void PxReverseBits32(std::uint32_t& v);
inline std::uint16_t PxSwapWord(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 8) | (v << 8)); }
void PxSwapWordArray(void* p, std::int64_t Count);
inline std::uint32_t PxSwapDWord(std::uint32_t v) { return __builtin_bswap32(v); }
inline std::uint16_t PxSwapWordIf(std::uint16_t v, bool BigEndian) { return BigEndian ? PxSwapWord(v) : v; }
inline std::uint32_t PxSwapDWordIf(std::uint32_t v, bool BigEndian) { return BigEndian ? PxSwapDWord(v) : v; }
// Whole exponents by repeated squaring (exact for negative bases); others through exp and ln.
long double PxPower(double Base, double Exponent);
std::int32_t PxFloorInt(long double x);
inline std::int64_t PxIfThenInt(bool c, std::int64_t t, std::int64_t f) { return c ? t : f; }
inline double PxIfThenDouble(bool c, double t, double f) { return c ? t : f; }
bool PxIsEqualGUID(const void* a, const void* b);
// Continued-fraction approximation within Precision (the TIFF writer passes 5e-9).
void PxFloatToRational(std::int32_t& Numerator, std::int32_t& Denominator, double Value, double Precision);

// ---- sizes and fitting ----
// Scales Width x Height by min(MaxHeight / Height, MaxWidth / Width), truncating, at least 1.
void PxFitSizeKeepAspect(int Width, int Height, int MaxWidth, int MaxHeight, int& NewWidth, int& NewHeight);
void PxCalcFitSize(int Width, int Height, int BoxWidth, int BoxHeight, bool CanEnlarge, bool Fill, int& OutWidth,
                   int& OutHeight);

}  // namespace pav
