/*
 * Filters that derive each pixel from its neighbourhood, plus a projection histogram that only
 * reads. The filters work in place, so each first takes a snapshot (counts, grey levels, a bitmap
 * copy or summed-area tables) and decides from that; pixels already written cannot influence later
 * ones. This also lets the heavier filters process row bands separately, each writing only its own
 * rows. Unsupported formats and empty images are refused at the top, and rows are unmapped once
 * the work is done.
 */
#include "imagecore/proc/rank_filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "imagecore/container/color.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/proc/row_bands.h"
#include "imagecore/proc/row_pixels.h"

namespace pav {

namespace {

inline bool bit(const std::uint8_t* row, int x) { return (row[x >> 3] & PxBitMask[x & 7]) != 0; }
inline void set_bit(std::uint8_t* row, int x, bool v) {
  if (v)
    row[x >> 3] |= PxBitMask[x & 7];
  else
    row[x >> 3] &= static_cast<std::uint8_t>(~PxBitMask[x & 7]);
}

// The coefficients are percentages, and the result is truncated. It fits a byte only while they
// add up to at most 100: weights 30, 59, 11 on r 100, g 50, b 200 give 8150 / 100 = 81.
inline int grey_of(const std::uint8_t* bgr, int rc, int gc, int bc) { return (rc * bgr[2] + gc * bgr[1] + bc * bgr[0]) / 100; }

}  // namespace

// Clears noise pixels whose 3 x 3 block, themselves included, holds at most PixelsCount noise
// pixels. A count of 1 removes lone pixels, 2 also removes touching pairs, and 9 removes all
// noise. Pixels outside the rectangle are not counted.
void PxRemoveIsolatedPixels(TPxBitmap* Bitmap, int x1, int y1, int x2, int y2, int NoiseColor, int PixelsCount) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != px1g || PixelsCount <= 0) return;
  if (!PxClipRect(Bitmap, x1, y1, x2, y2)) return;
  const int w = x2 - x1, h = y2 - y1, cw = w + 2;
  const bool noise = NoiseColor != 0;
  // Cell (x + 1, y + 1) counts the noise pixels of the 3 x 3 block around pixel (x, y).
  std::vector<std::uint8_t> count(static_cast<std::size_t>(cw) * (h + 2));
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = Bitmap->GetScanLine(y1 + y);
    for (int x = 0; x < w; ++x) {
      if (bit(row, x1 + x) != noise) continue;
      // Adds this pixel to the nine blocks that contain it. The table's one-cell margin on each
      // side makes bounds checks unnecessary.
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) ++count[static_cast<std::size_t>(y + j) * cw + x + i];
    }
  }
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = Bitmap->GetScanLine(y1 + y);
    for (int x = 0; x < w; ++x) {
      const int c = count[static_cast<std::size_t>(y + 1) * cw + x + 1];
      // All counts were completed before the first write, so removing one pixel does not make its
      // neighbour look isolated. Pixels that are not noise can pass this test too, but they
      // already have the value written.
      if (c >= 1 && c <= PixelsCount) set_bit(row, x1 + x, !noise);
    }
  }
  Bitmap->UnMapAllRows();
}

