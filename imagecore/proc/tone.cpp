/*
 * Adjusts the colour and tone of a bitmap in place: white balance, contrast, brightness,
 * saturation, tint, colour temperature, channel shifts, region recolouring and noise. The usual
 * course is to gather statistics or build lookup tables from the untouched image, then apply them
 * in a pass through PxMapRGB24, PxApplyChannelGains or a row callback. Gains and tables are
 * ordered b, g, r, as the samples lie in a pixel. An image in a format that a function does not
 * handle is left as it is.
 */
#include "imagecore/proc/tone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "imagecore/container/color.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/proc/colour_adjust.h"
#include "imagecore/proc/colour_models.h"
#include "imagecore/proc/row_bands.h"
#include "imagecore/proc/selection_edit.h"

namespace pav {

namespace {

bool Is24(TPxBitmap& b) { return !b.IsEmpty() && b.GetPixelFormat() == px24RGB; }

// Clamps before the cast, because converting a double outside the byte's range is undefined.
// Fractions are dropped, not rounded.
std::uint8_t TruncByte(double v) { return v <= 0 ? 0 : (v >= 255 ? 255 : static_cast<std::uint8_t>(v)); }

// Channel sums (b, g, r), counts of non-zero samples and maxima of a px24RGB image, per band.
struct TChannelStats {
  // The sums need 64 bits: at 255 per sample, a signed 32-bit sum would overflow after about 8.4
  // million pixels.
  std::int64_t sum[3] = {}, nonzero[3] = {};
  int max[3] = {};
};
// Each band fills its own entry of part, so the bands need no lock; the partial sums, counts and
// maxima are merged after PxRunBands has finished.
TChannelStats ChannelStats(TPxBitmap& bmp) {
  const int w = bmp.GetWidth();
  const int n = PxColourBands(bmp);
  std::vector<TChannelStats> part(n);
  PxRunBands(bmp.GetHeight(), n, [&](int first, int count, int band) {
    TChannelStats& s = part[band];
    for (int y = first; y < first + count; ++y) {
      const std::uint8_t* p = bmp.GetScanLine(y);
      for (int x = 0; x < w * 3; x += 3)
        for (int c = 0; c < 3; ++c) {
          const int v = p[x + c];
          s.sum[c] += v;
          s.nonzero[c] += v != 0;
          s.max[c] = std::max(s.max[c], v);
        }
    }
  });
  TChannelStats t;
  for (const auto& s : part)
    for (int c = 0; c < 3; ++c) {
      t.sum[c] += s.sum[c];
      t.nonzero[c] += s.nonzero[c];
      t.max[c] = std::max(t.max[c], s.max[c]);
    }
  return t;
}

}  // namespace

void PxWhiteBalanceCoef(TPxBitmap& Bitmap, double Red, double Green, double Blue) {
  if (!Is24(Bitmap)) return;
  const double g[3] = {Blue, Green, Red};
  PxApplyChannelGains(Bitmap, g);
}

void PxWhiteBalanceGrayWorld(TPxBitmap& Bitmap) {
  if (!Is24(Bitmap)) return;
  const TChannelStats s = ChannelStats(Bitmap);
  double mean[3], m = 0;
  for (int c = 0; c < 3; ++c) {
    // Zero samples are left out of the mean, so black areas do not pull a channel down.
    mean[c] = s.nonzero[c] ? static_cast<double>(s.sum[c]) / s.nonzero[c] : 0;
    m = std::max(m, mean[c]);
  }
  double g[3];
  // Every channel is raised to the largest mean. Means of 80, 100 and 120 give gains of 1.5, 1.2
  // and 1. A channel that is zero throughout keeps gain 1, which avoids a division by zero.
  for (int c = 0; c < 3; ++c) g[c] = mean[c] > 0 ? m / mean[c] : 1;
  PxApplyChannelGains(Bitmap, g);
}

void PxWhiteBalanceWhiteAt(TPxBitmap& Bitmap, int WhiteX, int WhiteY) {
  if (!Is24(Bitmap) || WhiteX < 0 || WhiteY < 0 || WhiteX >= Bitmap.GetWidth() || WhiteY >= Bitmap.GetHeight()) return;
  const TChannelStats s = ChannelStats(Bitmap);
  const TRGB w = Bitmap.GetPixels_px24RGB(WhiteX, WhiteY);
  const int wc[3] = {w.b, w.g, w.r};
  double g[3];
  // The gain carries the chosen pixel up to the channel's maximum: a sample of 200 with a maximum
  // of 250 gives 1.25. A sample of 0 is divided as 1.
  for (int c = 0; c < 3; ++c) g[c] = static_cast<double>(s.max[c]) / std::max(1, wc[c]);
  PxApplyChannelGains(Bitmap, g);
}

void PxWhiteBalanceAutoWhite(TPxBitmap& Bitmap) {
  if (!Is24(Bitmap)) return;
  const int w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  std::int64_t sum[3] = {}, n = 0;
  for (int y = 0; y < h; ++y) {
    const TRGB* p = reinterpret_cast<const TRGB*>(Bitmap.GetScanLine(y));
    for (int x = 0; x < w; ++x) {
      double H, S, L;
      PxRGBToHSL(p[x], H, S, L);
      // Pale, light pixels are the candidates for white; the next test drops those whose hue lies
      // in one of three bands.
      if (!(S < 0.3 && L > 0.7)) continue;
      if ((H >= 0.01 && H <= 0.04) || (H >= 0.35 && H <= 0.50) || (H >= 0.57 && H <= 0.59)) continue;
      sum[0] += p[x].b, sum[1] += p[x].g, sum[2] += p[x].r;
      ++n;
    }
  }
  double g[3];
  // Brings the candidates' mean to 255, so a mean of 204 gives 1.25. Without candidates the mean
  // is taken as 255 and the gain is 1, which leaves the image's balance alone.
  for (int c = 0; c < 3; ++c) g[c] = 255.0 / (n ? static_cast<double>(sum[c]) / n : 255.0);
  PxApplyChannelGains(Bitmap, g);
}

void PxAdjustGainOffset(TPxBitmap& Bitmap) {
  if (Bitmap.IsEmpty()) return;
  const TPxPixelFormat pf = Bitmap.GetPixelFormat();
  if (pf != px24RGB && pf != px48RGB) return;
  const int w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  // The starting values lie outside the sample range, so the first sample replaces both.
  int mn[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, mx[3] = {-1, -1, -1};
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = Bitmap.GetScanLine(y);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const int v = pf == px24RGB ? row[x * 3 + c] : reinterpret_cast<const std::uint16_t*>(row)[x * 3 + c];
        mn[c] = std::min(mn[c], v), mx[c] = std::max(mx[c], v);
      }
  }
  if (pf == px24RGB) {
    std::uint8_t t[3][256];
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i)
        t[c][i] = mx[c] > mn[c] ? TruncByte(static_cast<double>(i - mn[c]) * 255 / (mx[c] - mn[c])) : static_cast<std::uint8_t>(i);
    PxMapRGB24(Bitmap, t[0], t[1], t[2]);
    return;
  }
  // One block holds the three 65536-entry tables one after the other, so channel c starts at c *
  // 65536.
  std::vector<std::uint16_t> t(3 * 65536);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 65536; ++i) {
      const double v = mx[c] > mn[c] ? std::trunc(static_cast<double>(i - mn[c]) * 65535 / (mx[c] - mn[c])) : i;
      // Levels outside the image's range also get an entry, and the clamp keeps their conversion
      // to 16 bits defined.
      t[c * 65536 + i] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
    }
  PxForEachRow(Bitmap, [&](int, std::uint8_t* row) {
    std::uint16_t* p = reinterpret_cast<std::uint16_t*>(row);
    for (int x = 0; x < w * 3; x += 3)
      for (int c = 0; c < 3; ++c) p[x + c] = t[c * 65536 + p[x + c]];
  });
}

