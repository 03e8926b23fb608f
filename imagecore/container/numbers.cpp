/*
 * Does small arithmetic for the image code: resolutions, bit and byte order, powers, fractions and
 * fitted sizes. The functions stand alone and keep nothing between calls. The one shared object is
 * a 256-entry table, filled during static initialisation and only read afterwards, which both
 * bit-reversal functions use. Several functions answer zero, NaN or out-of-range input with a
 * fixed result before reaching arithmetic that could not take it.
 */
#include "imagecore/container/numbers.h"

#include <cmath>
#include <algorithm>
#include <cstring>

namespace pav {

int PxFileDpi(double Dpi, int Fallback) {
  const double r = std::nearbyint(Dpi);
  // NaN fails both comparisons and so gives Fallback, as does 0.4, which rounds to 0.
  return r >= 1 && r <= kPxMaxDpi ? static_cast<int>(r) : Fallback;
}
std::uint32_t PxDpiToPpm(double Dpi) {
  const double ppm = Dpi * 100.0 / 2.54;
  // Capping before rounding keeps the result within a signed 32-bit field; 300 dpi is 11811.02 and
  // gives 11811.
  return ppm > 0 ? static_cast<std::uint32_t>(std::llround(std::min(ppm, 2147483647.0))) : 0;
}

int PxBitFieldWidth(std::uint32_t Mask) {
  if (Mask == 0) return 0;
  // __builtin_ctz is undefined for 0, hence the early return. 0xF800 shifts down to 0x1F and
  // counts 5; a gap ends the count, so 0xF0F gives 4.
  Mask >>= __builtin_ctz(Mask);
  int n = 0;
  while (n < 32 && (Mask & 1)) {
    ++n;
    Mask >>= 1;
  }
  return n;
}

int PxCeilLog2(std::uint32_t Value) {
  if (Value == 0) return -1;
  const int high = 31 - __builtin_clz(Value);
  // Clearing the lowest set bit leaves 0 only for a power of two: 8 gives 3, while 5 gives 2 + 1 =
  // 3.
  return (Value & (Value - 1)) == 0 ? high : high + 1;
}

namespace {
struct ReverseTable {
  std::uint8_t t[256];
  ReverseTable() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= 0x80 >> b;
      t[i] = static_cast<std::uint8_t>(r);
    }
  }
};
const ReverseTable kReverse;
}  // namespace

void PxReverseByteBits(std::uint8_t& b) { b = kReverse.t[b]; }

void PxReverseBits32(std::uint32_t& v) {
  v = (std::uint32_t(kReverse.t[v & 0xFF]) << 24) | (std::uint32_t(kReverse.t[(v >> 8) & 0xFF]) << 16) |
      (std::uint32_t(kReverse.t[(v >> 16) & 0xFF]) << 8) | kReverse.t[v >> 24];
}

void PxSwapWordArray(void* p, std::int64_t Count) {
  // Working on bytes means p needs no alignment. Count is in words, so the buffer holds 2 * Count
  // bytes.
  auto* b = static_cast<std::uint8_t*>(p);
  for (std::int64_t i = 0; i < Count; ++i) std::swap(b[2 * i], b[2 * i + 1]);
}

long double PxPower(double Base, double Exponent) {
  if (std::fabs(Exponent) < 2147483647.0 && Exponent == std::trunc(Exponent)) {
    const auto n = static_cast<std::int64_t>(Exponent);
    // Answered here because a negative exponent would otherwise divide by zero.
    if (Base == 0) return n == 0 ? 1 : 0;
    long double r = 1, b = Base;
    // For 3 to the 5th, e is binary 101: r takes 3, skips 9, then takes 81, giving 243.
    for (std::uint64_t e = static_cast<std::uint64_t>(n < 0 ? -n : n); e; e >>= 1, b *= b)
      if (e & 1) r *= b;
    return n < 0 ? 1 / r : r;
  }
  if (std::fabs(Exponent) >= 2147483647.0 && Base == 0) return 0;
  return std::exp(static_cast<long double>(Exponent) * std::log(static_cast<long double>(Base)));
}

