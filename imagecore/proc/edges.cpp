/*
 * Finds the edges of a page image and the angle at which the page lies. PxSkewDetection prepares a
 * px1g image, through PxShenCastan, a stretch or the page as it is, and hands it to PxHoughSkew,
 * where black pixels vote for lines. PxSkewDetectionFine works differently: it rotates copies and
 * keeps the angle where PxRowProfileVariation is highest. Both edge detectors first read the grey
 * levels into a plane of their own, so the bitmap they read may also be the one they overwrite.
 * Nothing is kept between calls, but the grey weights and the default resample filter are
 * process-wide settings.
 */
#include "imagecore/proc/edges.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "imagecore/container/color.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/proc/row_pixels.h"
#include "imagecore/proc/rank_filters.h"
#include "imagecore/proc/resample.h"
#include "imagecore/proc/resample_fast.h"
#include "imagecore/proc/rotate.h"

namespace pav {

namespace {

// A plain W x H plane of one sample type.
template <class T>
struct TPlane {
  int W = 0, H = 0;
  std::vector<T> v;
  // Samples start at zero, and the edge detector relies on that for the margins of its label and
  // mark planes. The accessors do no range check.
  TPlane(int w, int h) : W(w), H(h), v(static_cast<std::size_t>(w) * h) {}
  T& at(int x, int y) { return v[static_cast<std::size_t>(y) * W + x]; }
  T at(int x, int y) const { return v[static_cast<std::size_t>(y) * W + x]; }
};

struct TGreyWeights {
  int r, g, b;
  TGreyWeights() : r(PxCoreSettings().RedToGrayCoef), g(PxCoreSettings().GreenToGrayCoef), b(PxCoreSettings().BlueToGrayCoef) {}
  // The weights are percentages: with 30, 59 and 11 the colour (200, 100, 50) gives 12450 / 100 =
  // 124. The clamp matters when the configured weights add up to more than 100.
  std::uint8_t operator()(TRGB c) const { return static_cast<std::uint8_t>(PxClampInt((r * c.r + g * c.g + b * c.b) / 100, 0, 255)); }
};

// The image's grey levels, reading every format as 24-bit colour.
TPlane<std::uint8_t> grey_plane(TPxBitmap* Source) {
  const int w = Source->GetWidth(), h = Source->GetHeight();
  TPlane<std::uint8_t> g(w, h);
  const TGreyWeights grey;
  const bool rgb = Source->GetPixelFormat() == px24RGB;
  for (int y = 0; y < h; ++y) {
    if (rgb) {
      const TRGB* p = reinterpret_cast<const TRGB*>(Source->GetScanLine(y));
      for (int x = 0; x < w; ++x) g.at(x, y) = grey(p[x]);
    } else {
      for (int x = 0; x < w; ++x) g.at(x, y) = grey(Source->GetPixels(x, y));
    }
  }
  Source->UnMapAllRows();
  return g;
}

// ISEF recursive smoothing of one line of n samples with stride `step`.
void isef_line(float* x, std::ptrdiff_t step, int n, double b, std::vector<double>& A, std::vector<double>& B) {
  // Together the two passes weight a sample k steps away by a1 * b^|k|, which sums to 1 on an
  // endless line. Samples beyond the ends count as 0, so results near the ends come out too dark;
  // the periodic margin keeps most of that off the image.
  const double a1 = (1 - b) / (1 + b), a2 = b * a1;
  A.resize(static_cast<std::size_t>(n));
  B.resize(static_cast<std::size_t>(n));
  A[0] = a1 * x[0];
  for (int i = 1; i < n; ++i) A[i] = a1 * x[i * step] + b * A[i - 1];
  B[n - 1] = a2 * x[(n - 1) * step];
  for (int i = n - 2; i >= 0; --i) B[i] = a2 * x[i * step] + b * B[i + 1];
  // B is taken from i + 1 because A[i] already holds the sample itself. The line can be
  // overwritten only now, since both passes read the unsmoothed samples.
  for (int i = 0; i < n - 1; ++i) x[i * step] = static_cast<float>(A[i] + B[i + 1]);
  x[(n - 1) * step] = static_cast<float>(A[n - 1]);
}

constexpr int kOutline = 25;
// The analysed band starts kOutline pixels inside the padded plane and the image two pixels
// further in, so image pixels have analysed neighbours on all sides.
constexpr int kEmbed = kOutline + 2;

}  // namespace

void PxShenCastan(TPxBitmap* Source, TPxBitmap* Target, int WindowSize, double Ratio, double Smooth, int ThinFactor,
                  bool DoHysteresis, const TPxProgressEvent& OnProgress, void* Sender) {
  if (!Source || Source->IsEmpty() || !Target) return;
  auto progress = [&](int step) {
    if (OnProgress) OnProgress(Sender, step * 100 / 6);
  };
  // The source is read completely here, before Target is allocated, which is what lets both be the
  // same bitmap.
  const TPlane<std::uint8_t> grey = grey_plane(Source);
  const int w = grey.W, h = grey.H;
  const int W = w + 2 * kEmbed, H = h + 2 * kEmbed;
  // The image repeats periodically into the margin.
  TPlane<float> I(W, H);
  for (int y = 0; y < H; ++y) {
    // The remainder of a negative number is negative in C++, hence the second step: for h = 10 and
    // y = 0, -27 % 10 is -7, and adding 10 gives row 3.
    const int sy = ((y - kEmbed) % h + h) % h;
    for (int x = 0; x < W; ++x) I.at(x, y) = grey.at(((x - kEmbed) % w + w) % w, sy);
  }
  progress(1);
  TPlane<float> S = I;
  {
    std::vector<double> A, B;
    for (int x = 0; x < W; ++x) isef_line(&S.at(x, 0), W, H, Smooth, A, B);
    for (int y = 0; y < H; ++y) isef_line(&S.at(0, y), 1, W, Smooth, A, B);
  }
  progress(2);
  const int lo_y = kOutline - 1, hi_y = H - kOutline, lo_x = kOutline - 1, hi_x = W - kOutline;  // exclusive bounds
  // L is 1 where the smoothed level lies above the original, that is, on pixels darker than their
  // surroundings. Outside the band it stays 0.
  TPlane<std::uint8_t> L(W, H);
  for (int y = lo_y + 1; y < hi_y; ++y)
    for (int x = lo_x + 1; x < hi_x; ++x) L.at(x, y) = S.at(x, y) - I.at(x, y) > 0 ? 1 : 0;
  progress(3);
  // Zero crossings carry the adaptive gradient; everything else is 0.
  std::fill(I.v.begin(), I.v.end(), 0.0f);
  const int half = WindowSize / 2;
  for (int y = lo_y + 1; y < hi_y; ++y) {
    for (int x = lo_x + 1; x < hi_x; ++x) {
      if (L.at(x, y) != 1) continue;
      bool cand;
      // The first neighbour with label 0, in the order below, right, above, left, decides alone.
      // The pixel qualifies only if the smoothed level rises towards that neighbour, so it lies on
      // the dark side of a real step.
      if (L.at(x, y + 1) == 0)
        cand = S.at(x, y + 1) - S.at(x, y - 1) > 0;
      else if (L.at(x + 1, y) == 0)
        cand = S.at(x + 1, y) - S.at(x - 1, y) > 0;
      else if (L.at(x, y - 1) == 0)
        cand = S.at(x, y + 1) - S.at(x, y - 1) < 0;
      else if (L.at(x - 1, y) == 0)
        cand = S.at(x + 1, y) - S.at(x - 1, y) < 0;
      else
        cand = false;
      if (!cand) continue;
      double on = 0, off = 0;
      int non = 0, noff = 0;
      for (int j = std::max(0, y - half); j <= std::min(H - 1, y + half); ++j)
        for (int i = std::max(0, x - half); i <= std::min(W - 1, x + half); ++i) {
          if (L.at(i, j)) {
            on += S.at(i, j);
            ++non;
          } else {
            off += S.at(i, j);
            ++noff;
          }
        }
      // The gradient is the mean level of the lighter pixels in the window minus that of the
      // darker ones. A zero sum gives a mean of 0, which also avoids dividing by a zero count.
      const double mon = on == 0 ? 0 : on / non, moff = off == 0 ? 0 : off / noff;
      I.at(x, y) = static_cast<float>(moff - mon);
    }
  }
  progress(4);
  // Thresholds from the gradient histogram.
  double lo = std::fabs(I.at(20, std::min(20, H - 1))), hi = lo;
  for (int y = lo_y + 1; y < hi_y; ++y)
    for (int x = lo_x + 1; x < hi_x; ++x) {
      lo = std::min(lo, static_cast<double>(I.at(x, y)));
      hi = std::max(hi, static_cast<double>(I.at(x, y)));
    }
  // The added 1 prevents a division by zero on a flat image and keeps the top value inside the
  // table: a range of 99 gives a scale of 2.56 and bin 253.
  const double scale = 256.0 / (hi - lo + 1);
  long long hist[256] = {};
  for (int y = lo_y + 1; y < hi_y; ++y)
    for (int x = lo_x + 1; x < hi_x; ++x) ++hist[std::clamp(static_cast<int>(scale * (I.at(x, y) - lo)), 0, 255)];
  // The share is taken of the whole padded plane while only the band is counted, so the sum may
  // never reach it. The loop then ends with bin -1, high falls just below lo, and any nonzero
  // gradient can start a chain.
  const long long count = static_cast<long long>(H * Ratio * W);
  int bin = 255;
  long long sum = hist[255];
  while (sum < count) {
    --bin;
    if (bin < 0) break;
    sum += hist[bin];
  }
  const double high = bin / scale + lo;
  const double low = DoHysteresis ? high / 2 : high;
  // Chains: from each strong seed, the walk goes on to the first unmarked neighbour with a
  // gradient, in a fixed order, until none is left. A loop, not recursion, so that a long chain on
  // a large page cannot exhaust the stack.
  TPlane<std::uint8_t> E(W, H);
  static const int kDx[8] = {1, -1, 1, 0, -1, -1, 0, 1};
  static const int kDy[8] = {0, 0, 1, 1, 1, -1, -1, -1};
  auto free_cell = [&](int x, int y) { return x >= 0 && y >= 0 && x < W && y < H && E.at(x, y) == 0 && I.at(x, y) != 0; };
  for (int y = lo_y + 1; y < hi_y; ++y)
    for (int x = lo_x + 1; x < hi_x; ++x) {
      if (!(I.at(x, y) > high) || !free_cell(x, y)) continue;
      int cx = x, cy = y, depth = 0;
      for (;;) {
        // Marks are 0 for unvisited, 1 for edge and 255 for visited but dropped. Dropped pixels
        // still carry the walk on, and as each step marks a new cell, the walk must end.
        E.at(cx, cy) = I.at(cx, cy) > low ? 1 : 255;
        int k = 0;
        while (k < 8 && !free_cell(cx + kDx[k], cy + kDy[k])) ++k;
        if (k == 8) break;
        // This pixel's walk goes on, so the thinning rule applies to it.
        if (depth > 0 && ThinFactor > 0 && depth % ThinFactor != 0) E.at(cx, cy) = 255;
        cx += kDx[k];
        cy += kDy[k];
        ++depth;
      }
    }
  // Dropped marks must be cleared before the inversion below, which would otherwise turn them
  // black like true edges.
  for (auto& e : E.v)
    if (e == 255) e = 0;
  progress(5);
  for (auto& e : E.v) e = e ? 0 : 255;
  progress(6);
  if (!Target->Allocate(w, h, px1g)) throw std::bad_alloc();
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = Target->GetScanLine(y);
    std::memset(row, 0, static_cast<std::size_t>(Target->GetRowLen()));
    for (int x = 0; x < w; ++x) {
      // A set bit is white and the row starts out black. The last row and the first column are
      // forced to white, so no edge appears there.
      const bool white = y == h - 1 || x == 0 || E.at(x + kEmbed, y + kEmbed) != 0;
      if (white) row[x >> 3] |= PxBitMask[x & 7];
    }
  }
  Target->UnMapAllRows();
  if (Target->GetHasAlphaChannel()) Target->RemoveAlphaChannel();
}