void PxAdjustBrightnessContrastSaturation(TPxBitmap& Bitmap, int Brightness, int Contrast, int Saturation) {
  if (!Is24(Bitmap)) return;
  // Brightness and saturation factors are fixed point with 256 as 1.0, so a setting of 0 gives 256
  // and a setting of 50 gives 384.
  const int bf = static_cast<int>((Brightness / 100.0 + 1) * 256);
  const int sf = static_cast<int>((Saturation / 100.0 + 1) * 256);
  // At 100 the cosine below is practically zero and the slope would explode, so 99 stands in for
  // it.
  if (Contrast == 100) Contrast = 99;
  // Slope of the contrast line: 1 at Contrast 0, about 1.41 at 50 and nearly 0 at -100, where
  // every level falls to the pivot of 170.
  const double k = Contrast < 1 ? std::cos(Contrast * 0.015708) : 1 / std::cos(Contrast * M_PI / 200);
  std::uint8_t C[256], L[256];
  for (int i = 0; i < 256; ++i) C[i] = PxClampByte(PxRoundEven((i - 170) * k + 170));
  // Brightness is applied first and its result goes through the contrast curve. At Brightness 50,
  // level 101 becomes (101 * 384 - 384 + 256) / 256 = 151 before C is read; at Brightness 0 the
  // index is j itself.
  for (int j = 0; j < 256; ++j) L[j] = C[PxClampInt((j * bf - bf + 256) / 256, 0, 255)];
  int S[256];
  for (int l = 0; l < 256; ++l) S[l] = (sf * (l + 1)) >> 8;
  int A[766];
  // Indexed by the sum of the three samples, 0..765. Adding A to S[c] scales a channel's distance
  // from the pixel's average: at Saturation 50, a sample of 120 in a pixel averaging 100 gives 100
  // - 151 + 181 = 130. At Saturation 0 the + 1 in S cancels out and the sample is unchanged.
  for (int s = 0; s < 766; ++s) A[s] = s / 3 - S[s / 3];
  const int w = Bitmap.GetWidth();
  PxForEachRow(Bitmap, [&](int, std::uint8_t* p) {
    for (int x = 0; x < w; ++x, p += 3) {
      // Read before the loop below, which overwrites the samples the sum is made of.
      const int a = A[p[0] + p[1] + p[2]];
      for (int c = 0; c < 3; ++c) p[c] = L[PxClampByte(a + S[p[c]])];
    }
  });
}