// Replaces each pixel by the brightest or darkest one within WindowSize pixels in each direction,
// so the window is 2 * WindowSize + 1 wide and is cut off at the rectangle. Colour pixels are
// compared by grey but copied whole, so no new colours arise.
void PxMorphology(TPxBitmap* Bitmap, int WindowSize, TPxMorphologyOp Operation, const TPxProgressEvent& OnProgress,
                  void* Sender, int x1, int y1, int x2, int y2) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const TPxPixelFormat f = Bitmap->GetPixelFormat();
  if (f != px24RGB && f != px1g) return;
  if (!PxClipRect(Bitmap, x1, y1, x2, y2)) return;
  const int r = std::max(WindowSize, 0);
  const int w = x2 - x1, h = y2 - y1;
  std::vector<bool> passes;  // true: maximum
  switch (Operation) {
    case pxmMaximum: passes = {true}; break;
    case pxmMinimum: passes = {false}; break;
    // Opening removes small bright spots and then restores the size of what is left; closing does
    // the same for dark spots. The order of the two passes is what distinguishes them.
    case pxmOpening: passes = {false, true}; break;
    case pxmClosing: passes = {true, false}; break;
  }
  const auto& s = PxCoreSettings();
  const int rc = s.RedToGrayCoef, gc = s.GreenToGrayCoef, bc = s.BlueToGrayCoef;
  std::vector<std::uint8_t> level(static_cast<std::size_t>(w) * h);
  std::vector<std::uint8_t> colour(f == px24RGB ? static_cast<std::size_t>(w) * h * 3 : 0);
  // Subtracting half a row makes the last row reach 100 despite truncation: with 100 rows and one
  // pass, 100 * 1.00503 is 100.5, shown as 100.
  const double step = (100.0 / (h - 0.5)) / static_cast<double>(passes.size());
  for (std::size_t pass = 0; pass < passes.size(); ++pass) {
    // Taken again for every pass, because the second pass must see the result of the first.
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* row = Bitmap->GetScanLine(y1 + y);
      std::uint8_t* lv = level.data() + static_cast<std::size_t>(y) * w;
      if (f == px24RGB) {
        std::memcpy(colour.data() + static_cast<std::size_t>(y) * w * 3, row + x1 * 3, static_cast<std::size_t>(w) * 3);
        for (int x = 0; x < w; ++x) lv[x] = static_cast<std::uint8_t>(grey_of(row + (x1 + x) * 3, rc, gc, bc));
      } else {
        for (int x = 0; x < w; ++x) lv[x] = bit(row, x1 + x) ? 255 : 0;
      }
    }
    Bitmap->UnMapAllRows();
    const bool isMax = passes[pass];
    PxForEachRowBand(h, PxRowWorkers(Bitmap), [&](int r0, int r1) {
    const int first = r0, count = r1 - r0;
    const bool firstBand = r0 == 0;
      int last = -1;
      std::vector<std::uint8_t> bits;
      for (int y = first; y < first + count; ++y) {
        std::uint8_t* row = Bitmap->GetScanLine(y1 + y);
        const int ya = std::max(0, y - r), yb = std::min(h - 1, y + r);
        for (int x = 0; x < w; ++x) {
          const int xa = std::max(0, x - r), xb = std::min(w - 1, x + r);
          int best = isMax ? 0 : 255;
          // Starts as the pixel itself, which stays chosen when nothing beats the starting value,
          // as in an all-black window under maximum. Among equal levels the first in row order
          // wins.
          std::size_t chosen = static_cast<std::size_t>(y) * w + x;
          for (int j = ya; j <= yb; ++j) {
            const std::uint8_t* lv = level.data() + static_cast<std::size_t>(j) * w;
            for (int i = xa; i <= xb; ++i)
              if (isMax ? lv[i] > best : lv[i] < best) {
                best = lv[i];
                chosen = static_cast<std::size_t>(j) * w + i;
              }
          }
          if (f == px24RGB)
            std::memcpy(row + (x1 + x) * 3, colour.data() + chosen * 3, 3);
          else
            set_bit(row, x1 + x, level[chosen] != 0);
        }
        // Only the band starting at row 0 reports, so bands do not call OnProgress at the same
        // time, and it does so only when the percentage changes.
        if (firstBand && OnProgress) {
          const int p = std::min(100, static_cast<int>((static_cast<double>(pass) * h + y - first + 1) * step));
          if (p != last) OnProgress(Sender, last = p);
        }
      }
    });
    Bitmap->UnMapAllRows();
  }
}