namespace {

// q(v) = v / 131072 rounded to the nearest integer, halves away from zero.
inline int q17(long long v) { return static_cast<int>(v >= 0 ? (v + 65536) >> 17 : -((-v + 65536) >> 17)); }

// A reduced copy Width pixels wide (height in proportion) through the filtered resamplers with
// the process-wide default filter: px24RGB for 24-bit and 1-bit pages (the 1-bit resampler gives
// grey levels for the kernel filters), other formats as the resampler gives them.
std::unique_ptr<TPxBitmap> reduce_rgb(TPxBitmap* Source, int Width) {
  const int sw = Source->GetWidth(), sh = Source->GetHeight();
  // The product is formed in 64 bits so that large pages do not overflow. A 2480 x 3508 page
  // reduced to 1000 wide becomes 1414 high, and a very flat one keeps at least one row.
  const int h = std::max(1, static_cast<int>(static_cast<long long>(Width) * sh / sw));
  auto out = TPxBitmap::CreateSized(Width, h, px24RGB);
  if (!out || out->IsEmpty()) throw std::bad_alloc();
  if (Source->GetPixelFormat() == px1g)
    PxResample1Bit(Source, out.get(), PxDefaultResampleFilter());
  else
    PxResampleFiltered(Source, out.get(), nullptr, PxDefaultResampleFilter());
  return out;
}

// Nearest-neighbour stretch of a px1g image to Width pixels wide.
std::unique_ptr<TPxBitmap> stretch_1bit(TPxBitmap* Source, int Width) {
  const int sw = Source->GetWidth(), sh = Source->GetHeight();
  const int h = std::max(1, static_cast<int>(static_cast<long long>(Width) * sh / sw));
  auto out = TPxBitmap::CreateSized(Width, h, px1g);
  if (!out || out->IsEmpty()) throw std::bad_alloc();
  // No grey levels arise here, so the result stays px1g and the Hough search can take it directly.
  PxStretchBitmap(Source, out.get());
  return out;
}

// A px24RGB copy of any image.
std::unique_ptr<TPxBitmap> to_rgb(TPxBitmap* Source) {
  const int w = Source->GetWidth(), h = Source->GetHeight();
  auto out = TPxBitmap::CreateSized(w, h, px24RGB);
  if (!out || out->IsEmpty()) throw std::bad_alloc();
  for (int y = 0; y < h; ++y) {
    std::vector<TRGB> row(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) row[static_cast<std::size_t>(x)] = Source->GetPixels(x, y);
    // Copies three bytes per pixel, so TRGB must match the layout of a px24RGB row exactly.
    std::memcpy(out->GetScanLine(y), row.data(), row.size() * 3);
  }
  return out;
}

}  // namespace