namespace {

// Equalisation curve of a 256-level histogram weighted by count^Exponent (0^0 counts 1).
void WeightedCurve(const std::int64_t hist[256], double Exponent, int out[256]) {
  double K[256], W = 0;
  for (int i = 0; i < 256; ++i) {
    W += std::pow(static_cast<double>(hist[i]), Exponent);
    K[i] = W;
  }
  // Scales the running total to 0..255. Exponent 1 is plain equalisation; exponent 0 weighs all
  // levels alike, so level 127 gives 255 * 128 / 256 = 127.5, cut to 127, and the curve is the
  // identity. Values between them blend the two effects.
  for (int i = 0; i < 256; ++i) out[i] = W > 0 ? PxClampInt(static_cast<int>(255 / W * K[i]), 0, 255) : i;
}

// Histograms of S and V in the 0..255 HSV model.
void HSV255Histograms(TPxBitmap& bmp, std::int64_t hs[256], std::int64_t hv[256]) {
  const int w = bmp.GetWidth(), h = bmp.GetHeight();
  for (int y = 0; y < h; ++y) {
    const TRGB* p = reinterpret_cast<const TRGB*>(bmp.GetScanLine(y));
    for (int x = 0; x < w; ++x) {
      int H, S, V;
      PxRGBToHSV255(p[x], H, S, V);
      ++hs[S];
      ++hv[V];
    }
  }
}

// Replaces saturation and value through their maps and keeps the hue. The histograms must be
// complete before this runs, since it overwrites the pixels they are counted from.
void MapHSV255(TPxBitmap& bmp, const int sMap[256], const int vMap[256]) {
  const int w = bmp.GetWidth();
  PxForEachRow(bmp, [&](int, std::uint8_t* row) {
    TRGB* p = reinterpret_cast<TRGB*>(row);
    for (int x = 0; x < w; ++x) {
      int H, S, V;
      PxRGBToHSV255(p[x], H, S, V);
      PxHSV255ToRGB(p[x], H, sMap[S], vMap[V]);
    }
  });
}

}  // namespace