// Smooths a px1g image by alternating passes: even ones turn 0 into 1 where a pixel is nearly
// surrounded by ones, odd ones do the reverse. One iteration is one such pass, so at least two are
// needed to treat both kinds. InvertImage swaps the two values on reading and back on writing, and
// so decides which kind goes first.
void PxRemoveNoise(TPxBitmap* Bitmap, int Iterations, bool InvertImage) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != px1g || Iterations <= 0) return;
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = Bitmap->GetScanLine(y);
    for (int x = 0; x < w; ++x) px[static_cast<std::size_t>(y) * w + x] = bit(row, x) != InvertImage ? 1 : 0;
  }
  // Ring in circular order: top row left to right, right side, bottom row right to left, left side.
  static const int rx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
  static const int ry[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
  const int k = 3, limit = 3 * k - 4;
  std::vector<std::uint8_t> next;
  bool changedBefore = true;
  for (int pass = 0; pass < Iterations; ++pass) {
    const std::uint8_t fill = pass % 2 == 0 ? 1 : 0;
    // Changes go into a copy, so the result of a pass does not depend on the scan order.
    next = px;
    bool changed = false;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (px[static_cast<std::size_t>(y) * w + x] == fill) continue;
        int ring[8];
        for (int i = 0; i < 8; ++i) {
          const int xx = x + rx[i], yy = y + ry[i];
          // Outside the image counts as the background of this pass.
          ring[i] = (xx >= 0 && yy >= 0 && xx < w && yy < h) ? px[static_cast<std::size_t>(yy) * w + xx] == fill : 0;
        }
        int n = 0, corners = 0, c = 0;
        // Even ring positions are the corners. c counts the places where a run of fill pixels
        // ends, which is the number of separate runs around the pixel.
        for (int i = 0; i < 8; ++i) {
          n += ring[i];
          if (i % 2 == 0) corners += ring[i];
          if (ring[i] && !ring[(i + 1) % 8]) ++c;
        }
        // A full ring has no end, so it counts as one run here.
        if (n == 8) c = 1;
        // A single run ensures that filling does not join two separate areas. Six or more
        // neighbours are enough; with five, exactly two corners are needed, as in a one-pixel
        // notch in a straight edge. Five with three corners is the inside of a bend and is kept.
        if (c <= 1 && (n > limit || (n == limit && corners == 2))) {
          next[static_cast<std::size_t>(y) * w + x] = fill;
          changed = true;
        }
      }
    px.swap(next);
    // Stops only after two passes without change, one of each kind, since a quiet pass says
    // nothing about the opposite one.
    if (!changed && !changedBefore) break;
    changedBefore = changed;
  }
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = Bitmap->GetScanLine(y);
    for (int x = 0; x < w; ++x) set_bit(row, x, (px[static_cast<std::size_t>(y) * w + x] != 0) != InvertImage);
  }
  Bitmap->UnMapAllRows();
}

