/*
 * Measures images (histogram, mean colour, spread, dominant colour), compares two of them by
 * pixels or by histogram, and marks pixels by colour range or pattern. The TImageProc methods
 * check or prepare the bitmap first and bail out when it cannot be used. Those that go through
 * BeginImageAnalysis or BeginImageProcessing receive a half-open work range x1..x2, y1..y2 and a
 * bitmap pb, and hand pb back to the matching End call before FinishWork. The others work on the
 * object's bitmap directly. Both histogram methods share Histogram24, so they count grey the same
 * way.
 */
#include "imagecore/proc/analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "imagecore/container/color.h"
#include "imagecore/proc/image_proc.h"

namespace pav {

namespace {
// The cast fits px24RGB rows alone, so callers request or check that format before they come here.
const TRGB* Row24(TPxBitmap* b, int y) { return reinterpret_cast<const TRGB*>(b->GetScanLine(y)); }

// Adds to the counters without clearing them, so hist must hold 256 entries that are already zero.
// Counting starts at pixel (0, 0), and w and h must not exceed the bitmap.
void Histogram24(TPxBitmap* b, TPxHistogramEntry* hist, int w, int h) {
  const TPxGrayWeights gw = TPxGrayWeights::Current();
  for (int y = 0; y < h; ++y) {
    const TRGB* p = Row24(b, y);
    for (int x = 0; x < w; ++x) {
      ++hist[p[x].r].r;
      ++hist[p[x].g].g;
      ++hist[p[x].b].b;
      // The weighted grey is clamped because it is used as an index: a value outside 0..255 would
      // write beyond the 256 entries.
      ++hist[PxClampInt(gw.Gray(p[x]), 0, 255)].gray;
    }
  }
}
}  // namespace

void TImageProc::GetHistogram(TPxHistogramEntry* Hist) {
  if (!Hist) return;
  // Cleared before the bitmap is checked, so an unusable image yields zeros and not the caller's
  // old contents.
  std::memset(Hist, 0, sizeof(TPxHistogramEntry) * 256);
  if (!PrepareBitmap(PxFormatSet({px24RGB}))) return;
  int x1, y1, x2, y2;
  GetReSel(x1, y1, x2, y2);
  Histogram24(Bitmap(), Hist, x2, y2);
}

TRGB TImageProc::CalcAverageRGB() {
  TRGB result{0, 0, 0};
  int x1, y1, x2, y2;
  TPxBitmap* pb = nullptr;
  if (!BeginImageAnalysis(PxFormatSet({px24RGB}), x1, y1, x2, y2, pb)) return result;
  double sr = 0, sg = 0, sb = 0;
  double count = 0;
  for (int y = y1; y < y2; ++y) {
    const TRGB* p = Row24(pb, y);
    for (int x = x1; x < x2; ++x) {
      sr += p[x].r;
      sg += p[x].g;
      sb += p[x].b;
    }
    count += x2 - x1;
  }
  // The casts truncate: a channel holding 10 and 11 averages 10.5 and is returned as 10. An empty
  // range keeps the black start value.
  if (count > 0)
    result = PxCreateRGB(static_cast<std::uint8_t>(sr / count), static_cast<std::uint8_t>(sg / count),
                         static_cast<std::uint8_t>(sb / count));
  EndImageAnalysis(pb);
  FinishWork();
  return result;
}

// Similarity of the top left area that both images cover: 1 for equal pixels, 0 for black against
// white. Unusable input also returns 0, so a zero alone does not prove that the images differ.
double TImageProc::CompareWith(TPxBitmap* SecondImage, TPxBitmap* DiffBitmap) {
  if (!PrepareBitmap(0) || !SecondImage || SecondImage->IsEmpty()) return 0;
  TPxBitmap* a = Bitmap();
  if (a->GetPixelFormat() != px24RGB || SecondImage->GetPixelFormat() != px24RGB) return 0;
  const int w = std::min(a->GetWidth(), SecondImage->GetWidth());
  const int h = std::min(a->GetHeight(), SecondImage->GetHeight());
  // The difference map needs one byte per pixel. With another format, or when Allocate fails, the
  // comparison still runs and just leaves the map out.
  if (DiffBitmap && DiffBitmap->GetPixelFormat() != px8g && DiffBitmap->GetPixelFormat() != px8p) DiffBitmap = nullptr;
  if (DiffBitmap) {
    if (!DiffBitmap->Allocate(w, h, DiffBitmap->GetPixelFormat())) DiffBitmap = nullptr;
    else DiffBitmap->Fill(255);
  }
  // Every channel counts, so a change that keeps the grey level still shows.
  double sum = 0;
  for (int y = 0; y < h; ++y) {
    // The row is copied, so the comparison does not depend on a's scan line pointer staying valid
    // once SecondImage is asked for its row.
    std::vector<TRGB> first(Row24(a, y), Row24(a, y) + w);
    const TRGB* q = Row24(SecondImage, y);
    std::uint8_t* d = DiffBitmap ? DiffBitmap->GetScanLine(y) : nullptr;
    for (int x = 0; x < w; ++x) {
      const int dr = std::abs(first[x].r - q[x].r), dg = std::abs(first[x].g - q[x].g), db = std::abs(first[x].b - q[x].b);
      // The score uses the mean of the three differences, the map their maximum: differences of
      // 30, 0 and 0 add 30 / 765 = 0.039 to the sum but store 30 in the map.
      sum += (dr + dg + db) / (3.0 * 255.0);
      if (d) d[x] = static_cast<std::uint8_t>(std::max({dr, dg, db}));
    }
  }
  FinishWork();
  if (w == 0 || h == 0) return 0;
  return 1.0 - sum / (static_cast<double>(w) * h);
}

double TImageProc::CalcStdDev() {
  int x1, y1, x2, y2;
  TPxBitmap* pb = nullptr;
  if (!BeginImageAnalysis(PxFormatSet({px24RGB}), x1, y1, x2, y2, pb)) return 0;
  double mean[3] = {0, 0, 0}, cnt[3] = {0, 0, 0};
  const int w = pb->GetWidth(), h = pb->GetHeight();
  for (int y = 0; y < h; ++y) {
    const TRGB* p = Row24(pb, y);
    for (int x = 0; x < w; ++x) {
      const int v[3] = {p[x].r, p[x].g, p[x].b};
      for (int c = 0; c < 3; ++c)
        if (v[c]) {
          mean[c] += v[c];
          ++cnt[c];
        }
    }
  }
  for (int c = 0; c < 3; ++c) mean[c] = cnt[c] > 0 ? mean[c] / cnt[c] : 0;  // no non-zero sample: mean 0
  double dev[3] = {0, 0, 0};
  double n = 0;
  for (int y = y1; y < y2; ++y) {
    const TRGB* p = Row24(pb, y);
    for (int x = x1; x < x2; ++x) {
      const int v[3] = {p[x].r, p[x].g, p[x].b};
      for (int c = 0; c < 3; ++c) dev[c] += (v[c] - mean[c]) * (v[c] - mean[c]);
      ++n;
    }
  }
  EndImageAnalysis(pb);
  FinishWork();
  if (n == 0) return 0;
  // The squares are divided by n, not n - 1, and the three roots are averaged: channel deviations
  // of 10, 20 and 30 return 20.
  return (std::sqrt(dev[0] / n) + std::sqrt(dev[1] / n) + std::sqrt(dev[2] / n)) / 3;
}

// Gives the smallest and largest channel value of each error measure, and returns true when all
// pixels are equal. When the formats or sizes do not match it returns false before touching the
// outputs, so false alone does not mean that they were filled.
bool TImageProc::ComputeImageEquality(TPxBitmap* SecondImage, double& psnr_min, double& psnr_max, double& mse_min,
                                      double& mse_max, double& rmse_min, double& rmse_max, double& pae_min,
                                      double& pae_max, double& mae_min, double& mae_max) {
  if (!PrepareBitmap(0) || !SecondImage) return false;
  TPxBitmap* a = Bitmap();
  if (a->GetPixelFormat() != px24RGB || SecondImage->GetPixelFormat() != px24RGB ||
      a->GetWidth() != SecondImage->GetWidth() || a->GetHeight() != SecondImage->GetHeight())
    return false;
  // The minima start above anything 8-bit differences can produce (the largest mean square is
  // 65025); the maxima can start at 0 because no measure is negative.
  psnr_min = mse_min = rmse_min = pae_min = mae_min = 1e9;
  psnr_max = mse_max = rmse_max = pae_max = mae_max = 0;
  const int w = a->GetWidth(), h = a->GetHeight();
  double sq[3] = {0, 0, 0}, ab[3] = {0, 0, 0};
  int pae[3] = {0, 0, 0};
  for (int y = 0; y < h; ++y) {
    std::vector<TRGB> first(Row24(a, y), Row24(a, y) + w);
    const TRGB* q = Row24(SecondImage, y);
    for (int x = 0; x < w; ++x) {
      const int d[3] = {q[x].b - first[x].b, q[x].g - first[x].g, q[x].r - first[x].r};
      for (int c = 0; c < 3; ++c) {
        sq[c] += static_cast<double>(d[c]) * d[c];
        ab[c] += std::abs(d[c]);
        pae[c] = std::max(pae[c], std::abs(d[c]));
      }
    }
  }
  const double n = static_cast<double>(w) * h;
  bool equal = true;
  for (int c = 0; c < 3; ++c) {
    const double mse = sq[c] / n, rmse = std::sqrt(mse), mae = ab[c] / n;
    // Equal channels have no finite ratio and are given 0, which therefore also becomes psnr_min.
    // A constant error of 5 gives mse 25, rmse 5 and 20 log10(51), about 34.2 dB.
    const double psnr = mse == 0 ? 0 : 20 * std::log10(255 / rmse);
    psnr_min = std::min(psnr_min, psnr);
    psnr_max = std::max(psnr_max, psnr);
    mse_min = std::min(mse_min, mse);
    mse_max = std::max(mse_max, mse);
    rmse_min = std::min(rmse_min, rmse);
    rmse_max = std::max(rmse_max, rmse);
    pae_min = std::min(pae_min, static_cast<double>(pae[c]));
    pae_max = std::max(pae_max, static_cast<double>(pae[c]));
    mae_min = std::min(mae_min, mae);
    mae_max = std::max(mae_max, mae);
    // The integer peak error decides equality, so no floating-point tolerance is involved.
    if (pae[c] != 0) equal = false;
  }
  FinishWork();
  return equal;
}

double TImageProc::CompareHistogramWith(TPxBitmap* SecondImage, TPxCmpMode Mode, bool GrayScale) {
  if (!PrepareBitmap(PxFormatSet({px24RGB})) || !SecondImage || SecondImage->IsEmpty()) return 0;
  TPxHistogramEntry ha[256] = {}, hb[256] = {};
  TPxBitmap* a = Bitmap();
  if (SecondImage->GetPixelFormat() != px24RGB) return 0;
  // The first image's columns and the second's rows, each clipped to its own image.
  const int cols = a->GetWidth(), rows = SecondImage->GetHeight();
  Histogram24(a, ha, std::min(cols, a->GetWidth()), std::min(rows, a->GetHeight()));
  Histogram24(SecondImage, hb, std::min(cols, SecondImage->GetWidth()), std::min(rows, SecondImage->GetHeight()));
  auto value = [&](int ch) {
    auto get = [ch](const TPxHistogramEntry& e) -> double {
      return ch == 0 ? e.r : ch == 1 ? e.g : ch == 2 ? e.b : e.gray;
    };
    switch (Mode) {
      case pxcmpRMSE: {
        // lo and hi span the counters of both histograms, which makes the root mean square error
        // relative to their common range.
        double s = 0, lo = 1e300, hi = -1e300;
        for (int i = 0; i < 256; ++i) {
          const double x = get(ha[i]), y = get(hb[i]);
          s += (x - y) * (x - y);
          lo = std::min({lo, x, y});
          hi = std::max({hi, x, y});
        }
        return hi > lo ? std::sqrt(s / 256) / (hi - lo) : 0.0;  // equal counters: no difference
      }
      case pxcmpHamming: {
        int n = 0;
        // Counters must match exactly: 64 differing entries out of 256 give 0.25, however small
        // the differences are.
        for (int i = 0; i < 256; ++i) n += get(ha[i]) != get(hb[i]);
        return n / 256.0;
      }
      default: {
        double ma = 0, mb = 0;
        for (int i = 0; i < 256; ++i) {
          ma += get(ha[i]);
          mb += get(hb[i]);
        }
        ma /= 256;
        mb /= 256;
        double s = 0;
        for (int i = 0; i < 256; ++i) s += (get(ha[i]) - ma) * (get(hb[i]) - mb);
        return s / 256;
      }
    }
  };
  // The bitmaps are no longer needed here, since value reads nothing but the two local histograms.
  FinishWork();
  if (GrayScale) return 1 - value(3);
  return 1 - (value(0) + value(1) + value(2)) / 3;
}

// Returns the share of the most frequent colour in percent, or -1 with Color untouched for an
// empty image or a format other than px1g and px24RGB. It looks at fPxBitmap as it stands and asks
// for no conversion.
double TImageProc::GetDominantColor(TRGB& Color) {
  if (!fPxBitmap || fPxBitmap->IsEmpty()) return -1;
  TPxBitmap* b = fPxBitmap;
  const int w = b->GetWidth(), h = b->GetHeight();
  const double n = static_cast<double>(w) * h;
  if (b->GetPixelFormat() == px1g) {
    std::int64_t white = 0;
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* r = b->GetScanLine(y);
      for (int x = 0; x < w; ++x) white += (r[x >> 3] & PxBitMask[x & 7]) != 0;
    }
    const std::int64_t black = static_cast<std::int64_t>(n) - white;
    // A tie goes to white, and the returned count follows the same test so that it belongs to the
    // chosen colour.
    Color = black > white ? TRGB{0, 0, 0} : TRGB{255, 255, 255};
    FinishWork();
    return (black > white ? black : white) / n * 100;
  }
  if (b->GetPixelFormat() != px24RGB) return -1;
  // Counts in first-seen order, so equal counts go to the colour met first.
  std::unordered_map<std::uint32_t, std::int64_t> counts;
  std::vector<std::uint32_t> order;
  for (int y = 0; y < h; ++y) {
    const TRGB* p = Row24(b, y);
    for (int x = 0; x < w; ++x) {
      auto [it, fresh] = counts.try_emplace(PxPackRGB(p[x]), 0);
      if (fresh) order.push_back(it->first);
      ++it->second;
    }
  }
  std::uint32_t best = order.front();
  // The map's own iteration order is unspecified, so the list is walked instead; the strict
  // comparison keeps the earlier colour on a tie.
  for (std::uint32_t k : order)
    if (counts[k] > counts[best]) best = k;
  Color = PxUnpackRGB(best);
  FinishWork();
  return counts[best] / n * 100;
}