void PxContrast2(TPxBitmap& Bitmap, double Amount) {
  if (!Is24(Bitmap)) return;
  std::int64_t hs[256] = {}, hv[256] = {};
  HSV255Histograms(Bitmap, hs, hv);
  int sMap[256], vMap[256];
  // Saturation passes through unchanged, so Amount acts on the value channel alone.
  for (int i = 0; i < 256; ++i) sMap[i] = i;
  WeightedCurve(hv, Amount, vMap);
  MapHSV255(Bitmap, sMap, vMap);
}

void PxAdjustLumSatHistogram(TPxBitmap& Bitmap, double Saturation, double Luminance) {
  if (!Is24(Bitmap)) return;
  std::int64_t hs[256] = {}, hv[256] = {};
  HSV255Histograms(Bitmap, hs, hv);
  int sMap[256], vMap[256];
  WeightedCurve(hs, Saturation, sMap);
  WeightedCurve(hv, Luminance, vMap);
  MapHSV255(Bitmap, sMap, vMap);
}

namespace {
// Channels that are not selected go through an identity table, so one PxMapRGB24 call serves every
// combination.
void MapSelected(TPxBitmap& bmp, const std::uint8_t* t, bool r, bool g, bool b) {
  std::uint8_t id[256];
  for (int i = 0; i < 256; ++i) id[i] = static_cast<std::uint8_t>(i);
  PxMapRGB24(bmp, b ? t : id, g ? t : id, r ? t : id);
}
}  // namespace

void PxContrast3(TPxBitmap& Bitmap, int Change, int Midpoint, bool DoRed, bool DoGreen, bool DoBlue) {
  if (!Is24(Bitmap) || Change == 0) return;
  Change = PxClampInt(Change, -255, 255);
  Midpoint = PxClampInt(Midpoint, -100, 100);
  const int m = Midpoint + 100, s = Change + 100;
  // Slope of the line through the midpoint, with both branches meeting at 1 when Change is 0.
  // Change -100 gives 1 / 5 = 0.2 and Change 50 gives 2. With Midpoint 0 the pivot is level 100,
  // so at slope 2 level 130 becomes 160 and level 40 is clamped to 0.
  const double f = s == 100 ? 1.0 : (s < 100 ? 1 / (5 - s / 25.0) : (s - 100) / 50.0 + 1);
  std::uint8_t t[256];
  for (int i = 0; i < 256; ++i) t[i] = TruncByte(std::trunc((i - m) * f + m));
  MapSelected(Bitmap, t, DoRed, DoGreen, DoBlue);
}