// Compares each pixel with its WindowX x WindowY surroundings and replaces it, sharpens it or
// marks it as an edge. It reads from a copy and writes to Bitmap.
void PxMedianFilter(TPxBitmap* Bitmap, int WindowX, int WindowY, int Brightness, int Contrast, int Multiplier,
                    int Threshold, TPxMedFilType MedianOp) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != px24RGB) return;
  // At least two pixels are needed: N - 1 is a divisor below, and the reference pixel must differ
  // from the centre.
  if (WindowX < 1 || WindowY < 1 || WindowX * WindowY < 2) return;
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  const int hx = WindowX / 2, hy = WindowY / 2;
  const int N = WindowX * WindowY;
  auto src = TPxBitmap::CreateCopy(Bitmap);
  if (!src || src->IsEmpty()) throw std::bad_alloc();
  // 50 is neutral; 0 and 100 shift by -255 and +255.
  const double brightness = (Brightness - 50) * 5.1;
  // The centre's weight when sharpening. For a Multiplier up to 100, higher values sharpen more:
  // with N = 9, 50 adds about 0.48 times the difference from the reference, and 100 adds about 3.1
  // times.
  const double Hm = (5.36 - 0.04 * Multiplier) * (N - 1) + 1;
  const double spread = (Threshold - 50) * 2 / 100.0 / 2;
  // Threshold 50 selects the quartiles, ranks 2 and 6 of nine pixels. Higher values widen the
  // range until the clamp stops it at the smallest and largest pixel.
  const int loRank = std::clamp(static_cast<int>(N * (0.25 - spread)), 0, N - 1);
  const int hiRank = std::clamp(static_cast<int>(N * (0.75 + spread)), 0, N - 1);
  const int rows = H;
  PxForEachRowBand(rows, PxRowWorkers(Bitmap), [&](int r0, int r1) {
    const int first = r0, count = r1 - r0;
    TPxRowWindow win(src.get(), 3, hx, hy);
    std::vector<const std::uint8_t*> wr(static_cast<std::size_t>(WindowY));
    for (int y = first; y < first + count; ++y) {
      std::uint8_t* out = Bitmap->GetScanLine(y);
      // An even window reaches one pixel further up and left than down and right: width 4 covers
      // -2..+1. The border tests follow that, so only pixels with a complete window are filtered.
      const bool borderRow = y < hy || y >= H - (WindowY - 1 - hy);
      for (int j = 0; j < WindowY; ++j) win.Row(y - hy + j);
      for (int j = 0; j < WindowY; ++j) wr[static_cast<std::size_t>(j)] = win.Row(y - hy + j);
      for (int x = 0; x < W; ++x) {
        std::uint8_t* o = out + x * 3;
        if (borderRow || x < hx || x >= W - (WindowX - 1 - hx)) {
          // Other modes leave the border as it was; here it becomes white, the value for no edge.
          if (MedianOp == mfEdgeExtract) o[0] = o[1] = o[2] = 255;
          continue;
        }
        int hist[256] = {};
        long long sum[3] = {0, 0, 0};
        for (int j = 0; j < WindowY; ++j)
          for (int i = 0; i < WindowX; ++i) {
            const std::uint8_t* p = wr[static_cast<std::size_t>(j)] + (x - hx + i) * 3;
            // The weights add up to 256, so white gives 255 and the index stays inside the
            // histogram. They are fixed, unlike the coefficients used by PxMorphology.
            ++hist[(54 * p[2] + 182 * p[1] + 20 * p[0]) / 256];
            if (j != hy || i != hx)
              for (int c = 0; c < 3; ++c) sum[c] += p[c];
          }
        // Returns the grey level of the pixel with zero-based rank k; for nine pixels, rank 4 is
        // the median.
        auto rank = [&](int k) {
          int acc = 0;
          for (int b = 0; b < 256; ++b)
            if ((acc += hist[b]) > k) return b;
          return 255;
        };
        const int median = rank(N / 2);
        const std::uint8_t* centre = wr[static_cast<std::size_t>(hy)] + x * 3;
        // Reference: the window pixel nearest to the mean colour of the window without its centre.
        double mean[3];
        for (int c = 0; c < 3; ++c) mean[c] = static_cast<double>(sum[c]) / (N - 1);
        const std::uint8_t* ref = nullptr;
        double bestDist = 1e9;
        for (int j = 0; j < WindowY && bestDist > 0; ++j)
          for (int i = 0; i < WindowX; ++i) {
            if (j == hy && i == hx) continue;
            const std::uint8_t* p = wr[static_cast<std::size_t>(j)] + (x - hx + i) * 3;
            const double d = std::fabs(p[0] - mean[0]) + std::fabs(p[1] - mean[1]) + std::fabs(p[2] - mean[2]);
            if (d < bestDist) {
              bestDist = d;
              ref = p;
              // Nothing can be nearer than 0; the outer loop's condition then ends the search as
              // well.
              if (d == 0) break;
            }
          }
        std::uint8_t res[3] = {centre[0], centre[1], centre[2]};
        switch (MedianOp) {
          case mfMedianFilter: {
            bool keep = false;
            if (Threshold != 0) {
              const int iqr = rank(hiRank) - rank(loRank);
              // The centre is kept when each channel lies closer to the median than the spread
              // between the two ranks. In a flat window the spread is 0, so the centre is
              // replaced; a Threshold of 0 replaces it everywhere.
              keep = std::abs(centre[0] - median) < iqr && std::abs(centre[1] - median) < iqr &&
                     std::abs(centre[2] - median) < iqr;
            }
            if (!keep) std::memcpy(res, ref, 3);
            break;
          }
          case mfSharpen:
            for (int c = 0; c < 3; ++c)
              res[c] = PxRoundByte((centre[c] * Hm - ref[c] * static_cast<double>(N)) / (Hm - N) + brightness);
            break;
          case mfEdgeExtract: {
            const int e = PxRoundByte((centre[1] - median) * static_cast<double>(N) * Contrast * 0.5 / (N - 1) + brightness);
            // Strong differences turn black. With N 9, Contrast 10, Brightness 50 and a green 30
            // above the median, e is about 169; 255 - 169 = 86 is below the limit of 128 for
            // Threshold 50, so the pixel is black.
            const std::uint8_t v = 255 - e < static_cast<int>(Threshold * 2.56) ? 0 : 255;
            res[0] = res[1] = res[2] = v;
            break;
          }
        }
        std::memcpy(o, res, 3);
      }
    }
  });
  Bitmap->UnMapAllRows();
}