double PxHoughSkew(TPxBitmap* Bitmap, const TPxProgressEvent& OnProgress, int AngleRange, double Precision) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != px1g) return 0;
  // Precision is cut to tenths and then turned into whole steps per degree: 0.25 becomes 0.2 and e
  // = 5. The negated comparison also rejects NaN.
  const double p = std::trunc(Precision * 10) / 10;
  if (!(p >= 0.1) || p > 1 || AngleRange < 0 || AngleRange > 180) return 0;
  const int e = static_cast<int>(std::nearbyint(1 / p));
  const double step = (1.0 / e) * 0.0174532925194444;
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  const int cx = W / 2, cy = H / 2;
  const int d = static_cast<int>(std::sqrt(static_cast<double>(W) * W + static_cast<double>(H) * H) / 2);
  // Row a stands for a line whose normal points at a / e degrees, so row 90 * e is a horizontal
  // line. Columns hold the distance from the image centre, shifted by d to make it non-negative.
  const int rows = 180 * e, cols = 2 * d + 1;
  const int half = AngleRange * e / 2, mid = 90 * e;
  if (half <= 0) return 0;
  std::vector<std::int32_t> acc(static_cast<std::size_t>(rows) * cols);
  // As e is at most 10, there are never more than 1800 angle rows. The sines and cosines are
  // fixed-point numbers with 17 fractional bits, which q17 removes again.
  std::vector<long long> S(1800), C(1800);
  for (int i = 0; i < 1800; ++i) {
    S[static_cast<std::size_t>(i)] = static_cast<long long>(std::sin(i * step) * 131072);
    C[static_cast<std::size_t>(i)] = static_cast<long long>(std::cos(i * step) * 131072);
  }
  const int a0 = mid - half, a1 = mid + half - 2;
  std::vector<std::uint8_t> bits;
  for (int y = 0; y < H; ++y) {
    const std::uint8_t* row = Bitmap->GetScanLine(y);
    bits.assign(row, row + (W + 7) / 8);
    for (int bx = 0; bx < (W + 7) / 8; ++bx) {
      // A byte of 0xFF is eight white pixels, so blank paper costs almost nothing.
      if (bits[static_cast<std::size_t>(bx)] == 0xFF) continue;
      for (int x = bx * 8; x < std::min(W, bx * 8 + 8); ++x) {
        if (bits[static_cast<std::size_t>(bx)] & PxBitMask[x & 7]) continue;
        for (int a = a0; a <= a1; ++a) {
          // The two terms are rounded separately and d is truncated, so a corner pixel can land
          // just outside the table; the clamp catches it.
          const int r = std::clamp(q17(S[static_cast<std::size_t>(a)] * (y - cy)) + q17(C[static_cast<std::size_t>(a)] * (x - cx)) + d, 0, cols - 1);
          ++acc[static_cast<std::size_t>(a) * cols + r];
        }
      }
    }
    if (OnProgress) OnProgress(nullptr, static_cast<int>(y * (100.0 / H)));
  }
  std::int32_t best = 0;
  int bestRow = -1;
  for (int a = mid - half; a <= mid + half - 1; ++a)
    for (int r = 0; r < cols; ++r)
      if (acc[static_cast<std::size_t>(a) * cols + r] > best) {
        best = acc[static_cast<std::size_t>(a) * cols + r];
        bestRow = a;
      }
  if (bestRow < 0) return 0;
  // With e = 10, row 915 means 91.5 - 90 = 1.5 degrees.
  return static_cast<double>(bestRow) / e - 90;
}