std::int32_t PxFloorInt(long double x) {
  const long double t = std::trunc(x);
  // Truncation goes towards zero, so -2.5 becomes -2 and needs one less, -3; -2.0 stays. The
  // truncated x must fit 32 bits.
  return static_cast<std::int32_t>(t) - (x - t < 0 ? 1 : 0);
}

bool PxIsEqualGUID(const void* a, const void* b) { return std::memcmp(a, b, 16) == 0; }

void PxFloatToRational(std::int32_t& Numerator, std::int32_t& Denominator, double Value, double Precision) {
  const int sign = Value < 0 ? -1 : 1;
  const double v = std::fabs(Value);
  if (!std::isfinite(v) || v > 1e19) {
    Numerator = sign * 999999999;
    Denominator = 1;
    return;
  }
  if (v == std::trunc(v) && v <= 2147483647.0) {
    Numerator = sign * static_cast<std::int32_t>(v);
    Denominator = 1;
    return;
  }
  if (v < 1e-19) {
    Numerator = sign;
    Denominator = 999999999;
    return;
  }
  double x = v, den = 1, prev = 0, num = std::trunc(v + 0.5);
  // For 0.4, x = 2.5 gives 1/2, off by 0.1; then x = 2 gives den = 2 * 2 + 1 = 5 and num = 2, so
  // 2/5. A whole x ends the loop because the next round would divide by zero.
  for (int guard = 0; guard < 64; ++guard) {
    x = 1 / (x - std::trunc(x));
    const double next = std::trunc(x) * den + prev;
    prev = den;
    den = next;
    num = std::trunc(den * v + 0.5);
    if (std::fabs(v - num / den) < Precision || x == std::trunc(x) || den > 2147483647.0 || num > 2147483647.0) break;
  }
  // Keep both terms in 32 bits: values beyond that are clamped rather than wrapped.
  Numerator = sign * static_cast<std::int32_t>(std::min(num, 2147483647.0));
  Denominator = static_cast<std::int32_t>(std::clamp(den, 1.0, 2147483647.0));
}

void PxFitSizeKeepAspect(int Width, int Height, int MaxWidth, int MaxHeight, int& NewWidth, int& NewHeight) {
  if (Width == 0 || Height == 0) return;
  const double f = std::min(static_cast<double>(MaxHeight) / Height, static_cast<double>(MaxWidth) / Width);
  NewWidth = std::max(1, static_cast<int>(Width * f));
  NewHeight = std::max(1, static_cast<int>(Height * f));
}

void PxCalcFitSize(int Width, int Height, int BoxWidth, int BoxHeight, bool CanEnlarge, bool Fill, int& OutWidth,
                   int& OutHeight) {
  if (Width == 0 || Height == 0 || BoxWidth == 0 || BoxHeight == 0) {
    OutWidth = OutHeight = 0;
    return;
  }
  const bool wider = static_cast<double>(Width) / BoxWidth > static_cast<double>(Height) / BoxHeight;
  // Without Fill the tighter side decides, with Fill the other one: 400x200 in a 100x100 box gives
  // 100x50, or 200x100 with Fill.
  const bool byWidth = wider != Fill;
  double s = 0;
  if (byWidth) {
    if (BoxWidth < Width || CanEnlarge) s = static_cast<double>(BoxWidth) / Width;
  } else {
    if (BoxHeight < Height || CanEnlarge) s = static_cast<double>(BoxHeight) / Height;
  }
  // s is still 0 when fitting would enlarge the image and CanEnlarge is false, so the size is
  // kept.
  if (s == 0) {
    OutWidth = Width;
    OutHeight = Height;
    return;
  }
  OutWidth = static_cast<int>(std::nearbyint(Width * s));
  OutHeight = static_cast<int>(std::nearbyint(Height * s));
}

}  // namespace pav