namespace {

// Pixels of a px24RGB row are stored blue, green, red, as TRGB.
void rgb_to_hsl(const std::uint8_t* bgr, double& h, double& s, double& l) {
  PxRGBToHSL(TRGB{bgr[0], bgr[1], bgr[2]}, h, s, l);
}
void hsl_to_rgb(double h, double s, double l, std::uint8_t* bgr) {
  const TRGB c = PxHSLToRGB(h, s, l);
  bgr[0] = c.b, bgr[1] = c.g, bgr[2] = c.r;
}

}  // namespace

// Pulls the local mean and contrast of the lightness towards Mean and StDev, leaving hue and
// saturation to be carried over. Summed-area tables make the cost per pixel independent of the
// window size.
void PxWallisFilter(TPxBitmap* Bitmap, int WinWidth, int WinHeight, int Mean, int StDev, int InGain, int Edge,
                    int Limit, bool Thresholding) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != px24RGB) return;
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  // The window is never smaller than 21 x 21 and always has odd sides: a width of 30 becomes 31.
  const int hx = std::max(WinWidth, 21) / 2, hy = std::max(WinHeight, 21) / 2;
  // Lightness 0..255 and summed-area tables of it and of its square.
  std::vector<double> L(static_cast<std::size_t>(W) * H);
  // The additional row and column of zeros let windows touching the top or left edge use the same
  // formula as all others.
  std::vector<double> S1(static_cast<std::size_t>(W + 1) * (H + 1)), S2(S1.size());
  for (int y = 0; y < H; ++y) {
    const std::uint8_t* row = Bitmap->GetScanLine(y);
    double r1 = 0, r2 = 0;
    for (int x = 0; x < W; ++x) {
      double hh, ss, ll;
      rgb_to_hsl(row + x * 3, hh, ss, ll);
      const double v = ll * 255;
      L[static_cast<std::size_t>(y) * W + x] = v;
      r1 += v;
      r2 += v * v;
      // Each entry is the sum of everything above and to the left: the entry one row up plus the
      // running sum of this row.
      S1[static_cast<std::size_t>(y + 1) * (W + 1) + x + 1] = S1[static_cast<std::size_t>(y) * (W + 1) + x + 1] + r1;
      S2[static_cast<std::size_t>(y + 1) * (W + 1) + x + 1] = S2[static_cast<std::size_t>(y) * (W + 1) + x + 1] + r2;
    }
  }
  const double A = InGain / 100.0, b = std::clamp(Edge, 0, 100) / 100.0;
  // A Limit of 25 caps the gain at 2.5; 0 or less leaves it practically uncapped.
  const double maxGain = Limit > 0 ? Limit / 10.0 : 1e9;
  PxForEachRowBand(H, PxRowWorkers(Bitmap), [&](int r0, int r1) {
    const int first = r0, count = r1 - r0;
    for (int y = first; y < first + count; ++y) {
      std::uint8_t* row = Bitmap->GetScanLine(y);
      const int ya = std::max(0, y - hy), yb = std::min(H - 1, y + hy);
      for (int x = 0; x < W; ++x) {
        const int xa = std::max(0, x - hx), xb = std::min(W - 1, x + hx);
        auto box = [&](const std::vector<double>& S) {
          return S[static_cast<std::size_t>(yb + 1) * (W + 1) + xb + 1] - S[static_cast<std::size_t>(ya) * (W + 1) + xb + 1] -
                 S[static_cast<std::size_t>(yb + 1) * (W + 1) + xa] + S[static_cast<std::size_t>(ya) * (W + 1) + xa];
        };
        // Uses the clipped window's real size, so means near the edges are not pulled towards 0.
        const double n = static_cast<double>(xb - xa + 1) * (yb - ya + 1);
        const double m = box(S1) / n;
        // Rounding can make the variance of a flat area slightly negative, which the square root
        // would turn into NaN.
        const double sd = std::sqrt(std::max(0.0, box(S2) / n - m * m));
        // Flat areas get a gain near A, busy ones near StDev / sd: with A 1 and StDev 50, a
        // deviation of 50 gives 0.5. The tiny constant prevents 0 / 0 when StDev is 0 too.
        const double gain = std::min(maxGain, (A * StDev) / (A * sd + StDev + 1e-9));
        // Edge blends the target mean with the local one. With a lightness of 120, local mean 100,
        // gain 0.5, Mean 128 and Edge 50, the result is 10 + 64 + 50 = 124.
        double v = (L[static_cast<std::size_t>(y) * W + x] - m) * gain + b * Mean + (1 - b) * m;
        if (Thresholding) v = v >= Mean ? 255 : 0;
        double hh, ss, ll;
        // Hue and saturation are read from the pixel just before it is overwritten, which is fine
        // because neighbours are only ever taken from the tables.
        rgb_to_hsl(row + x * 3, hh, ss, ll);
        hsl_to_rgb(hh, ss, std::clamp(v, 0.0, 255.0) / 255, row + x * 3);
      }
    }
  });
  Bitmap->UnMapAllRows();
}