void PxIntensity(TPxBitmap& Bitmap, int LoLimit, int HiLimit, int Change, bool UseAverageRGB, bool DoRed,
                 bool DoGreen, bool DoBlue) {
  if (!Is24(Bitmap)) return;
  if (!(LoLimit != 255 && HiLimit != 0 && LoLimit < HiLimit && Change != 0) || HiLimit - LoLimit < 2) return;
  LoLimit = PxClampInt(LoLimit, 0, 255);
  HiLimit = PxClampInt(HiLimit, 0, 255);
  const int mid = static_cast<int>(LoLimit + (HiLimit - LoLimit) / 2.0);
  // Clamping can close a range that passed the first test: limits 254 and 300 become 254 and 255,
  // mid is then 254, and the step would divide by zero.
  if (mid <= LoLimit) return;
  const double step = static_cast<double>(Change) / (mid - LoLimit);
  std::uint8_t T[256];
  int D[256];
  for (int i = 0; i < 256; ++i) T[i] = static_cast<std::uint8_t>(i), D[i] = 0;
  double offset = 0;
  for (int i = LoLimit; i <= HiLimit; ++i) {
    // The offset climbs to mid and falls again, so the change fades out at both limits. With
    // limits 100 and 200 and Change 50 the step is 1: the offset is 1 at level 100, 51 at level
    // 150 and 1 again at level 200. Levels outside the limits keep the identity.
    offset += i <= mid ? step : -step;
    T[i] = TruncByte(std::trunc(i + offset));
    D[i] = static_cast<int>(offset);
  }
  if (!UseAverageRGB) {
    MapSelected(Bitmap, T, DoRed, DoGreen, DoBlue);
    return;
  }
  const int w = Bitmap.GetWidth();
  const bool sel[3] = {DoBlue, DoGreen, DoRed};
  PxForEachRow(Bitmap, [&](int, std::uint8_t* p) {
    for (int x = 0; x < w; ++x, p += 3) {
      // One offset, chosen by the pixel's average, is added to each selected channel. Here the
      // limits therefore test the average and not the single samples.
      const int d = D[(p[0] + p[1] + p[2]) / 3];
      for (int c = 0; c < 3; ++c)
        if (sel[c]) p[c] = PxClampByte(p[c] + d);
    }
  });
}

void PxAdjustSaturation(TPxBitmap& Bitmap, int Amount) {
  if (!Is24(Bitmap)) return;
  const double f = (Amount + 100) / 100.0;
  const int w = Bitmap.GetWidth();
  PxForEachRow(Bitmap, [&](int, std::uint8_t* p) {
    for (int x = 0; x < w; ++x, p += 3) {
      const double L = 0.3 * p[2] + 0.59 * p[1] + 0.11 * p[0];
      // Moves each channel along its distance from the pixel's luma L. Amount -100 gives plain
      // grey; Amount 50 takes a sample of 140 at luma 100 to 160. L is computed before the samples
      // are overwritten.
      for (int c = 0; c < 3; ++c) p[c] = PxClampByte(PxRoundEven(L + f * (p[c] - L)));
    }
  });
}

namespace {

// Tint rotation with an optional predicate of pixels to keep.
template <class Keep>
void Tint(TPxBitmap& bmp, int Amount, Keep keep) {
  const float angle = static_cast<float>(Amount) * 3.14159f / 180.0f;
  const float s = std::sin(angle) * 256.0f, c = std::cos(angle) * 256.0f;
  const int w = bmp.GetWidth();
  PxForEachRow(bmp, [&](int, std::uint8_t* row) {
    TRGB* p = reinterpret_cast<TRGB*>(row);
    for (int x = 0; x < w; ++x) {
      if (keep(p[x])) continue;
      const int R = p[x].r, G = p[x].g, B = p[x].b;
      const int Y = PxRoundEven((30 * R + 59 * G + 11 * B) / 100.0);
      // u and v are blue minus luma and red minus luma, in hundredths. Rotating this pair by the
      // angle turns the hue while Y stays; a grey pixel has both at 0 and does not change.
      const int u = PxRoundEven((89 * B - 30 * R - 59 * G) / 100.0);
      const int v = PxRoundEven((70 * R - 59 * G - 11 * B) / 100.0);
      const int v2 = PxRoundEven((s * u + c * v) / 256.0);
      const int u2 = PxRoundEven((c * u - s * v) / 256.0);
      p[x].r = PxClampByte(Y + v2);
      p[x].b = PxClampByte(Y + u2);
      // Green follows from the rotated pair, because the weighted differences of the three
      // channels from Y must cancel out.
      p[x].g = PxClampByte(Y + PxRoundEven((-51 * v2 - 19 * u2) / 100.0));
    }
  });
}

}  // namespace

