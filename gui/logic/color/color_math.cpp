/*
 * Converts colours between hex text, bytes and HSV fractions, without shared state. Hex text is
 * cleaned first and then read as three fixed pairs, each falling back on its own. The HSV
 * functions work in floats, and the way back to bytes ends in one shared clamp and rounding step.
 */
#include "gui/logic/color/color_math.h"

#include <algorithm>
#include <cmath>

#include "platform/text.h"

namespace pav::gui {

namespace {

// The pair at `at`, or 255 when it is missing or not two hex digits.
std::uint8_t hex_pair(std::string_view s, size_t at) {
  if (s.size() < at + 2) return 255;
  const int hi = platform::hex_digit_value(s[at]), lo = platform::hex_digit_value(s[at + 1]);
  return hi < 0 || lo < 0 ? 255 : std::uint8_t(hi * 16 + lo);
}

// 0..1 → 0..255, halves to even (the default rounding mode).
std::uint8_t channel(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return std::uint8_t(std::nearbyint(x * 255.0f));
}

}  // namespace

Rgb hex_to_rgb(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  // The marks go before the trimming, so a blank after one goes too: "# 102030" gives 10 20 30.
  for (char c : text)
    if (c != '#' && c != '$') s += c;
  const std::string_view t = platform::trim_blanks(s);
  return {hex_pair(t, 0), hex_pair(t, 2), hex_pair(t, 4)};
}

std::string rgb_to_hex(Rgb c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s(6, '0');
  const std::uint8_t v[3] = {c.r, c.g, c.b};
  for (int i = 0; i < 3; ++i) {
    s[2 * i] = kDigits[v[i] >> 4];
    s[2 * i + 1] = kDigits[v[i] & 15];
  }
  return s;
}

Hsv rgb_to_hsv(int r, int g, int b) {
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const float delta = float(mx - mn);
  Hsv out;
  out.v = float(mx) / 255.0f;
  out.s = mx == 0 ? 0.0f : delta / float(mx);
  // Greys and black leave with hue 0; for them delta is 0 and the divisions below would fail.
  if (out.s == 0) return out;
  // For 255, 128, 0 this gives 0, 0.498 and 1, so h is 0.502, a sixth of that 0.084, or about 30°.
  const float rr = float(mx - r) / delta, gg = float(mx - g) / delta, bb = float(mx - b) / delta;
  float h;
  if (r == mx)
    h = bb - gg;
  else if (g == mx)
    h = 2 + rr - bb;
  else
    h = 4 + gg - rr;
  h /= 6;
  // Reds with more blue than green come out negative and wrap to the upper end: -0.084 becomes
  // 0.916.
  if (h < 0) h += 1;
  out.h = h;
  return out;
}

Rgb hsv_to_rgb(float v, float s, float h) {
  if (v == 0) return {0, 0, 0};
  if (s == 0) {
    const std::uint8_t grey = channel(v);
    return {grey, grey, grey};
  }
  // m is the smallest channel and d the spread. In each sixth of the hue circle one channel is v,
  // one is m and the third moves between them.
  const float m = v * (1 - s), d = v - m;
  float r, g, b;
  if (h < 1.0f / 6) {
    r = v, g = m + h * d * 6, b = m;
  } else if (h < 1.0f / 3) {
    r = v - d * (h - 1.0f / 6) * 6, g = v, b = m;
  } else if (h < 1.0f / 2) {
    r = m, g = v, b = m + d * (h - 1.0f / 3) * 6;
  } else if (h < 2.0f / 3) {
    r = m, g = v - d * (h - 1.0f / 2) * 6, b = v;
  } else if (h < 5.0f / 6) {
    r = m + d * (h - 2.0f / 3) * 6, g = m, b = v;
  } else {
    r = v, g = m, b = v - d * (h - 5.0f / 6) * 6;
  }
  return {channel(r), channel(g), channel(b)};
}

std::uint8_t clamp_byte(long long value) { return std::uint8_t(std::clamp<long long>(value, 0, 255)); }

}  // namespace pav::gui