// Writes Alpha where every channel lies within its own inclusive limits, and leaves the other
// alpha values alone. With limits of 200 and 255 in each channel, (210, 199, 250) does not match
// because of its green.
void TImageProc::SetTransparentColors(TRGB MinColor, TRGB MaxColor, int Alpha) {
  int x1, y1, x2, y2;
  TPxBitmap* pb = nullptr;
  if (!BeginImageProcessing(PxFormatSet({px1g, px24RGB}), x1, y1, x2, y2, "SetTransparentColors", pb)) return;
  TPxBitmap* alpha = pb->GetAlphaChannel();
  const auto a = static_cast<std::uint8_t>(PxClampInt(Alpha, 0, 255));
  for (int y = y1; y < y2; ++y) {
    std::uint8_t* ar = alpha->GetScanLine(y);
    if (pb->GetPixelFormat() == px24RGB) {
      const TRGB* p = Row24(pb, y);
      for (int x = x1; x < x2; ++x) {
        const TRGB c = p[x];
        if (c.r >= MinColor.r && c.r <= MaxColor.r && c.g >= MinColor.g && c.g <= MaxColor.g && c.b >= MinColor.b &&
            c.b <= MaxColor.b)
          ar[x] = a;
      }
    } else {
      const std::uint8_t* r = pb->GetScanLine(y);
      // A 1-bit image has two colours, so no range is tested: a red of 0 in MinColor selects the
      // clear bits, any other red the set ones.
      const bool wantWhite = MinColor.r != 0;
      for (int x = x1; x < x2; ++x)
        if (((r[x >> 3] & PxBitMask[x & 7]) != 0) == wantWhite) ar[x] = a;
    }
  }
  alpha->SyncFull();
  EndImageProcessing(pb);
  FinishWork();
}