void PxAdjustTint(TPxBitmap& Bitmap, int Amount) {
  if (!Is24(Bitmap)) return;
  Tint(Bitmap, Amount, [](TRGB) { return false; });
}

void PxAdjustTint(TPxBitmap& Bitmap, int Amount, TRGB FixedStart, TRGB FixedEnd) {
  if (!Is24(Bitmap)) return;
  Tint(Bitmap, Amount, [&](TRGB p) {
    // Keeps pixels inside the box, both ends included. If FixedStart exceeds FixedEnd in one
    // channel, no pixel is kept and the whole image is tinted.
    return p.r >= FixedStart.r && p.r <= FixedEnd.r && p.g >= FixedStart.g && p.g <= FixedEnd.g &&
           p.b >= FixedStart.b && p.b <= FixedEnd.b;
  });
}

void PxAdjustTintFixedAt(TPxBitmap& Bitmap, int Amount, int FixedX, int FixedY) {
  if (!Is24(Bitmap)) return;
  if (FixedX < 0 || FixedY < 0 || FixedX >= Bitmap.GetWidth() || FixedY >= Bitmap.GetHeight()) {
    // A point outside the image has no colour to keep, so every pixel is tinted.
    PxAdjustTint(Bitmap, Amount);
    return;
  }
  // Copied before the pass starts; Tint then skips every pixel of exactly this colour, including
  // the one it was read from.
  const TRGB fixed = Bitmap.GetPixels_px24RGB(FixedX, FixedY);
  Tint(Bitmap, Amount, [&](TRGB p) { return p == fixed; });
}

namespace {
// Measured blackbody colours; the rows between them are interpolated linearly.
struct TAnchor {
  int kelvin;
  std::uint8_t r, g, b;
};
// Temperatures must ascend and reach 40000, the top of the clamped input: the search in
// PxBlackbodyColor relies on this to stop before the end of the table.
constexpr TAnchor kBlackbodyAnchors[] = {
    {1000, 255, 56, 0},    {1100, 255, 71, 0},    {2000, 255, 137, 18},  {4000, 255, 209, 163},
    {5500, 255, 236, 224}, {6500, 255, 249, 253}, {6600, 254, 249, 255}, {10000, 204, 219, 255},
    {20000, 168, 197, 255}, {30000, 159, 191, 255}, {39900, 155, 188, 255}, {40000, 155, 188, 255},
};
}  // namespace

TRGB PxBlackbodyColor(int Kelvin) {
  Kelvin = PxClampInt(Kelvin, 1000, 40000);
  const int row = std::min(Kelvin / 100 - 10, 390);
  // Rounds down to a full hundred: 3050 gives row 20 and k 3000. That is halfway between the
  // anchors at 2000 and 4000, so green becomes 137 + 72 * 0.5 = 173.
  const int k = 1000 + row * 100;
  std::size_t i = 0;
  while (kBlackbodyAnchors[i + 1].kelvin < k) ++i;
  const TAnchor& a = kBlackbodyAnchors[i];
  const TAnchor& b = kBlackbodyAnchors[i + 1];
  const double t = static_cast<double>(k - a.kelvin) / (b.kelvin - a.kelvin);
  auto lerp = [&](int x, int y) { return static_cast<std::uint8_t>(PxRoundEven(x + (y - x) * t)); };
  return PxCreateRGB(lerp(a.r, b.r), lerp(a.g, b.g), lerp(a.b, b.b));
}

