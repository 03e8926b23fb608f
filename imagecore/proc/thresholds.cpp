/*
 * Changes 24-bit RGB images in place by level tables, by a neighbourhood-aware equalisation or by
 * colour-range tests. The per-channel operations fill 256-entry tables in b, g, r order and hand
 * them to PxMapRGB24; the others walk the rows through PxForEachRow. Row callbacks write to their
 * own row and share nothing but read-only data and one atomic counter, so the order in which rows
 * run does not matter.
 */
#include "imagecore/proc/thresholds.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "imagecore/container/color.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/proc/colour_models.h"
#include "imagecore/proc/row_bands.h"

namespace pav {

namespace {
bool Is24(TPxBitmap& b) { return !b.IsEmpty() && b.GetPixelFormat() == px24RGB; }
}  // namespace

void PxThreshold(TPxBitmap& Bitmap, TRGB DownLimit, TRGB UpLimit, TRGB DownVal, TRGB UpVal) {
  if (!Is24(Bitmap)) return;
  // Needed because the lower test includes its limit: with a black DownLimit, level 0 would
  // otherwise still be replaced by DownVal.
  if (DownLimit == TRGB{0, 0, 0} && UpLimit == TRGB{255, 255, 255}) return;
  const std::uint8_t dl[3] = {DownLimit.b, DownLimit.g, DownLimit.r}, ul[3] = {UpLimit.b, UpLimit.g, UpLimit.r};
  const std::uint8_t dv[3] = {DownVal.b, DownVal.g, DownVal.r}, uv[3] = {UpVal.b, UpVal.g, UpVal.r};
  std::uint8_t t[3][256];
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) {
      // The upper test sees the result of the lower one. With limits 50 and 200, a DownVal of 220
      // is itself above 200 and ends as UpVal.
      int v = i <= dl[c] ? dv[c] : i;
      if (v > ul[c]) v = uv[c];
      t[c][i] = static_cast<std::uint8_t>(v);
    }
  PxMapRGB24(Bitmap, t[0], t[1], t[2]);
}

void PxThreshold2(TPxBitmap& Bitmap, int LoThreshold, int HiThreshold, bool Red, bool Green, bool Blue) {
  if (!Is24(Bitmap)) return;
  // Dividing by k1 is multiplying by LoThreshold / 255, and likewise for k2. With thresholds 51
  // and 204, k1 is 5 and k2 is 1.25: level 0 lifts to 51 and stays there, while level 55 lifts to
  // 200 / 5 + 55 = 95 and is scaled to 76.
  const double k1 = LoThreshold == 0 ? 255 : 255.0 / LoThreshold;
  const double k2 = HiThreshold == 0 ? 255 : 255.0 / HiThreshold;
  std::uint8_t t[256], id[256];
  for (int i = 0; i < 256; ++i) {
    // Without a lower threshold nothing is lifted (the plain formula would turn 0 into 1).
    const int first = LoThreshold == 0 ? i : PxClampByte(static_cast<int>((255 - i) / k1 + i));
    // The scaled value is kept as a byte, as the table stores it.
    t[i] = first > LoThreshold ? static_cast<std::uint8_t>(static_cast<int>(first / k2)) : static_cast<std::uint8_t>(first);
    id[i] = static_cast<std::uint8_t>(i);
  }
  PxMapRGB24(Bitmap, Blue ? t : id, Green ? t : id, Red ? t : id);
}

void PxHistEqualize(TPxBitmap& Bitmap, TRGB LoThresh, TRGB HiThresh) {
  if (!Is24(Bitmap)) return;
  const int lo[3] = {LoThresh.b, LoThresh.g, LoThresh.r};
  // Raised to at least 1 because the second stretch divides by it.
  const int hi[3] = {std::max<int>(HiThresh.b, 1), std::max<int>(HiThresh.g, 1), std::max<int>(HiThresh.r, 1)};
  if (hi[0] == lo[0] && hi[1] == lo[1] && hi[2] == lo[2]) return;
  std::uint8_t t[3][256];
  for (int c = 0; c < 3; ++c) {
    const double d = lo[c] == 255 ? 1 : 255 - lo[c];
    for (int i = 0; i < 256; ++i) {
      // The first stretch clamps before the second one reads it. With limits 55 and 170, level 135
      // gives 80 / 200 * 255 = 102, then 102 / 170 * 255 = 153; levels below 55 give 0.
      const int l = PxClampByte(PxRoundEven((i - lo[c]) / d * 255));
      t[c][i] = PxClampByte(PxRoundEven(l / static_cast<double>(hi[c]) * 255));
    }
  }
  PxMapRGB24(Bitmap, t[0], t[1], t[2]);
}