double PxSkewDetection(TPxBitmap* Bitmap, int ResampleWidth, int AngleRange, const TPxProgressEvent& OnProgress,
                       bool EdgeDetect, double Precision) {
  if (!Bitmap || Bitmap->IsEmpty()) return 0;
  const TPxPixelFormat f = Bitmap->GetPixelFormat();
  std::unique_ptr<TPxBitmap> work;
  TPxBitmap* search = Bitmap;
  auto edges_of = [](TPxBitmap* src) {
    auto e = std::make_unique<TPxBitmap>();
    // No progress handler is passed, so the caller's handler hears only from the Hough search.
    PxShenCastan(src, e.get(), 7, 0.99, 0.9, 0, true);
    return e;
  };
  if (ResampleWidth < 1 || ResampleWidth == Bitmap->GetWidth()) {
    if (f == px1g) {
      // The temporary 24-bit copy lives until the end of this statement, long enough for the
      // detector to read it.
      if (EdgeDetect) work = edges_of(to_rgb(Bitmap).get());
    } else {
      work = edges_of(Bitmap);
    }
  } else if (f == px1g && !EdgeDetect) {
    work = stretch_1bit(Bitmap, ResampleWidth);
  } else {
    work = reduce_rgb(Bitmap, ResampleWidth);
    // The reduced page is released only after its edge image is complete, as the assignment comes
    // last.
    if (EdgeDetect) work = edges_of(work.get());
  }
  if (work) search = work.get();
  return PxHoughSkew(search, OnProgress, AngleRange, Precision);
}

