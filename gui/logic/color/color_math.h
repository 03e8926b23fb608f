#pragma once
// Colour conversions of the colour fields and the colour picker: six hex digits, RGB bytes and
// HSV fractions. Everything is single precision, rounded to the nearest integer with halves to
// even, so a colour survives RGB → HSV → RGB unchanged.
#include <cstdint>
#include <string>
#include <string_view>

namespace pav::gui {

struct Rgb {
  std::uint8_t r = 255, g = 255, b = 255;
  bool operator==(const Rgb&) const = default;
};

struct Hsv {
  float v = 0, s = 0, h = 0;  // each 0..1; hue 1 is 360°
};

// "#", "$" and surrounding blanks are dropped; then digits 1-2, 3-4 and 5-6 give red, green and
// blue. A channel whose pair is missing or not hexadecimal stays 255 ("ab" → AB FF FF).
Rgb hex_to_rgb(std::string_view text);
// Six upper-case hex digits, no "#".
std::string rgb_to_hex(Rgb c);

Hsv rgb_to_hsv(int r, int g, int b);
inline Hsv rgb_to_hsv(Rgb c) { return rgb_to_hsv(c.r, c.g, c.b); }
Rgb hsv_to_rgb(float v, float s, float h);

// A colour component read from a command: clamped to 0..255, never cut to its low byte.
std::uint8_t clamp_byte(long long value);

// The ARGB value a swatch shows (always opaque) and back.
inline std::uint32_t rgb_to_argb(Rgb c) { return 0xFF000000u | (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b; }
inline Rgb argb_to_rgb(std::uint32_t argb) {
  return {std::uint8_t(argb >> 16), std::uint8_t(argb >> 8), std::uint8_t(argb)};
}

}  // namespace pav::gui