// Sums the grey values, or the set bits for px1g, of each row into Vert and each column into
// Horiz. Both are emptied first and stay empty when the image or rectangle is refused; other
// formats give zeros.
void PxDensityHistogram(TPxBitmap* Bitmap, int x1, int y1, int x2, int y2, int NormVert, int NormHoriz,
                        std::vector<int>& Vert, std::vector<int>& Horiz, const TPxProgressEvent& OnProgress,
                        void* Sender) {
  Vert.clear();
  Horiz.clear();
  if (!Bitmap || Bitmap->IsEmpty() || !PxClipRect(Bitmap, x1, y1, x2, y2)) return;
  const TPxPixelFormat f = Bitmap->GetPixelFormat();
  Vert.assign(static_cast<std::size_t>(y2 - y1), 0);
  Horiz.assign(static_cast<std::size_t>(x2 - x1), 0);
  const auto& s = PxCoreSettings();
  std::vector<long long> v(Vert.size()), hz(Horiz.size());
  for (int y = y1; y < y2; ++y) {
    const std::uint8_t* row = Bitmap->GetScanLine(y);
    for (int x = x1; x < x2; ++x) {
      int val = 0;
      if (f == px24RGB)
        val = grey_of(row + x * 3, s.RedToGrayCoef, s.GreenToGrayCoef, s.BlueToGrayCoef);
      else if (f == px1g)
        val = bit(row, x) ? 1 : 0;
      v[static_cast<std::size_t>(y - y1)] += val;
      hz[static_cast<std::size_t>(x - x1)] += val;
    }
    if (OnProgress) OnProgress(Sender, static_cast<int>(static_cast<double>(y - y1 + 1) / (y2 - y1) * 100));
  }
  Bitmap->UnMapAllRows();
  // Scales so that the largest sum becomes n: sums 10 and 40 with n 100 give 25 and 100. If all
  // sums are 0 they are copied, which avoids dividing by zero.
  auto norm = [](const std::vector<long long>& src, std::vector<int>& dst, int n) {
    long long mx = 0;
    for (long long e : src) mx = std::max(mx, e);
    for (std::size_t i = 0; i < src.size(); ++i)
      dst[i] = mx == 0 ? static_cast<int>(src[i]) : static_cast<int>(static_cast<double>(src[i]) / mx * n);
  };
  norm(v, Vert, NormVert);
  norm(hz, Horiz, NormHoriz);
}

}  // namespace pav