void PxSobel(TPxBitmap* Bitmap, const TPxProgressEvent& OnProgress, void* Sender) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const TPlane<std::uint8_t> g = grey_plane(Bitmap);
  const int w = g.W, h = g.H;
  Bitmap->RemoveAlphaChannel();
  if (!Bitmap->Allocate(w, h, px8g)) throw std::bad_alloc();
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = Bitmap->GetScanLine(y);
    // Clearing the row supplies the border of 0; an image less than three pixels wide or high
    // becomes 0 throughout.
    std::memset(row, 0, static_cast<std::size_t>(w));
    if (y > 0 && y < h - 1)
      for (int x = 1; x < w - 1; ++x) {
        const int tl = g.at(x - 1, y - 1), t = g.at(x, y - 1), tr = g.at(x + 1, y - 1);
        const int l = g.at(x - 1, y), r = g.at(x + 1, y);
        const int bl = g.at(x - 1, y + 1), b = g.at(x, y + 1), br = g.at(x + 1, y + 1);
        // The weights of each side add up to 4, so after the division a straight step of 100
        // levels gives 100.
        const int gx = (tr + 2 * r + br) - (tl + 2 * l + bl);
        const int gy = (bl + 2 * b + br) - (tl + 2 * t + tr);
        // Strong diagonal edges reach 360: they stay the brightest, not wrapped into dark values.
        row[x] = static_cast<std::uint8_t>(std::min(255, static_cast<int>(std::sqrt(static_cast<double>(gx * gx + gy * gy)) / 4)));
      }
    if (OnProgress) OnProgress(Sender, static_cast<int>(static_cast<double>(y) / h * 100));
  }
  Bitmap->UnMapAllRows();
}