void TImageProc::PaintMark(int Frequency, TRGB Color) {
  int x1, y1, x2, y2;
  TPxBitmap* pb = nullptr;
  char caption[96];
  std::snprintf(caption, sizeof caption, "PaintMark %d, (%d, %d, %d)", Frequency, Color.r, Color.g, Color.b);
  if (!BeginImageProcessing(PxFormatSet({px24RGB}), x1, y1, x2, y2, caption, pb)) return;
  // Frequency is the number of untouched pixels between marks: 2 paints x1, x1 + 3, x1 + 6 and so
  // on. The lower bound of 1 keeps the loops advancing for negative values.
  const int step = std::max(Frequency + 1, 1);
  for (int y = y1; y < y2; y += step) {
    TRGB* p = reinterpret_cast<TRGB*>(pb->GetScanLine(y));
    for (int x = x1; x < x2; x += step) p[x] = Color;
  }
  EndImageProcessing(pb);
  FinishWork();
}

// Paints a round spot as a centre and rings of growing radius, recolouring just those pixels that
// are close to BackgroundColor, so that darker text, for example, survives a marker on white
// paper.
void TImageProc::PaintPenMarker(int x, int y, int Width, TColor Color, TColor BackgroundColor, int Tolerance) {
  if (!PrepareBitmap(PxFormatSet({px24RGB}))) return;
  TPxBitmap* b = Bitmap();
  const int w = b->GetWidth(), h = b->GetHeight();
  if (x < 0 || y < 0 || x >= w || y >= h) return;
  const TRGB c = PxColorToRGB(Color), bg = PxColorToRGB(BackgroundColor);
  const bool alpha = b->GetHasAlphaChannel();
  auto paint = [&](int px, int py) {
    // Samples outside the image are moved to the nearest border pixel, which keeps the row access
    // in bounds.
    px = PxClampInt(px, 0, w - 1);
    py = PxClampInt(py, 0, h - 1);
    TRGB& p = reinterpret_cast<TRGB*>(b->GetScanLine(py))[px];
    // The largest channel difference counts. A pixel met twice does no harm, as it is either left
    // alone or given the same colour again.
    if (std::max({std::abs(p.r - bg.r), std::abs(p.g - bg.g), std::abs(p.b - bg.b)}) <= Tolerance) {
      p = c;
      if (alpha) b->SetAlpha(px, py, 255);
    }
  };
  paint(x, y);
  for (int r = 1; r <= Width / 2; ++r) {
    // About two samples per pixel of circumference, so rounding leaves no holes along a ring:
    // radius 1 gives 6 x 2 = 12 samples, 30 degrees apart.
    const int n = static_cast<int>(std::nearbyint(2 * M_PI * r)) * 2;
    for (int k = 0; k < n; ++k) {
      const double ang = k * 2 * M_PI / n;
      paint(static_cast<int>(std::nearbyint(x + r * std::cos(ang))), static_cast<int>(std::nearbyint(y + r * std::sin(ang))));
    }
  }
  Update();
  FinishWork();
}