void PxHistAutoEqualize(TPxBitmap& Bitmap) {
  if (!Is24(Bitmap)) return;
  const int w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  const auto& cs = PxCoreSettings();
  const int rc = cs.RedToGrayCoef, gc = cs.GreenToGrayCoef, bc = cs.BlueToGrayCoef;
  auto grey = [&](int r, int g, int b) { return PxClampInt((rc * r + gc * g + bc * b) / 100, 0, 255); };
  // Every pixel is counted, so that the histogram adds up to the N the quota is made of.
  std::int64_t hist[256] = {};
  for (int y = 0; y < h; ++y) {
    const TRGB* p = reinterpret_cast<const TRGB*>(Bitmap.GetScanLine(y));
    for (int x = 0; x < w; ++x) ++hist[grey(p[x].r, p[x].g, p[x].b)];
  }
  // Each output level is meant to take this many pixels. With a quota of 10, a first grey level of
  // 35 pixels spans outputs 0 to 3 and carries 5 pixels over to the next grey level.
  const double quota = static_cast<double>(w) * h / 256;
  int low[256], high[256];
  double acc = 0;
  int j = 0;
  for (int g = 0; g < 256; ++g) {
    low[g] = std::min(j, 255);
    acc += static_cast<double>(hist[g]);
    while (acc > quota) {
      acc -= quota;
      ++j;
    }
    high[g] = std::min(j, 255);
  }
  // The source rows stay as they are while the result is built: a copy of the image is read.
  std::vector<TRGB> src(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    std::copy_n(reinterpret_cast<const TRGB*>(Bitmap.GetScanLine(y)), w, &src[static_cast<std::size_t>(y) * w]);
  PxForEachRow(Bitmap, [&](int y, std::uint8_t* row) {
    TRGB* out = reinterpret_cast<TRGB*>(row);
    for (int x = 0; x < w; ++x) {
      const TRGB s = src[static_cast<std::size_t>(y) * w + x];
      const int G = grey(s.r, s.g, s.b);
      // The pixel's grey decides which case applies, but each channel is then looked up by its own
      // value, so low and high serve as curves for all three channels.
      if (low[G] == high[G]) {
        out[x] = TRGB{static_cast<std::uint8_t>(low[s.b]), static_cast<std::uint8_t>(low[s.g]), static_cast<std::uint8_t>(low[s.r])};
        continue;
      }
      int sr = 0, sg = 0, sb = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        // Coordinates are clamped at the borders, so edge pixels repeat and the sum always has
        // nine samples to divide by.
        const int yy = PxClampInt(y + dy, 0, h - 1);
        for (int dx = -1; dx <= 1; ++dx) {
          const TRGB& n = src[static_cast<std::size_t>(yy) * w + PxClampInt(x + dx, 0, w - 1)];
          sr += n.r, sg += n.g, sb += n.b;
        }
      }
      const TRGB mean{static_cast<std::uint8_t>(sb / 9), static_cast<std::uint8_t>(sg / 9), static_cast<std::uint8_t>(sr / 9)};
      const int J = grey(mean.r, mean.g, mean.b);
      if (J > high[G])
        out[x] = TRGB{static_cast<std::uint8_t>(high[s.b]), static_cast<std::uint8_t>(high[s.g]), static_cast<std::uint8_t>(high[s.r])};
      else if (J < low[G])
        out[x] = TRGB{static_cast<std::uint8_t>(low[s.b]), static_cast<std::uint8_t>(low[s.g]), static_cast<std::uint8_t>(low[s.r])};
      else
        out[x] = mean;
    }
  });
}

void PxCastColorRange(TPxBitmap& Bitmap, TRGB BeginColor, TRGB EndColor, TRGB CastColor) {
  if (!Is24(Bitmap)) return;
  const int w = Bitmap.GetWidth();
  PxForEachRow(Bitmap, [&](int, std::uint8_t* row) {
    TRGB* p = reinterpret_cast<TRGB*>(row);
    for (int x = 0; x < w; ++x)
      if (p[x].r >= BeginColor.r && p[x].r <= EndColor.r && p[x].g >= BeginColor.g && p[x].g <= EndColor.g &&
          p[x].b >= BeginColor.b && p[x].b <= EndColor.b)
        p[x] = CastColor;
  });
}

std::int64_t PxMatchHSVRange(TPxBitmap& Bitmap, int HueBegin, int HueEnd, int SatBegin, int SatEnd, int ValBegin,
                             int ValEnd, bool ColorizeMatched, TRGB MatchColor, bool ColorizeNonMatched,
                             TRGB NonMatchColor) {
  if (!Is24(Bitmap)) return 0;
  const int w = Bitmap.GetWidth();
  std::atomic<std::int64_t> count{0};
  PxForEachRow(Bitmap, [&](int, std::uint8_t* row) {
    TRGB* p = reinterpret_cast<TRGB*>(row);
    // Counted per row and added once at its end, so rows running at the same time seldom touch the
    // shared counter.
    std::int64_t n = 0;
    for (int x = 0; x < w; ++x) {
      int H, S, V;
      PxRGBToHSV(p[x], H, S, V);
      // Both ends are included. A hue range of 350 to 10 matches nothing, since no hue passes both
      // tests.
      const bool m = H >= HueBegin && H <= HueEnd && S >= SatBegin && S <= SatEnd && V >= ValBegin && V <= ValEnd;
      if (m) {
        ++n;
        if (ColorizeMatched) p[x] = MatchColor;
      } else if (ColorizeNonMatched) {
        p[x] = NonMatchColor;
      }
    }
    count += n;
  });
  return count.load();
}

}  // namespace pav
