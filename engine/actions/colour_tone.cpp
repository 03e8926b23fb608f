/*
 * Recomputes pixel values in place for exposure, contrast, hue, histogram, white-point and filter
 * edits. An edit either hands its numbers to TImageProc or brings the image to 24-bit colour and
 * then changes it through a 256-entry table, a gain per channel or a formula per pixel. Where the
 * table or gains depend on the picture, the measuring passes finish before the first pixel is
 * written. Channel arrays run blue, green, red, the order in which TRGB is filled. Rows can be
 * split over threads, so shared results are gathered per band and merged afterwards.
 */
#include "engine/actions/colour_tone.h"

#include <array>
#include <atomic>
#include <cmath>
#include <vector>

#include "engine/actions/pixel_rows.h"
#include "imagecore/container/color.h"
#include "imagecore/proc/colour_adjust.h"
#include "imagecore/proc/colour_models.h"
#include "imagecore/proc/image_proc.h"

namespace pav {

// The curve is weighted by 255 - i, so levels 0 and 255 stay where they are and only the tones
// between them move. With amount 100, a is 255 and level 128 gets n = 221, so it rises by 221 *
// 127 >> 8 = 109 to 237. With amount -10, a is -25 and n is -55, so 128 drops by 27 to 101.
int edit_exposure(TPxBitmap& image, int amount) {
  const int a = amount * 255 / 100;
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    const int n = PxRoundEven(256.0 * (1.0 - std::exp((i / -128.0) * (a / 128.0))));
    // For negative amounts n is negative; it is negated before the shift so that both directions
    // round the step towards zero.
    const int v = a >= 0 ? i + ((n * (255 - i)) >> 8) : i - (((-n) * (255 - i)) >> 8);
    t[static_cast<size_t>(i)] = clamp_byte(v);
    // A stop during table building leaves the image untouched, because even the conversion to 24
    // bits comes later.
    if (stop_requested) return 1;
  }
  make_rgb24(image);
  if (image.IsEmpty()) return 0;
  // Once one row has seen the stop request, this flag makes the remaining rows return early and
  // the call report 1.
  std::atomic<bool> stopped{false};
  for_each_rgb_row(image, [&](TRGB* row, int w, int) {
    if (stopped || stop_requested) {
      stopped = true;
      return;
    }
    for (int x = 0; x < w; ++x) row[x] = TRGB{t[row[x].b], t[row[x].g], t[row[x].r]};
  });
  return stopped || stop_requested ? 1 : 0;
}

// Squaring makes small contrast amounts gentle: 50 becomes 25, -50 becomes -25, and amounts below
// 10 in size become 0. The square loses the sign, so it is put back before the clamp. Contrast
// comes first, so the brightness offset is not itself scaled by it.
int edit_bc(TPxBitmap& image, int brightness, int contrast) {
  int c = contrast * contrast / 100;
  if (contrast < 0) c = -c;
  c = std::clamp(c, -100, 100);
  TImageProc proc(&image);
  proc.ConvertTo24Bit();
  proc.Contrast(c);
  proc.IntensityRGBAll(brightness, brightness, brightness);
  return 0;
}

int edit_gamma(TPxBitmap& image, double gamma) {
  TImageProc proc(&image);
  proc.GammaCorrect(gamma, pxcAll);
  return 0;
}

int edit_rgb(TPxBitmap& image, int red, int green, int blue) {
  TImageProc proc(&image);
  proc.IntensityRGBAll(red, green, blue);
  return 0;
}

int edit_hsv(TPxBitmap& image, int hue, int saturation, int value) {
  TImageProc proc(&image);
  proc.HSVvar(hue, saturation, value);
  return 0;
}

int edit_hls(TPxBitmap& image, int hue_shift, int, int saturation) {
  // No shift and no saturation change: the brightness match below would still move pixels by
  // its rounding, so the picture is left exactly as it is.
  if (hue_shift % 360 == 0 && saturation == 0) return 0;
  make_rgb24(image);
  if (image.IsEmpty()) return 0;
  const double s = saturation;
  try {
    for_each_rgb_pixel(image, [&](TRGB& p) {
      double h, sat, v;
      PxRGBToHSVf(p, h, sat, v);
      // A rise is weighted by sqrt(sat) * (1 - sat), so greys stay grey and full saturation does
      // not overshoot: at +100, 0.25 becomes 0.25 + 0.5 * 0.75 = 0.625. A cut is proportional, and
      // -100 gives grey.
      if (s > 0)
        sat += std::sqrt(sat) * (1 - sat) * s / 100;
      else if (s < 0)
        sat += s * sat / 100;
      sat = std::clamp(sat, 0.0, 1.0);
      // The hue is rounded to whole degrees. The added 360 keeps the remainder from going negative
      // for shifts down to -360.
      h = (PxRoundEven(h * 360 + 360 + hue_shift) % 360) / 360.0;
      if (h < 0) h += 1;  // a shift of more than a turn backwards
      const TRGB n = PxHSVfToRGB(h, sat, v);
      const int m = (p.r + p.g + p.b) / 3, m2 = (n.r + n.g + n.b) / 3;
      // A channel sum below 3 has an integer mean of 0, which cannot serve as the divisor below,
      // so the pixel becomes black.
      if (m2 == 0) {
        p = TRGB{0, 0, 0};
        return;
      }
      const double k = static_cast<double>(m) / m2;
      p = TRGB{PxRoundByte(n.b * k), PxRoundByte(n.g * k), PxRoundByte(n.r * k)};
    });
  } catch (const std::exception&) {
    return 1;
  }
  return 0;
}