// Two null pointers are equal, one null is not.
bool PxBitmapsEqual(TPxBitmap* A, TPxBitmap* B) {
  if (!A || !B) return A == B;
  if (A->GetWidth() != B->GetWidth() || A->GetHeight() != B->GetHeight() ||
      A->GetPixelFormat() != B->GetPixelFormat() || A->GetHasAlphaChannel() != B->GetHasAlphaChannel())
    return false;
  // The pixel bytes of each row; the fill bytes after them hold nothing.
  auto rowsEqual = [](TPxBitmap* a, TPxBitmap* b) {
    const std::int64_t bits = static_cast<std::int64_t>(a->GetWidth()) * a->GetBitCount();
    const std::int64_t full = bits / 8;
    const int rest = static_cast<int>(bits % 8);
    // Marks the leading bits of the last, partly used byte. A 1-bit row of 10 pixels has one full
    // byte and rest 2, so the mask is 0xC0 and the six unused bits are ignored.
    const std::uint8_t mask = static_cast<std::uint8_t>(0xFF00 >> rest);
    for (int y = 0; y < a->GetHeight(); ++y) {
      std::vector<std::uint8_t> ra(a->GetScanLine(y), a->GetScanLine(y) + full + (rest ? 1 : 0));
      const std::uint8_t* rb = b->GetScanLine(y);
      if (std::memcmp(ra.data(), rb, full) != 0) return false;
      if (rest && ((ra[full] ^ rb[full]) & mask)) return false;
    }
    return true;
  };
  if (!rowsEqual(A, B)) return false;
  // Both images have alpha at this point or neither has, because the presence was compared above.
  return !A->GetHasAlphaChannel() || rowsEqual(A->GetAlphaChannel(), B->GetAlphaChannel());
}

}  // namespace pav