void PxAdjustTemperature(TPxBitmap& Bitmap, int Kelvin) {
  if (!Is24(Bitmap)) return;
  const TRGB c = PxBlackbodyColor(Kelvin);
  std::uint8_t tr[256], tg[256], tb[256];
  for (int i = 0; i < 256; ++i) {
    // Scales the channel so that 255 becomes the blackbody colour's sample and 0 stays 0. With a
    // green of 173, level 100 becomes 17300 / 255, cut to 67.
    tr[i] = static_cast<std::uint8_t>(c.r * i / 255);
    tg[i] = static_cast<std::uint8_t>(c.g * i / 255);
    tb[i] = static_cast<std::uint8_t>(c.b * i / 255);
  }
  PxMapRGB24(Bitmap, tb, tg, tr);
}

void PxColorize(TPxBitmap& Bitmap, int Hue, int Saturation, double Luminosity) {
  if (Bitmap.IsEmpty()) return;
  const auto& cs = PxCoreSettings();
  const int rc = cs.RedToGrayCoef, gc = cs.GreenToGrayCoef, bc = cs.BlueToGrayCoef;
  auto colourOf = [&](TRGB p) {
    TRGB out;
    // Dividing by 256 brings the grey to the 0..99 scale of V: when the coefficients add up to
    // 100, white gives 25500 / 256 = 99 before Luminosity is applied.
    const int V = static_cast<int>(Luminosity * ((rc * p.r + gc * p.g + bc * p.b) / 256));
    PxHSVToRGB(out, Hue, Saturation, V);
    return out;
  };
  if (Bitmap.GetPixelFormat() == px8p) {
    // For a palette image it is enough to recolour the entries; the pixels keep their indexes.
    for (int i = 0; i < Bitmap.GetPaletteLength(); ++i) Bitmap.SetPalette(i, colourOf(Bitmap.GetPalette(i)));
    return;
  }
  if (Bitmap.GetPixelFormat() != px24RGB) return;
  const int w = Bitmap.GetWidth();
  PxForEachRow(Bitmap, [&](int, std::uint8_t* row) {
    TRGB* p = reinterpret_cast<TRGB*>(row);
    for (int x = 0; x < w; ++x) p[x] = colourOf(p[x]);
  });
}

void PxMapGrayToColor(TPxBitmap& Bitmap, const TRGB Map[256]) {
  if (!Is24(Bitmap)) return;
  const auto& cs = PxCoreSettings();
  const int rc = cs.RedToGrayCoef, gc = cs.GreenToGrayCoef, bc = cs.BlueToGrayCoef;
  const int w = Bitmap.GetWidth();
  PxForEachRow(Bitmap, [&](int, std::uint8_t* row) {
    TRGB* p = reinterpret_cast<TRGB*>(row);
    // The clamp keeps the index inside the 256 entries even if the coefficients do not add up to
    // 100.
    for (int x = 0; x < w; ++x) p[x] = Map[PxClampInt((rc * p[x].r + gc * p[x].g + bc * p[x].b) / 100, 0, 255)];
  });
}

void PxShiftChannel(TPxBitmap& Bitmap, int OffsetX, int OffsetY, int Channel, int FillValue) {
  if (Bitmap.IsEmpty() || Channel < 0 || Channel > 2) return;
  const TPxPixelFormat pf = Bitmap.GetPixelFormat();
  if (pf != px24RGB && pf != px48RGB) return;
  const int w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  // The channel alone, copied out first so the shift can read any row.
  std::vector<std::uint16_t> src(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = Bitmap.GetScanLine(y);
    for (int x = 0; x < w; ++x)
      src[static_cast<std::size_t>(y) * w + x] =
          pf == px24RGB ? row[x * 3 + Channel] : reinterpret_cast<const std::uint16_t*>(row)[x * 3 + Channel];
  }
  const int fill = pf == px24RGB ? PxClampByte(FillValue) : PxClampWord(FillValue);
  PxForEachRow(Bitmap, [&](int y, std::uint8_t* row) {
    for (int x = 0; x < w; ++x) {
      // Looks back from the target to its source, so positive offsets move the channel right and
      // down. With OffsetX 5, column 7 reads column 2; column 3 has no source and takes the fill,
      // or the nearest edge sample when FillValue is negative.
      int sx = x - OffsetX, sy = y - OffsetY;
      int v;
      if (sx >= 0 && sy >= 0 && sx < w && sy < h)
        v = src[static_cast<std::size_t>(sy) * w + sx];
      else if (FillValue >= 0)
        v = fill;
      else
        v = src[static_cast<std::size_t>(PxClampInt(sy, 0, h - 1)) * w + PxClampInt(sx, 0, w - 1)];
      if (pf == px24RGB)
        row[x * 3 + Channel] = static_cast<std::uint8_t>(v);
      else
        reinterpret_cast<std::uint16_t*>(row)[x * 3 + Channel] = static_cast<std::uint16_t>(v);
    }
  });
}