namespace {

// Stretches the grey levels lo..hi over 0..255 when more than `clip` pixels lie outside them at
// either end; `hi_none` is hi when no level from the top reaches it.
void stretch_grey_histogram(TPxBitmap& image, std::int64_t clip, int hi_none) {
  TImageProc proc(&image);
  proc.ConvertTo24Bit();
  TPxHistogram hist;
  proc.GetHistogram(hist);
  int lo = 0, hi = hi_none;
  std::int64_t sum = 0;
  for (int i = 0; i < 256; ++i)
    if ((sum += hist[i].gray) > clip) {
      lo = i;
      break;
    }
  sum = 0;
  for (int i = 255; i >= 0; --i)
    if ((sum += hist[i].gray) > clip) {
      hi = i;
      break;
    }
  // A single remaining level has no range to stretch and would divide by zero; the image is then
  // left as the 24-bit conversion made it.
  if (hi == lo) return;
  make_rgb24(image);
  const double f = 255.0 / (hi - lo);
  std::uint8_t t[256];
  for (int c = 0; c < 256; ++c) t[c] = PxRoundByte((c - lo) * f);
  map_all_channels(image, t);
}

// Widened before multiplying, so the product of large dimensions does not overflow int.
std::int64_t pixel_count(TPxBitmap& image) {
  return static_cast<std::int64_t>(image.GetWidth()) * image.GetHeight();
}

// Per-channel maxima (blue, green, red) of a px24RGB image, rows split over the pool.
std::array<int, 3> channel_maxima(TPxBitmap& image) {
  const int h = image.GetHeight(), w = image.GetWidth(), bands = PxColourBands(image);
  // One slot per band lets the bands run without locking; the slots are merged once all of them
  // are done. The rows are read as TRGB, so the caller converts the image first.
  std::vector<std::array<int, 3>> part(static_cast<size_t>(bands), {0, 0, 0});
  PxRunBands(h, bands, [&](int first, int count, int band) {
    auto& m = part[static_cast<size_t>(band)];
    for (int y = first; y < first + count; ++y) {
      const TRGB* p = rgb_row(image, y);
      for (int x = 0; x < w; ++x) {
        m[0] = std::max<int>(m[0], p[x].b);
        m[1] = std::max<int>(m[1], p[x].g);
        m[2] = std::max<int>(m[2], p[x].r);
      }
    }
  });
  std::array<int, 3> m{0, 0, 0};
  for (const auto& p : part)
    for (int c = 0; c < 3; ++c) m[c] = std::max(m[c], p[c]);
  return m;
}

double lightness_of(TRGB c) {
  double h, s, l;
  PxRGBToHSL(c, h, s, l);
  return l;
}

}  // namespace

int edit_auto_colors(TPxBitmap& image) {
  if (image.IsEmpty()) return 0;
  stretch_grey_histogram(image, PxRoundEven(pixel_count(image) * 0.5 / 100), 0);
  return 0;
}

// Intensity 50 on 1,000,000 pixels gives a clip of 2500 at each end, which is 0.25 per cent.
int edit_auto_enhance(TPxBitmap& image, int intensity) {
  if (image.IsEmpty()) return 0;
  stretch_grey_histogram(image, PxRoundEven(pixel_count(image) * (intensity / 100.0) / 100 / 2), 255);
  return 0;
}

// Takes two measuring passes: the first finds the channel maxima, the second averages the pixels
// whose lightness is above 90 per cent of that of the colour formed by those maxima. If the bright
// pixels average 200 in blue and the blue maximum is 250, blue is multiplied by 1.25.
int edit_auto_white(TPxBitmap& image) {
  make_rgb24(image);
  if (image.IsEmpty()) return 0;
  const std::array<int, 3> mx = channel_maxima(image);
  const double l0 = lightness_of(TRGB{static_cast<std::uint8_t>(mx[0]), static_cast<std::uint8_t>(mx[1]),
                                      static_cast<std::uint8_t>(mx[2])});
  const int h = image.GetHeight(), w = image.GetWidth(), bands = PxColourBands(image);
  struct Sum {
    double c[3] = {0, 0, 0};
    std::int64_t n = 0;
  };
  std::vector<Sum> part(static_cast<size_t>(bands));
  PxRunBands(h, bands, [&](int first, int count, int band) {
    Sum& s = part[static_cast<size_t>(band)];
    for (int y = first; y < first + count; ++y) {
      const TRGB* p = rgb_row(image, y);
      for (int x = 0; x < w; ++x)
        if (lightness_of(p[x]) > 0.9 * l0) {
          s.c[0] += p[x].b, s.c[1] += p[x].g, s.c[2] += p[x].r;
          ++s.n;
        }
    }
  });
  Sum all;
  for (const Sum& s : part) {
    for (int c = 0; c < 3; ++c) all.c[c] += s.c[c];
    all.n += s.n;
  }
  double gains[3];
  for (int c = 0; c < 3; ++c) {
    // When no pixel is bright enough the mean counts as 255, which also avoids dividing by a zero
    // count.
    const double mean = all.n ? all.c[c] / static_cast<double>(all.n) : 255.0;
    gains[c] = mean > 0 ? mx[static_cast<size_t>(c)] / mean : 1.0;
  }
  PxApplyChannelGains(image, gains);
  return 0;
}