// Bitmap must not be null here, unlike in PxCalcOrientation. A profile of 0, 1000, 0 scores
// 2000000 and an even one scores 0, so sharply separated text lines score high.
long long PxRowProfileVariation(TPxBitmap* Bitmap) {
  std::vector<int> vert, horiz;
  PxDensityHistogram(Bitmap, 0, 0, Bitmap->GetWidth(), Bitmap->GetHeight(), 1000, 1000, vert, horiz);
  double s = 0;
  for (std::size_t i = 1; i < vert.size(); ++i) s += static_cast<double>(vert[i] - vert[i - 1]) * (vert[i] - vert[i - 1]);
  return static_cast<long long>(s);
}

int PxCalcOrientation(TPxBitmap* Bitmap) {
  if (!Bitmap || Bitmap->IsEmpty()) return 0;
  std::vector<int> vert, horiz;
  PxDensityHistogram(Bitmap, 0, 0, Bitmap->GetWidth(), Bitmap->GetHeight(), 1000, 1000, vert, horiz);
  auto variation = [](const std::vector<int>& v) {
    double s = 0;
    for (std::size_t i = 1; i < v.size(); ++i) s += static_cast<double>(v[i] - v[i - 1]) * (v[i] - v[i - 1]);
    return s;
  };
  // Equal variation counts as upright and gives 0.
  return variation(horiz) > variation(vert) ? 90 : 0;
}

double PxSkewDetectionFine(TPxBitmap* Bitmap, int Range, bool MaxQuality, double Resolution, double StartingAngle) {
  // A Resolution of zero would keep the loops below from ever reaching the limit, and the negated
  // test stops NaN as well.
  if (!Bitmap || Bitmap->IsEmpty() || !(Resolution > 0)) return StartingAngle;
  std::unique_ptr<TPxBitmap> copy;
  if (MaxQuality) {
    copy = to_rgb(Bitmap);
  } else {
    // A page 2480 wide is searched at 310 pixels, one 1000 wide at 256. Pages narrower than 256
    // are enlarged.
    const int w = std::max(std::min(Bitmap->GetWidth() / 8, Bitmap->GetWidth()), 256);
    copy = reduce_rgb(Bitmap, w);
  }
  long long best = -1;
  double bestAngle = 0;
  auto score = [&](double angle) {
    // Each trial turns a fresh copy, so angles and rotation losses do not add up from one trial to
    // the next.
    auto r = TPxBitmap::CreateCopy(copy.get());
    PxRotateBitmap(r.get(), false, nullptr, {}, TRGB{0, 0, 0}, StartingAngle + angle);
    const long long v = PxRowProfileVariation(r.get());
    // Since best starts at -1, the first trial is accepted even with a variation of 0. Later ones
    // must be strictly better, so ties favour the unturned page, then the smallest negative angle.
    if (v > best) {
      best = v;
      bestAngle = angle;
    }
  };
  // The limit itself is excluded: Range 2 and Resolution 0.5 try 0, -0.5 and then 0.5. A Range of
  // 0 tries nothing and StartingAngle is returned.
  for (int i = 0; std::fabs(-i * Resolution) < Range / 2.0; ++i) score(-i * Resolution);
  for (int i = 1; std::fabs(i * Resolution) < Range / 2.0; ++i) score(i * Resolution);
  return StartingAngle + bestAngle;
}

}  // namespace pav