void PxCastColor(TPxBitmap& Bitmap, int x, int y, TRGB NewColor, int Tolerance) {
  if (!Is24(Bitmap)) return;
  // The region is found on the unchanged image before any pixel is painted. The grid is row by
  // row, w entries to a row, and an empty one means there is nothing to paint.
  const TPxRegionGrid g = PxMagicWandRegion(Bitmap, x, y, Tolerance, false);
  if (g.empty()) return;
  const int w = Bitmap.GetWidth();
  PxForEachRow(Bitmap, [&](int r, std::uint8_t* row) {
    TRGB* p = reinterpret_cast<TRGB*>(row);
    for (int c = 0; c < w; ++c)
      if (g[static_cast<std::size_t>(r) * w + c]) p[c] = NewColor;
  });
}

void PxCastAlpha(TPxBitmap& Bitmap, int x, int y, int NewAlpha, int Tolerance) {
  if (!Is24(Bitmap)) return;
  const TPxRegionGrid g = PxMagicWandRegion(Bitmap, x, y, Tolerance, false);
  if (g.empty()) return;
  // The region comes from the colours, but the new value goes into the separate alpha image;
  // without one the call ends here.
  TPxBitmap* alpha = Bitmap.GetAlphaChannel();
  if (!alpha) return;
  const int w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  const std::uint8_t a = PxClampByte(NewAlpha);
  for (int r = 0; r < h; ++r) {
    std::uint8_t* row = alpha->GetScanLine(r);
    for (int c = 0; c < w; ++c)
      if (g[static_cast<std::size_t>(r) * w + c]) row[c] = a;
  }
  alpha->SyncFull();
}

void PxRandom(TPxBitmap& Bitmap, double Mean, double StdDev, std::uint64_t Seed) {
  if (Bitmap.IsEmpty()) return;
  const TPxPixelFormat pf = Bitmap.GetPixelFormat();
  if (pf != px8g && pf != px24RGB) return;
  // One generator for this call, drawn in pixel order on this thread: the image depends on the
  // seed only.
  std::mt19937_64 gen(Seed);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  auto sample = [&]() {
    double u, v, s;
    // Polar method for normal deviates: points are drawn until one falls inside the unit circle.
    // The centre is rejected too, since the logarithm and the division below need s above 0.
    do {
      u = uni(gen);
      v = uni(gen);
      s = u * u + v * v;
    } while (s >= 1 || s == 0);
    const double n = u * std::sqrt(-2 * std::log(s) / s);
    // Mean and StdDev are fractions of full scale: with 0.5 and 0.1, a deviate of 1 gives 255 *
    // 0.6 = 153. Values beyond the byte range pile up at 0 and 255.
    return PxClampByte(PxRoundEven(255 * (Mean + StdDev * n)));
  };
  const int w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  for (int y = 0; y < h; ++y) {
    std::uint8_t* p = Bitmap.GetScanLine(y);
    if (pf == px8g) {
      for (int x = 0; x < w; ++x) p[x] = sample();
    } else {
      for (int x = 0; x < w; ++x, p += 3) {
        // Drawn red, green, blue, against the byte order. Changing this order would give a
        // different image for the same seed.
        p[2] = sample();
        p[1] = sample();
        p[0] = sample();
      }
    }
  }
}

}  // namespace pav