int edit_white_balance(TPxBitmap& image, int red, int green, int blue) {
  make_rgb24(image);
  if (image.IsEmpty()) return 0;
  const std::array<int, 3> mx = channel_maxima(image);
  // Reordered to match the blue, green, red maxima. A reference red of 200 with a red maximum of
  // 250 gives a red gain of 1.25.
  const int ref[3] = {blue, green, red};
  double gains[3];
  for (int c = 0; c < 3; ++c) gains[c] = ref[c] > 0 ? static_cast<double>(mx[static_cast<size_t>(c)]) / ref[c] : 1.0;
  PxApplyChannelGains(image, gains);
  return 0;
}

int edit_photo_filter(TPxBitmap& image, int colour, int density, bool preserve_luminosity) {
  make_rgb24(image);
  if (image.IsEmpty()) return 0;
  // Density moves the factor from 1 towards the filter channel's share of 255: channel 51 at
  // density 50 gives (0.2 - 1) * 0.5 + 1 = 0.6. The mask picks one byte out of the shifted colour.
  const auto factor = [&](int channel) {
    return (static_cast<float>(channel & 0xFF) / 255.0f - 1.0f) * static_cast<float>(density) / 100.0f + 1.0f;
  };
  const float fr = factor(colour), fg = factor(colour >> 8), fb = factor(colour >> 16);
  for_each_rgb_pixel(image, [&](TRGB& p) {
    float r = fr * p.r, g = fg * p.g, b = fb * p.b;
    if (preserve_luminosity) {
      const float l = 0.21f * p.r + 0.71f * p.g + 0.07f * p.b;
      // The small constant keeps a black pixel from dividing by zero. The weights add up to 0.99,
      // which does no harm because the same sum stands on both sides of the ratio.
      const float l2 = 0.21f * r + 0.71f * g + 0.07f * b + 0.000001f;
      r = std::nearbyint(r * l / l2), g = std::nearbyint(g * l / l2), b = std::nearbyint(b * l / l2);
    }
    p = TRGB{PxRoundByte(b), PxRoundByte(g), PxRoundByte(r)};
  });
  return 0;
}

// Each routine reads its arguments by position and edits the context's image in place, so that
// image must be set before any of them runs.
void add_colour_tone_routines(TActionRoutineSet& set) {
  set.emplace("edit_exposure", [](TActionContext& c, TActionCall& a) { return edit_exposure(*c.image, a.i(0)); });
  set.emplace("edit_bc", [](TActionContext& c, TActionCall& a) { return edit_bc(*c.image, a.i(0), a.i(1)); });
  set.emplace("edit_gamma", [](TActionContext& c, TActionCall& a) { return edit_gamma(*c.image, a.d(0)); });
  set.emplace("edit_rgb", [](TActionContext& c, TActionCall& a) { return edit_rgb(*c.image, a.i(0), a.i(1), a.i(2)); });
  set.emplace("edit_hsv", [](TActionContext& c, TActionCall& a) { return edit_hsv(*c.image, a.i(0), a.i(1), a.i(2)); });
  set.emplace("edit_hls", [](TActionContext& c, TActionCall& a) { return edit_hls(*c.image, a.i(0), a.i(1), a.i(2)); });
  set.emplace("edit_auto_colors", [](TActionContext& c, TActionCall&) { return edit_auto_colors(*c.image); });
  set.emplace("edit_auto_enhance", [](TActionContext& c, TActionCall& a) { return edit_auto_enhance(*c.image, a.i(0)); });
  set.emplace("edit_auto_white", [](TActionContext& c, TActionCall&) { return edit_auto_white(*c.image); });
  set.emplace("edit_white_balance",
              [](TActionContext& c, TActionCall& a) { return edit_white_balance(*c.image, a.i(0), a.i(1), a.i(2)); });
  // An unread argument, the filter colour, density, preserve luminosity.
  set.emplace("edit_photo_filter",
              [](TActionContext& c, TActionCall& a) { return edit_photo_filter(*c.image, a.c(0), a.i(1), a.f(2)); });
}

}  // namespace pav
