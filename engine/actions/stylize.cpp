/*
 * Recolours an image in one of two ways: a single pass of a 3 x 4 colour matrix weighted by
 * intensity, or a fixed chain of small steps chosen by preset. A step whose result depends on one
 * channel's level alone is worked out as 256-entry tables and then mapped; steps that mix channels
 * or depend on position walk the pixels. Each step rounds back to bytes in the image itself, so
 * the next one starts from rounded, clipped values and the order of a chain is part of its look.
 */
#include "engine/actions/stylize.h"

#include <array>
#include <cmath>

#include "engine/actions/pixel_rows.h"
#include "imagecore/proc/image_proc.h"

namespace pav {

namespace {

// A preset number is simply the position in this table, so a new order would change what existing
// action lines produce. Offsets are fractions of 255: the 1 in "Invert" adds a full 255.
constexpr TStylizeMatrix kMatrices[kStylizeMatrices] = {
    {"None", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
    {"Warm", {{1.06f, 0, 0, 0}, {0, 1.01f, 0, 0}, {0, 0, 0.93f, 0}}},
    {"Cool", {{0.99f, 0, 0, 0}, {0, 0.93f, 0, 0}, {0, 0, 1.08f, 0}}},
    {"Protanomaly", {{0.817f, 0.183f, 0, 0}, {0.333f, 0.667f, 0, 0}, {0, 0.125f, 0.875f, 0}}},
    {"Deuteranomaly", {{0.8f, 0.2f, 0, 0}, {0.258f, 0.742f, 0, 0}, {0, 0.142f, 0.858f, 0}}},
    {"Tritanomaly", {{0.967f, 0.033f, 0, 0}, {0, 0.733f, 0.267f, 0}, {0, 0.183f, 0.817f, 0}}},
    {"Protanopia", {{0.567f, 0.433f, 0, 0}, {0.558f, 0.442f, 0, 0}, {0, 0.242f, 0.758f, 0}}},
    {"Deuteranopia", {{0.625f, 0.375f, 0, 0}, {0.7f, 0.3f, 0, 0}, {0, 0.3f, 0.7f, 0}}},
    {"Tritanopia", {{0.95f, 0.05f, 0, 0}, {0, 0.433f, 0.567f, 0}, {0, 0.475f, 0.525f, 0}}},
    {"Achromatomaly", {{0.618f, 0.32f, 0.062f, 0}, {0.163f, 0.775f, 0.062f, 0}, {0.163f, 0.32f, 0.516f, 0}}},
    {"Polaroid", {{1.438f, -0.062f, -0.062f, 0}, {-0.122f, 1.378f, -0.122f, 0}, {-0.016f, -0.016f, 1.483f, 0}}},
    {"Koda Chrome",
     {{1.128f, -0.396f, -0.039f, 0.25f}, {-0.164f, 1.083f, -0.054f, 0.097f}, {-0.167f, -0.56f, 1.601f, 0.139f}}},
    {"LOMO", {{1.2f, 0.1f, 0.1f, -0.287f}, {0, 1.2f, 0.1f, -0.287f}, {0, 0.1f, 1.1f, -0.287f}}},
    {"Gothic", {{1.9f, -0.3f, -0.2f, -0.341f}, {-0.2f, 1.7f, -0.1f, -0.341f}, {-0.1f, -0.6f, 2, -0.341f}}},
    {"Elegant", {{0.6f, 0.3f, 0.1f, 0.287f}, {0.2f, 0.7f, 0.1f, 0.287f}, {0.2f, 0.3f, 0.4f, 0.287f}}},
    {"Wine Red", {{1.2f, 0, 0, 0}, {0, 0.9f, 0, 0}, {0, 0, 0.8f, 0}}},
    {"Qingning", {{0.9f, 0, 0, 0}, {0, 1.1f, 0, 0}, {0, 0, 0.9f, 0}}},
    {"Halo", {{0.9f, 0, 0, 0.247f}, {0, 0.9f, 0, 0.247f}, {0, 0, 0.9f, 0.247f}}},
    {"Fantasy", {{0.8f, 0.3f, 0.1f, 0.182f}, {0.1f, 0.9f, 0, 0.182f}, {0.1f, 0.3f, 0.7f, 0.182f}}},
    {"Sepia", {{0.393f, 0.769f, 0.189f, 0}, {0.349f, 0.686f, 0.168f, 0}, {0.272f, 0.534f, 0.131f, 0}}},
    {"Browni",
     {{0.599f, 0.345f, -0.271f, 0.186f}, {-0.038f, 0.861f, 0.15f, -0.145f}, {0.241f, -0.074f, 0.4497218f, -0.03f}}},
    {"Retro", {{0.2f, 0.5f, 0.1f, 0.16f}, {0.2f, 0.5f, 0.1f, 0.16f}, {0.2f, 0.5f, 0.1f, 0.16f}}},
    {"Vintage", {{0.628f, 0.32f, -0.04f, 0.038f}, {0.026f, 0.644f, 0.033f, 0.029f}, {0.047f, -0.085f, 0.524f, 0.02f}}},
    {"Grayscale", {{0.299f, 0.587f, 0.114f, 0}, {0.299f, 0.587f, 0.114f, 0}, {0.299f, 0.587f, 0.114f, 0}}},
    {"Black and White", {{1.5f, 1.5f, 1.5f, 0}, {1.5f, 1.5f, 1.5f, 0}, {1.5f, 1.5f, 1.5f, 0}}},
    {"Technicolor",
     {{1.912f, -0.854f, -0.091f, 0.046f}, {-0.308f, 1.765f, -0.106f, -0.275f}, {-0.231f, -0.75f, 1.847f, 0.121f}}},
    {"Sharpen", {{4.8f, -1, -0.1f, -1.523f}, {-0.5f, 4.4f, -0.1f, -1.523f}, {-0.5f, -1, 5.2f, -1.523f}}},
    {"LSD", {{2, -0.4f, 0.5f, 0}, {-0.5f, 2, -0.4f, 0}, {-0.4f, -0.5f, 3, 0}}},
    {"Night Vision", {{0.1f, 0.4f, 0, 0}, {0.3f, 1, 0.3f, 0}, {0, 0.4f, 0.1f, 0}}},
    {"Invert", {{-1, 0, 0, 1}, {0, -1, 0, 1}, {0, 0, -1, 1}}},
};

// x rounded half to even and limited to 0..255.
std::uint8_t byte_of(float x) { return PxRoundByte(x); }

// Every channel through its own table (tables in red, green, blue order).
void map_rgb(TPxBitmap& image, const std::array<std::array<std::uint8_t, 256>, 3>& t) {
  // The mapping call gets the blue table first, hence the reversed indices.
  PxMapRGB24(image, t[2].data(), t[1].data(), t[0].data());
}

template <class F>
void map_levels(TPxBitmap& image, F&& level) {
  // The formula runs 256 times whatever the image size. This suits only formulas that treat the
  // three channels alike and look at no other channel.
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = byte_of(level(static_cast<float>(c)));
  map_all_channels(image, t.data());
}

// Cubic Bezier in one coordinate: t = 0 gives p0, t = 1 gives p3, while p1 and p2 only pull the
// curve.
float bezier(float t, float p0, float p1, float p2, float p3) {
  const float u = 1 - t;
  return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int nearest(float x) { return static_cast<int>(std::nearbyint(x)); }

}  // namespace

// A number out of range gets the first or last matrix instead of reading outside the table.
const TStylizeMatrix& stylize_matrix(int preset) { return kMatrices[std::clamp(preset, 0, kStylizeMatrices - 1)]; }

void stylize2_working_matrix(int preset, int intensity, float m[3][4]) {
  const TStylizeMatrix& e = stylize_matrix(preset);
  // The integer division drops an odd unit: 75 becomes 74, so k is 0.74.
  const float k = static_cast<float>(2 * (intensity / 2)) / 100.0f;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const float v = e.m[r][c];
      // A negative diagonal weighs by its magnitude, so that an inverting matrix inverts.
      m[r][c] = r == c ? 1 + (v - 1) * std::fabs(v) * k : v * v * k;
    }
    // For "Invert" at intensity 100 the diagonal is 1 + (-2) * 1 * 1 = -1 and the offset 1, which
    // gives 255 - c. At 50 they are 0 and 0.5, so every pixel turns the same mid grey.
    m[r][3] = e.m[r][3] * k;
  }
}

int edit_stylize2(TPxBitmap& image, int preset, int intensity) {
  if (preset <= 0 || preset >= kStylizeMatrices || image.IsEmpty()) return 0;
  make_rgb24(image);
  float m[3][4];
  stylize2_working_matrix(preset, intensity, m);
  for_each_rgb_pixel(image, [&](TRGB& p) {
    // The three inputs are copied first because each output channel needs all of them.
    const float r = p.r, g = p.g, b = p.b;
    const auto ch = [&](int n) { return byte_of(r * m[n][0] + g * m[n][1] + b * m[n][2] + 255 * m[n][3]); };
    // TRGB is filled in blue, green, red order, so matrix row 2 comes first.
    p = TRGB{ch(2), ch(1), ch(0)};
  });
  return 0;
}

// Samples the curve at 1000 points and stores each rounded y under its rounded x. When several
// samples share an x the last one stays: for brightness_curve at 15 the first 28 samples all fall
// on entry 0, which ends as 3 although the curve starts at 0.
std::vector<float> tone_curve_table(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
                                    float lo, float hi) {
  std::vector<float> t(999, 0.0f);
  std::vector<bool> reached(t.size(), false);
  for (int i = 0; i < 1000; ++i) {
    const float s = static_cast<float>(i) / 1000.0f;
    const int idx = nearest(bezier(s, x0, x1, x2, x3));
    // Control points may carry the curve outside the table; such samples are dropped.
    if (idx < 0 || idx >= static_cast<int>(t.size())) continue;
    float v = static_cast<float>(nearest(bezier(s, y0, y1, y2, y3)));
    // A limit of 0 means no limit, so 0 itself cannot be used as a bound.
    if (lo != 0 && v < lo) v = lo;
    if (hi != 0 && v > hi) v = hi;
    t[static_cast<size_t>(idx)] = v;
    reached[static_cast<size_t>(idx)] = true;
  }
  // Levels the samples stepped over take the level below, so that no level drops to 0.
  int first = -1;
  for (int i = 0; i < 256 && first < 0; ++i)
    if (reached[static_cast<size_t>(i)]) first = i;
  // With no sample in 0..255 there is no value to spread, and those entries stay 0.
  if (first < 0) return t;
  // Going upward matters: entry i - 1 is already filled, so one reached value carries across a gap
  // of any length. A curve that ends at x = 100 therefore holds its last value up to 255.
  for (int i = 0; i < 256; ++i)
    if (!reached[static_cast<size_t>(i)]) t[static_cast<size_t>(i)] = i < first ? t[static_cast<size_t>(first)] : t[static_cast<size_t>(i - 1)];
  return t;
}

void curve_step(TPxBitmap& image, TCurveChannels ch, float x0, float y0, float x1, float y1, float x2, float y2,
                float x3, float y3) {
  // Passing 0 as the lower limit leaves negative values in the table; byte_of cuts them to 0
  // below.
  std::vector<float> t = tone_curve_table(x0, y0, x1, y1, x2, y2, x3, y3, 0, 255);
  // Levels outside the curve's x range are pinned to its end values. With ends (5, 0) and (250,
  // 255), levels 0..4 become 0 and 250..255 become 255.
  for (int i = 0; i < 256 && static_cast<float>(i) < x0; ++i) t[static_cast<size_t>(i)] = y0;
  if (x3 < 255)
    for (int i = std::max(0, static_cast<int>(std::ceil(x3))); i < 256; ++i) t[static_cast<size_t>(i)] = y3;
  // All three maps start as identity, so a channel that is not selected passes through unchanged.
  std::array<std::array<std::uint8_t, 256>, 3> maps{};
  for (int n = 0; n < 3; ++n)
    for (int c = 0; c < 256; ++c) maps[static_cast<size_t>(n)][static_cast<size_t>(c)] = static_cast<std::uint8_t>(c);
  for (int n = 0; n < 3; ++n) {
    // Relies on the enum order all, red, green, blue: red is 1 and belongs to map 0.
    const bool on = ch == TCurveChannels::all || static_cast<int>(ch) == n + 1;
    if (!on) continue;
    for (int c = 0; c < 256; ++c) maps[static_cast<size_t>(n)][static_cast<size_t>(c)] = byte_of(t[static_cast<size_t>(c)]);
  }
  map_rgb(image, maps);
}

// x is in per cent, and its sign picks which way the curve bends. At 15, a is 38 and b is 217: the
// inner points (0, 38) and (217, 255) lift the middle tones, while -15 uses (38, 0) and (255, 217)
// and lowers them.
void brightness_curve(TPxBitmap& image, float x) {
  const float f = std::fabs(x) / 100.0f;
  const float a = static_cast<float>(nearest(255 * f)), b = static_cast<float>(nearest(255 - 255 * f));
  if (x >= 0)
    curve_step(image, TCurveChannels::all, 0, 0, 0, a, b, 255, 255, 255);
  else
    curve_step(image, TCurveChannels::all, 0, 0, a, 0, 255, b, 255, 255);
}

// Moves the channels below the pixel's largest one, the more so the further that maximum lies
// above the average. For a = 50 and the pixel 200, 100, 60 the average is 120 and d about -0.314,
// which gives 200, 69, 16. Greys stay as they are, and a negative a pulls the channels together.
void vibrance_adjust(TPxBitmap& image, int a) {
  for_each_rgb_pixel(image, [&](TRGB& p) {
    const int M = std::max({p.r, p.g, p.b});
    const float avg = (p.r + p.g + p.b) / 3.0f;
    const float d = -static_cast<float>(a) * (std::fabs(M - avg) * 2 / 255.0f) / 100.0f;
    const auto ch = [&](std::uint8_t c) { return c == M ? c : byte_of(static_cast<float>(M - c) * d + c); };
    p = TRGB{ch(p.b), ch(p.g), ch(p.r)};
  });
}

// Like vibrance_adjust but with one factor for every pixel: at a = -20 a channel of 100 under a
// maximum of 200 rises to 120.
void saturation_adjust(TPxBitmap& image, int a) {
  const float x = static_cast<float>(a) * -0.01f;
  for_each_rgb_pixel(image, [&](TRGB& p) {
    const int M = std::max({p.r, p.g, p.b});
    const auto ch = [&](std::uint8_t c) { return c == M ? c : byte_of(x * static_cast<float>(M - c) + c); };
    p = TRGB{ch(p.b), ch(p.g), ch(p.r)};
  });
}

// a is a percentage of full scale: 15 adds 38.25, so 0 becomes 38 and 250 is clipped to 255.
void brightness_add(TPxBitmap& image, int a) {
  const float add = static_cast<float>(a) / 100.0f * 255.0f;
  map_levels(image, [&](float c) { return add + c; });
}

// The weights add up to 1, so greys keep their level.
void to_grey(TPxBitmap& image) {
  for_each_rgb_pixel(image, [](TRGB& p) {
    const std::uint8_t g = byte_of(0.299f * p.r + 0.587f * p.g + 0.114f * p.b);
    p = TRGB{g, g, g};
  });
}

// Stretches levels about the middle, 127.5, by the square of (a + 100) / 100. For a = 5 the factor
// is 1.1025: 200 becomes 207 and 100 becomes 97.
void contrast_adjust(TPxBitmap& image, int a) {
  const float f0 = (static_cast<float>(a) + 100) / 100, f = f0 * f0;
  map_levels(image, [&](float c) { return ((c / 255 - 0.5f) * f + 0.5f) * 255; });
}

// Works on levels scaled to 0..1, so 0 and 255 stay fixed for a positive x. Exponents above 1
// darken: 128 at 1.8 becomes 74.
void gamma_adjust(TPxBitmap& image, float x) {
  map_levels(image, [&](float c) { return std::pow(c / 255, x) * 255; });
}

namespace {

// The vignettes: pixels beyond the inner radius change by Level(idx, c), idx the per-cent
// distance into the ring. One table of 256 levels per distance, so the pixels are lookups.
template <class Level>
void ring_effect(TPxBitmap& image, int width, Level&& level) {
  const int W = image.GetWidth(), H = image.GetHeight();
  // The ring's width is a percentage of the shorter side, measured inward from the corners. A 400
  // x 300 image at width 40 has r = 120 and D = 250, so pixels more than 130 from the centre
  // change.
  const float r = static_cast<float>(width) * static_cast<float>(std::min(W, H)) / 100.0f;
  // A zero width has no ring, and r is a divisor below.
  if (!(r > 0)) return;
  const int cx = W / 2, cy = H / 2;
  const float D = std::sqrt(static_cast<float>(cx) * cx + static_cast<float>(cy) * cy), inner = D - r;
  // The 2 extra pixels leave spare tables past index 100, the corner's own distance.
  const int idx_max = std::max(0, nearest((D + 2 - inner) / r * 100));
  std::vector<std::array<std::uint8_t, 256>> luts(static_cast<size_t>(idx_max) + 1);
  for (int i = 0; i <= idx_max; ++i)
    for (int c = 0; c < 256; ++c) luts[static_cast<size_t>(i)][static_cast<size_t>(c)] = level(i, c);
  for_each_rgb_row(image, [&](TRGB* row, int w, int y) {
    const float ay = static_cast<float>(std::abs(cy - y));
    for (int x = 0; x < w; ++x) {
      const float ax = static_cast<float>(std::abs(cx - x));
      const float dist = std::sqrt(ax * ax + ay * ay);
      if (!(dist > inner)) continue;
      const int idx = std::clamp(nearest((dist - inner) / r * 100), 0, idx_max);
      const auto& t = luts[static_cast<size_t>(idx)];
      row[x] = TRGB{t[row[x].b], t[row[x].g], t[row[x].r]};
    }
  });
}

}  // namespace

// Darkens by raising levels to a power that grows toward the corners. At strength 30 the corner
// entry 80 gives 80 / 10 * 30 / 100 = 2.4, which takes level 128 to 49.
void vignette(TPxBitmap& image, int width, int strength) {
  const std::vector<float> table = tone_curve_table(0, 1, 30, 30, 70, 60, 100, 80, 0, 0);
  ring_effect(image, width, [&](int idx, int c) {
    float s = idx < static_cast<int>(table.size()) ? table[static_cast<size_t>(idx)] / 10 * static_cast<float>(strength) / 100 : 1;
    // An exponent below 1 would brighten the inner part of the ring, so there the levels stay
    // unchanged.
    if (s < 1) s = 1;
    return byte_of(std::pow(static_cast<float>(c) / 255, s) * 255);
  });
}

// Blends toward a darker version of the levels, capped at 120 by t2, rather than using a power. t1
// gives the share: at strength 90 the corner has w = 100 / 10 * 90 / 100 / 10 = 0.9.
void soft_vignette(TPxBitmap& image, int width, int strength) {
  const std::vector<float> t1 = tone_curve_table(0, 1, 30, 3, 70, 20, 100, 100, 0, 0);
  const std::vector<float> t2 = tone_curve_table(0, 0, 1, 1, 255, 120, 255, 120, 0, 120);
  ring_effect(image, width, [&](int idx, int c) {
    float w = idx < static_cast<int>(t1.size()) ? t1[static_cast<size_t>(idx)] / 10 * static_cast<float>(strength) / 100 : 1;
    w /= 10;
    return byte_of((1 - w) * static_cast<float>(c) + w * t2[static_cast<size_t>(c)]);
  });
}

// a must be above 1, because a - 1 is a divisor. At 80 the combined factor is about 1.0087, so 200
// becomes 202.
void level_scale(TPxBitmap& image, int a) {
  const float step = 256.0f / static_cast<float>(a), scale = 255.0f / static_cast<float>(a - 1);
  map_levels(image, [&](float c) { return c / step * scale; });
}

// The sign of a is ignored. At 30, x is 76.5: levels up to 76 become 0, levels from 179 become
// 255, and those between are kept.
void clip_ends(TPxBitmap& image, int a) {
  const float x = static_cast<float>(std::abs(a)) * 2.55f;
  map_levels(image, [&](float c) { return c > 255 - x ? 255.0f : c < x ? 0.0f : c; });
}

void noise_add(TPxBitmap& image, int a, TActionSeed seed) {
  const int b = nearest(static_cast<float>(a) * 255 / 100);
  // An amount that rounds to less than one level adds nothing; 3 per cent gives b = 8.
  if (b < 1) return;
  const TActionRandom base(seed);
  for_each_rgb_row(image, [&](TRGB* row, int w, int y) {
    // Each row draws from its own stream, keyed by y, so the grain does not depend on the order in
    // which rows are handled.
    TActionRandom rnd = base.stream(static_cast<std::uint64_t>(y));
    for (int x = 0; x < w; ++x) {
      // One offset serves all three channels, so apart from clipping the grain changes brightness
      // and not colour.
      const int n = rnd(2 * b) - b;
      TRGB& p = row[x];
      p = TRGB{clamp_byte(p.b + n), clamp_byte(p.g + n), clamp_byte(p.r + n)};
    }
  });
}

// Moves each channel strength per cent of the way to its target: at 10, a red level of 100 with
// target 232 becomes 113. Strength 0 changes nothing and 100 gives the flat target colour.
void tint_toward(TPxBitmap& image, int red, int green, int blue, int strength) {
  std::array<std::array<std::uint8_t, 256>, 3> t{};
  const int target[3] = {red, green, blue};
  const float s = static_cast<float>(strength);
  for (int n = 0; n < 3; ++n)
    for (int c = 0; c < 256; ++c)
      t[static_cast<size_t>(n)][static_cast<size_t>(c)] =
          byte_of(static_cast<float>(c) - s * static_cast<float>(c - target[n]) / 100);
  map_rgb(image, t);
}

// A positive percentage covers that share of the distance to 255, a negative one scales toward 0:
// at 8 level 100 becomes 112, at -10 it becomes 90.
void channel_lift(TPxBitmap& image, int red, int green, int blue) {
  std::array<std::array<std::uint8_t, 256>, 3> t{};
  const int pc[3] = {red, green, blue};
  for (int n = 0; n < 3; ++n) {
    const float k = static_cast<float>(pc[n]) / 100;
    for (int c = 0; c < 256; ++c) {
      const float v = static_cast<float>(c);
      t[static_cast<size_t>(n)][static_cast<size_t>(c)] = byte_of(pc[n] <= 0 ? k * v + v : k * (255 - v) + v);
    }
  }
  map_rgb(image, t);
}

void sepia_blend(TPxBitmap& image, int a) {
  const float k = static_cast<float>(a) / 100;
  for_each_rgb_pixel(image, [&](TRGB& p) {
    const float R = p.r, G = p.g, B = p.b;
    const float r = (1 - 0.607f * k) * R + 0.769f * k * G + 0.189f * k * B;
    // Green uses the new r, and blue the new r and g, unrounded and not yet clipped, so these
    // lines cannot be reordered. At a = 100 a grey of 100 becomes 135, 133, 121.
    const float g = 0.349f * k * r + (1 - 0.314f * k) * G + 0.168f * k * B;
    const float b = 0.272f * k * r + 0.534f * k * g + (1 - 0.869f * k) * B;
    p = TRGB{byte_of(b), byte_of(g), byte_of(r)};
  });
}

int edit_stylize(TPxBitmap& image, int preset, TActionSeed seed) {
  if (image.IsEmpty()) return 0;
  {
    // The inner block ends this processor's life before the steps work on the image.
    TImageProc proc(&image);
    proc.ConvertTo24Bit();
  }
  if (preset < 1 || preset > 13) return 0;
  make_rgb24(image);
  const auto sharpen = [&](int intensity) {
    TImageProc proc(&image);
    proc.Sharpen(intensity, 2);
  };
  using C = TCurveChannels;
  TPxBitmap& b = image;
  // The steps are joined by comma operators, which run strictly left to right. Swapping two of
  // them changes the result, since rounding and clipping happen in between.
  switch (preset) {
    case 1:
      // Noise goes in before the sepia step, so the grain is toned along with the picture.
      to_grey(b), contrast_adjust(b, 5), noise_add(b, 3, seed), sepia_blend(b, 100), channel_lift(b, 8, 4, 2);
      gamma_adjust(b, 0.87f), vignette(b, 40, 30);
      break;
    case 2:
      brightness_add(b, 15), brightness_curve(b, 15), curve_step(b, C::all, 0, 0, 200, 0, 155, 255, 255, 255);
      saturation_adjust(b, -20), gamma_adjust(b, 1.8f), vignette(b, 50, 60), brightness_add(b, 5);
      break;
    case 3:
      vibrance_adjust(b, 20), curve_step(b, C::all, 5, 0, 130, 150, 190, 220, 250, 255), sharpen(4);
      vignette(b, 45, 20);
      break;
    case 4:
      // Clipping works on each channel separately and the grey mix comes last, so the result still
      // has levels between black and white.
      contrast_adjust(b, 100), brightness_add(b, 15), brightness_curve(b, 10), level_scale(b, 80), clip_ends(b, 30);
      to_grey(b);
      break;
    case 5:
      brightness_curve(b, 3.5f), saturation_adjust(b, -5), vibrance_adjust(b, 50), sepia_blend(b, 60);
      tint_toward(b, 232, 123, 34, 10), channel_lift(b, 8, 0, 8), contrast_adjust(b, 5), gamma_adjust(b, 1.2f);
      vignette(b, 55, 25);
      break;
    case 6:
      brightness_curve(b, 5), tint_toward(b, 232, 123, 34, 4), sepia_blend(b, 20), channel_lift(b, 3, 0, 8);
      curve_step(b, C::blue, 0, 0, 100, 150, 180, 180, 255, 255), contrast_adjust(b, 15), vibrance_adjust(b, 75);
      gamma_adjust(b, 1.6f);
      break;
    case 7:
      curve_step(b, C::all, 0, 0, 100, 50, 140, 200, 255, 255), vibrance_adjust(b, -30), saturation_adjust(b, -30);
      tint_toward(b, 255, 144, 0, 30), contrast_adjust(b, -5), gamma_adjust(b, 1.4f);
      break;
    case 8:
      brightness_add(b, 5), brightness_curve(b, 8), contrast_adjust(b, 4), tint_toward(b, 196, 32, 7, 30);
      vibrance_adjust(b, 50), gamma_adjust(b, 1.3f);
      break;
    case 9:
      gamma_adjust(b, 1.5f), clip_ends(b, 25), saturation_adjust(b, -60), contrast_adjust(b, 5);
      // The vignette follows the noise and so darkens the grain near the corners too.
      noise_add(b, 5, seed), vignette(b, 50, 30);
      break;
    case 10:
      // This blue curve sends levels below 20 to 0 and ends at 230, so full blue is lowered.
      saturation_adjust(b, -35), curve_step(b, C::blue, 20, 0, 90, 120, 186, 144, 255, 230);
      curve_step(b, C::red, 0, 0, 144, 90, 138, 120, 255, 255), curve_step(b, C::green, 10, 0, 115, 105, 148, 100, 255, 248);
      curve_step(b, C::all, 0, 0, 120, 100, 128, 140, 255, 255), sharpen(5);
      break;
    case 11:
      to_grey(b), sepia_blend(b, 10), brightness_curve(b, 10), contrast_adjust(b, 15), vignette(b, 60, 35);
      break;
    case 12:
      saturation_adjust(b, -20), vibrance_adjust(b, -50), gamma_adjust(b, 1.1f), sepia_blend(b, 30);
      channel_lift(b, -10, 0, 5), curve_step(b, C::all, 0, 0, 80, 50, 128, 230, 255, 255), vignette(b, 60, 30);
      break;
    case 13:
      vignette(b, 40, 20), soft_vignette(b, 50, 90), curve_step(b, C::red, 0, 0, 85, 18, 150, 229, 255, 255);
      // The blue curve maps 0 to 25 and 255 to 230, which tints the shadows blue and takes blue
      // out of the highlights.
      curve_step(b, C::green, 0, 0, 85, 18, 150, 229, 255, 255), curve_step(b, C::blue, 0, 25, 0, 25, 255, 230, 255, 230);
      break;
  }
  return 0;
}

void add_stylize_routines(TActionRoutineSet& set) {
  // The action line passes no seed, so the grain steps get a default-constructed TActionSeed.
  set.emplace("edit_stylize", [](TActionContext& c, TActionCall& a) { return edit_stylize(*c.image, a.i(0)); });
  set.emplace("edit_stylize2", [](TActionContext& c, TActionCall& a) { return edit_stylize2(*c.image, a.i(0), a.i(1)); });
}

}  // namespace pav
