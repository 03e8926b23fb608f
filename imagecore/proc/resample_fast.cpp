/*
 * Resamples bitmaps without kernel filters: fast linear, interpolation and box averaging of 1-bit
 * images, projection to 1 bit, nearest-neighbour stretching, and an area-weighted path with
 * bilinear or bicubic values. The size to produce is read from Target, so the caller sets it
 * first; an empty bitmap on either side ends the call before anything is written. The source
 * columns behind each target column are tabulated before the rows are walked. These tables are
 * then only read, which lets the fast linear, stretching and smooth paths share them between row
 * bands, while each band keeps its row buffers and caches to itself.
 */
#include "imagecore/proc/resample_fast.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imagecore/proc/row_pixels.h"
#include "imagecore/proc/row_bands.h"

namespace pav {

namespace {

// Sends Trunc(value) when it differs from the last value sent.
struct Progress {
  // Held by reference, so the handler passed in must outlive this object.
  const TPxProgressEvent& handler;
  void* sender;
  // Starting at -1 lets a first value of 0 through; later, 12.1 and 12.9 both truncate to 12 and
  // only the first is sent.
  int last = -1;
  void Send(double v) {
    if (!handler) return;
    const int p = static_cast<int>(v);
    if (p == last) return;
    last = p;
    handler(sender, p);
  }
};

// The empty handler for the paths without progress; at namespace scope, so references kept to it
// stay valid for the whole call.
const TPxProgressEvent kNoProgress;

// Keeps the last few source rows copied, so that neighbouring rows can be read together even from
// an image whose rows are mapped one at a time.
template <typename T>
class RowCache {
 public:
  RowCache(TPxBitmap* b, std::size_t samples) : fB(b), fSamples(samples) {
    for (auto& e : fEntries) e.data.resize(samples);
  }
  // Returns the cached copy of row y, or loads it over the entry with the lowest row number.
  // Unused entries hold -1 and so are filled first. This suits callers that move down the image:
  // with rows 3 to 6 held, asking for 7 replaces 3. A returned pointer is good only until its
  // entry is reused.
  const T* Row(int y) {
    Entry* victim = &fEntries[0];
    for (auto& e : fEntries) {
      if (e.y == y) return e.data.data();
      if (e.y < victim->y) victim = &e;
    }
    std::memcpy(victim->data.data(), fB->GetScanLine(y), fSamples * sizeof(T));
    victim->y = y;
    return victim->data.data();
  }

 private:
  struct Entry {
    int y = -1;
    std::vector<T> data;
  };
  TPxBitmap* fB;
  std::size_t fSamples;
  // Four entries hold what one bicubic step reads, rows y - 1 to y + 2; with fewer, rows would be
  // copied again at every step.
  Entry fEntries[4];
};

// ---- fast linear ----

constexpr std::int64_t kFracOne = 131072;  // 17 fraction bits

// Per target position: q is the first source pixel, r the last one of the averaged run, frac the
// distance past q in 1/131072. Enlarging reads q and frac, shrinking reads q and r.
struct FastAxis {
  std::vector<int> q, r;
  std::vector<std::int64_t> frac;
  bool enlarge;
};

// For s = 2, d = 4 the scale is 2, the positions are 0, 0.5, 1, 1.5, so q is 0, 0, 1, 1 and frac
// is 0, 65536, 0, 65536. A scale of exactly 1 does not count as enlarging.
FastAxis fast_axis(int s, int d, bool vertical) {
  FastAxis a;
  const double scale = static_cast<double>(d) / s;
  a.enlarge = scale > 1;
  a.q.resize(d);
  a.r.resize(d);
  a.frac.resize(d);
  for (int j = 0; j < d; ++j) {
    const double src = j / scale;
    a.q[j] = std::min(static_cast<int>(src), s - 1);
    a.frac[j] = static_cast<std::int64_t>((src - static_cast<int>(src)) * kFracOne);
    // A run ends at the pixel where the next one starts, so neighbours share it: with s = 6, d =
    // 3, target 0 covers 0 to 2 and target 1 covers 2 to 4. The tiny term lets a horizontal
    // quotient just short of a whole number reach it.
    const double end = std::min(j + 1, d - 1) / scale + (vertical ? 0.0 : 0.0000000001);
    // The lower bound q keeps at least one pixel in every run, so the divisor r - q + 1 is never
    // 0.
    a.r[j] = std::clamp(static_cast<int>(end), a.q[j], s - 1);
  }
  return a;
}

// Interpolation of s0 -> s1 by frac/2^17: truncation toward zero, or a floor shift for 16 bits.
template <typename T>
inline std::int64_t lerp17(std::int64_t s0, std::int64_t s1, std::int64_t frac) {
  // The two roundings differ only on falling values: from 10 to 7 at half way the step is -1.5,
  // which the shift turns into 8 and the division into 9.
  if constexpr (sizeof(T) == 2) return s0 + (((s1 - s0) * frac) >> 17);
  return s0 + (s1 - s0) * frac / kFracOne;
}

// T is the sample type and N the samples per pixel. Rows are reinterpreted as T, so both bitmaps
// must already have that layout; nothing here checks it.
template <typename T, int N>
void fast_linear(TPxBitmap* Source, TPxBitmap* Target, const TPxProgressEvent& OnProgress, void* Sender) {
  const int sw = Source->GetWidth(), sh = Source->GetHeight();
  const int dw = Target->GetWidth(), dh = Target->GetHeight();
  if (sw == dw && sh == dh) {
    Target->Assign(Source);
    return;
  }
  const FastAxis ax = fast_axis(sw, dw, false), ay = fast_axis(sh, dh, true);
  std::vector<TPxSumDivider> xdiv;
  // One divider per target column, since run lengths can vary along the row; the list stays empty
  // when enlarging, where the horizontal step never looks at it.
  if (!ax.enlarge) {
    xdiv.reserve(static_cast<std::size_t>(dw));
    for (int j = 0; j < dw; ++j) xdiv.emplace_back(ax.r[j] - ax.q[j] + 1);
  }
  const std::size_t rowN = static_cast<std::size_t>(dw) * N;
  // The source rows an output row reads: two when enlarging, the averaged run when shrinking.
  int span = 2;
  // The longest vertical run sets the ring size below, so it must be known before any band starts.
  if (!ay.enlarge)
    for (int j = 0; j < dh; ++j) span = std::max(span, ay.r[j] - ay.q[j] + 1);
  TPxRowProgress prog(OnProgress, Sender,
                      [total = static_cast<double>(sh + dh + 0.5)](int n) { return static_cast<int>(n * 100.0 / total); });
  const auto horizontal = [&](const T* s, T* d) {
    if (ax.enlarge) {
      for (int j = 0; j < dw; ++j) {
        // The right neighbour of the last source column is that column itself, which repeats the
        // edge instead of reading past the row.
        const int q = ax.q[j], q1 = std::min(q + 1, sw - 1);
        const std::int64_t f = ax.frac[j];
        for (int ch = 0; ch < N; ++ch) d[j * N + ch] = static_cast<T>(lerp17<T>(s[q * N + ch], s[q1 * N + ch], f));
      }
    } else {
      for (int j = 0; j < dw; ++j) {
        const int q = ax.q[j], r = ax.r[j];
        // The 64-bit sums leave room for long runs of 16-bit samples.
        std::uint64_t sum[N] = {};
        for (int k = q; k <= r; ++k)
          for (int ch = 0; ch < N; ++ch) sum[ch] += s[k * N + ch];
        for (int ch = 0; ch < N; ++ch) d[j * N + ch] = static_cast<T>(xdiv[j](sum[ch]));
      }
    }
  };
  // Each band of output rows resamples the source rows it reads across into a ring of its own,
  // then down: no whole-image intermediate, and the rows are still in cache when they are read.
  // Source rows are met in order, so each is made once per band. A file-backed image is one band.
  const int workers = PxRowWorkers(Source, Target);
  TPxAccessScope ss(Source, pxdRead);
  TPxAccessScope ts(Target, pxdWrite);
  // Bands share the axis tables and dividers without locking because they only read them; the
  // ring, its row numbers and the output buffers are made inside the band.
  PxForEachRowBand(dh, std::max(1, std::min(workers, dh)), [&](int j0, int j1) {
    // One slot more than the longest run, so the consecutive rows needed for one output row fall
    // into different slots and their pointers stay valid together. With span 2 there are 3 slots,
    // and rows 4 and 5 go to slots 1 and 2.
    const int slots = span + 1;
    const auto ring = std::make_unique_for_overwrite<T[]>(rowN * static_cast<std::size_t>(slots));
    // The ring memory starts uninitialised; -1 matches no row, so a slot is filled before it is
    // first read.
    std::vector<int> rowOf(static_cast<std::size_t>(slots), -1);
    const auto across = [&](int y) -> const T* {
      const std::size_t slot = static_cast<std::size_t>(y % slots);
      T* d = ring.get() + rowN * slot;
      if (rowOf[slot] != y) {
        horizontal(reinterpret_cast<const T*>(Source->GetScanLine(y)), d);
        rowOf[slot] = y;
        prog.Done();
      }
      return d;
    };
    std::vector<T> out(rowN);
    std::vector<const T*> rows(static_cast<std::size_t>(span));
    for (int j = j0; j < j1; ++j) {
      const int q = ay.q[j];
      if (ay.enlarge) {
        const T* r0 = across(q);
        // On the last source row both pointers name the same slot, and the blend returns that row
        // unchanged.
        const T* r1 = across(std::min(q + 1, sh - 1));
        for (std::size_t x = 0; x < rowN; ++x) out[x] = static_cast<T>(lerp17<T>(r0[x], r1[x], ay.frac[j]));
      } else {
        // n is at most span, so the row pointers fit their vector and none of the n slots is
        // overwritten while the sum is taken.
        const int n = ay.r[j] - q + 1;
        for (int k = 0; k < n; ++k) rows[static_cast<std::size_t>(k)] = across(q + k);
        const TPxSumDivider div(n);
        for (std::size_t x = 0; x < rowN; ++x) {
          std::uint64_t sum = 0;
          for (int k = 0; k < n; ++k) sum += rows[static_cast<std::size_t>(k)][x];
          out[x] = static_cast<T>(div(sum));
        }
      }
      std::memcpy(Target->GetScanLine(j), out.data(), rowN * sizeof(T));
      prog.Done();
    }
  });
}

}  // namespace

// Reads and writes three bytes per pixel without looking at the pixel formats, so the caller must
// pass two px24RGB bitmaps.
void PxResampleFastLinear24(TPxBitmap* Source, TPxBitmap* Target, const TPxProgressEvent& OnProgress, void* Sender) {
  if (Source->IsEmpty() || Target->IsEmpty()) return;
  fast_linear<std::uint8_t, 3>(Source, Target, OnProgress, Sender);
}
// Both bitmaps must hold one byte per pixel; the format is not tested.
void PxResampleFastLinear8(TPxBitmap* Source, TPxBitmap* Target) {
  if (Source->IsEmpty() || Target->IsEmpty()) return;
  fast_linear<std::uint8_t, 1>(Source, Target, kNoProgress, nullptr);
}
// Both bitmaps must hold one 16-bit sample per pixel; the format is not tested.
void PxResampleFastLinear16(TPxBitmap* Source, TPxBitmap* Target) {
  if (Source->IsEmpty() || Target->IsEmpty()) return;
  fast_linear<std::uint16_t, 1>(Source, Target, kNoProgress, nullptr);
}

// Turns bits into grey levels, set bits counting as 255. An unchanged size is a plain assignment,
// which leaves Target in the format of Source and not in px24RGB.
void PxResampleFastLinear1Bit(TPxBitmap* Source, TPxBitmap* Target) {
  if (Source->IsEmpty() || Target->IsEmpty()) return;
  const int sw = Source->GetWidth(), sh = Source->GetHeight();
  const int dw = Target->GetWidth(), dh = Target->GetHeight();
  if (sw == dw && sh == dh) {
    Target->Assign(Source);
    return;
  }
  if (Target->GetPixelFormat() != px24RGB && !Target->Allocate(dw, dh, px24RGB)) return;
  // Averaging needs both axes to shrink. If only one does, the interpolation below handles both,
  // and the shrinking axis then samples two neighbouring pixels and skips others.
  if (dw < sw && dh < sh) {
    PxShrinkAverage(Source, 0, 0, sw - 1, sh - 1, Target);
    return;
  }
  // Interpolation on both axes, whatever each axis's scale.
  const double sx = static_cast<double>(dw) / sw, sy = static_cast<double>(dh) / sh;
  std::vector<int> qx(dw);
  std::vector<std::int64_t> fx(dw);
  for (int j = 0; j < dw; ++j) {
    const double s = j / sx;
    qx[j] = std::min(static_cast<int>(s), sw - 1);
    fx[j] = static_cast<std::int64_t>((s - static_cast<int>(s)) * kFracOne);
  }
  // Holds the whole horizontally resampled image, one grey byte per pixel, target width by source
  // height, because the vertical step mixes two of its rows.
  std::vector<std::uint8_t> work(static_cast<std::size_t>(dw) * sh);
  {
    TPxAccessScope ss(Source, pxdRead);
    for (int y = 0; y < sh; ++y) {
      const std::uint8_t* s = Source->GetScanLine(y);
      for (int j = 0; j < dw; ++j) {
        const std::int64_t a = PxGetBit(s, qx[j]) ? 255 : 0, b = PxGetBit(s, std::min(qx[j] + 1, sw - 1)) ? 255 : 0;
        // The shift rounds down, also for negative steps: half way from 0 to 255 gives 127, and
        // half way from 255 to 0 gives 255 - 128 = 127 as well.
        work[static_cast<std::size_t>(y) * dw + j] = static_cast<std::uint8_t>(a + (((b - a) * fx[j]) >> 17));
      }
    }
  }
  TPxAccessScope ts(Target, pxdWrite);
  for (int j = 0; j < dh; ++j) {
    const double s = j / sy;
    const int q = std::min(static_cast<int>(s), sh - 1), q1 = std::min(q + 1, sh - 1);
    const std::int64_t f = static_cast<std::int64_t>((s - static_cast<int>(s)) * kFracOne);
    auto* d = reinterpret_cast<TRGB*>(Target->GetScanLine(j));
    for (int x = 0; x < dw; ++x) {
      const std::int64_t a = work[static_cast<std::size_t>(q) * dw + x], b = work[static_cast<std::size_t>(q1) * dw + x];
      const auto v = static_cast<std::uint8_t>(a + (((b - a) * f) >> 17));
      d[x] = TRGB{v, v, v};
    }
  }
}

// Averages a box of a 1-bit Source, its corners x1, y1 and x2, y2 included, into grey px24RGB.
// Corners outside the image are clamped, and a second corner before the first is moved up to it.
void PxShrinkAverage(TPxBitmap* Source, int x1, int y1, int x2, int y2, TPxBitmap* Target) {
  if (Source->IsEmpty() || Target->IsEmpty()) return;
  const int sw = Source->GetWidth(), sh = Source->GetHeight();
  x1 = std::clamp(x1, 0, sw - 1);
  x2 = std::clamp(x2, x1, sw - 1);
  y1 = std::clamp(y1, 0, sh - 1);
  y2 = std::clamp(y2, y1, sh - 1);
  const int dw = Target->GetWidth(), dh = Target->GetHeight();
  if (Target->GetPixelFormat() != px24RGB && !Target->Allocate(dw, dh, px24RGB)) return;
  const double ey = static_cast<double>(y2 - y1 + 1) / dh, ex = static_cast<double>(x2 - x1 + 1) / dw;
  std::vector<int> c0(dw), c1(dw);
  for (int j = 0; j < dw; ++j) {
    // The window is centred on ex * j and reaches half a step to each side. Eight columns into two
    // give ex = 4: target 0 would start at -2, is clamped and reads 0 to 2, while target 1 reads 2
    // to 6.
    c0[j] = std::clamp(x1 + static_cast<int>(ex * j - ex / 2), x1, x2);
    c1[j] = std::clamp(x1 + static_cast<int>(ex / 2 + ex * j), c0[j], x2);
  }
  // Column sums of the rows of one target row, then box sums per target pixel.
  std::vector<std::int32_t> colSum(sw);
  TPxAccessScope ss(Source, pxdRead);
  TPxAccessScope ts(Target, pxdWrite);
  for (int i = 0; i < dh; ++i) {
    const int r0 = std::clamp(y1 + static_cast<int>(ey * i - ey / 2), 0, sh - 1);
    const int r1 = std::clamp(y1 + static_cast<int>(static_cast<int>(ey) / 2 + ey * i), r0, sh - 1);
    std::fill(colSum.begin(), colSum.end(), 0);
    for (int r = r0; r <= r1; ++r) {
      const std::uint8_t* s = Source->GetScanLine(r);
      for (int x = x1; x <= x2; ++x) colSum[x] += PxGetBit(s, x) ? 1 : 0;
    }
    const std::int64_t rows = r1 - r0 + 1;
    auto* d = reinterpret_cast<TRGB*>(Target->GetScanLine(i));
    for (int j = 0; j < dw; ++j) {
      std::int64_t sum = 0;
      for (int x = c0[j]; x <= c1[j]; ++x) sum += colSum[x];
      // The share of set bits scaled to 255: 6 set bits in a window of 3 rows by 5 columns give 6
      // * 255 / 15 = 102. The clamps above keep both counts at 1 or more.
      const auto v = static_cast<std::uint8_t>(sum * 255 / (rows * (c1[j] - c0[j] + 1)));
      d[j] = TRGB{v, v, v};
    }
  }
}

// ---- projection ----

namespace {

// A target pixel is marked when at least one source pixel in its window is a hit, so thin lines
// survive shrinking. The hit test is a parameter, which lets 1-bit and 24-bit sources share the
// code.
template <typename IsHit>
void project(TPxBitmap* Source, TPxBitmap* Target, bool WhiteMode, IsHit hit, const TPxProgressEvent& OnProgress,
             void* Sender) {
  const int sw = Source->GetWidth(), sh = Source->GetHeight();
  const int dw = Target->GetWidth(), dh = Target->GetHeight();
  if (!Target->Allocate(dw, dh, px1g)) return;
  std::vector<int> c(dw);
  for (int k = 0; k < dw; ++k) c[k] = std::min(static_cast<int>(static_cast<double>(sw) / dw * k), sw - 1);
  const double fy = static_cast<double>(sh) / dh;
  // Column ranges per target column; the last target column and row reach the last source pixel.
  std::vector<int> a(dw), b(dw);
  for (int k = 0; k < dw; ++k) {
    // Each window starts at the column where the previous one ended, so no source column is left
    // out. For 8 columns into 4 the windows are 0 to 0, 0 to 2, 2 to 4 and 4 to 7.
    a[k] = k == 0 ? 0 : c[k - 1];
    b[k] = k == 0 ? 0 : c[k];
    if (k == dw - 1) b[k] = sw - 1;
  }
  Progress prog{OnProgress, Sender};
  std::vector<std::uint8_t> hitRow(sw);
  TPxAccessScope ss(Source, pxdRead);
  TPxAccessScope ts(Target, pxdWrite);
  const std::size_t rowLen = static_cast<std::size_t>(Target->GetRowLen());
  std::vector<std::uint8_t> out(rowLen);
  for (int j = 0; j < dh; ++j) {
    // Rows follow the same scheme as columns: the first target row reads source row 0, later ones
    // run from the previous row's end to their own.
    int r0 = j == 0 ? 0 : std::min(static_cast<int>(fy * (j - 1)), sh - 1);
    int r1 = j == 0 ? 0 : std::min(static_cast<int>(fy * j), sh - 1);
    if (j == dh - 1) r1 = sh - 1;
    std::fill(hitRow.begin(), hitRow.end(), 0);
    for (int r = r0; r <= r1; ++r) {
      const std::uint8_t* s = Source->GetScanLine(r);
      // Hits of all rows in the window are merged per column first, so overlapping column windows
      // need not go back to the source.
      for (int x = 0; x < sw; ++x) hitRow[x] |= hit(s, x) ? 1 : 0;
    }
    // White mode starts black and marks white; black mode starts white and marks black.
    std::fill(out.begin(), out.end(), WhiteMode ? 0 : 255);
    for (int k = 0; k < dw; ++k) {
      bool any = false;
      for (int x = a[k]; x <= b[k] && !any; ++x) any = hitRow[x] != 0;
      if (any) PxSetBit(out.data(), k, WhiteMode);
    }
    std::memcpy(Target->GetScanLine(j), out.data(), rowLen);
    prog.Send(100.0 / (dh + 0.5) * j);
  }
}

}  // namespace

void PxProject1Bit(TPxBitmap* Source, TPxBitmap* Target, bool WhiteMode) {
  if (Source->IsEmpty() || Target->IsEmpty()) return;
  project(
      Source, Target, WhiteMode,
      [WhiteMode](const std::uint8_t* s, int x) { return PxGetBit(s, x) == WhiteMode; }, kNoProgress, nullptr);
}

void PxProject24To1Bit(TPxBitmap* Source, TPxBitmap* Target, bool WhiteMode, const TPxProgressEvent& OnProgress,
                       void* Sender) {
  if (Source->IsEmpty() || Target->IsEmpty() || Source->GetPixelFormat() != px24RGB) return;
  project(
      Source, Target, WhiteMode,
      [WhiteMode](const std::uint8_t* s, int x) {
        const TRGB& p = reinterpret_cast<const TRGB*>(s)[x];
        // All three channels must pass, and both tests are strict: a pixel with any channel at
        // exactly 128 is neither white nor black.
        return WhiteMode ? (p.r > 128 && p.g > 128 && p.b > 128) : (p.r < 128 && p.g < 128 && p.b < 128);
      },
      OnProgress, Sender);
}

// ---- nearest-neighbour stretch ----

void PxStretchBitmap(TPxBitmap* Source, TPxBitmap* Target, const TPxProgressEvent& OnProgress, void* Sender) {
  if (Source->IsEmpty() || Target->IsEmpty()) return;
  const TPxPixelFormat f = Source->GetPixelFormat();
  const int sw = Source->GetWidth(), sh = Source->GetHeight();
  const int dw = Target->GetWidth(), dh = Target->GetHeight();
  // The alpha channel is copied out before Allocate and handed back afterwards, so the change of
  // format keeps it. When Allocate fails, the function ends without restoring it.
  if (Target->GetPixelFormat() != f) {
    auto alpha = PxCopyAlpha(Target);
    if (!Target->Allocate(dw, dh, f)) return;
    Target->SetAlphaChannel(std::move(alpha));
  }
  // The stretched pixels are palette indexes, so they mean the same colours only with the source's
  // palette.
  if (f == px8p) Source->CopyPaletteTo(Target);
  std::vector<int> c(dw);
  // Truncation picks the source column: 3 columns into 5 give 0, 0, 1, 1, 2. The upper limit
  // guards against a product rounded up to sw.
  for (int k = 0; k < dw; ++k) c[k] = std::min(static_cast<int>(static_cast<double>(sw) / dw * k), sw - 1);
  const int bpp = PxBytesPerPixel(f);
  TPxAccessScope ss(Source, pxdRead);
  TPxAccessScope ts(Target, pxdWrite);
  const int bands = PxRowWorkers(Source, Target);
  // The extra 0.5 keeps the mapped value below 100: after all 100 of 100 rows it is 99.
  TPxRowProgress prog(OnProgress, Sender, [total = static_cast<double>(dh + 0.5)](int n) { return static_cast<int>(n * 100.0 / total); });
  const std::size_t rowLen = static_cast<std::size_t>(Target->GetRowLen());
  PxForEachRowBand(dh, bands, [&](int y0, int y1) {
    // Zeroed once and reused for every row of the band; bytes past the last pixel stay 0 and are
    // copied along with the row.
    std::vector<std::uint8_t> out(rowLen, 0);
    for (int j = y0; j < y1; ++j) {
      const std::uint8_t* s = Source->GetScanLine(std::min(static_cast<int>(static_cast<double>(sh) / dh * j), sh - 1));
      if (f == px1g) {
        for (int k = 0; k < dw; ++k) PxSetBit(out.data(), k, PxGetBit(s, c[k]));
      } else {
        for (int k = 0; k < dw; ++k) std::memcpy(&out[static_cast<std::size_t>(k) * bpp], s + static_cast<std::size_t>(c[k]) * bpp, bpp);
      }
      std::memcpy(Target->GetScanLine(j), out.data(), rowLen);
      prog.Done();
    }
  });
}

// ---- smooth (area-weighted) path ----

double PxCubicInterpolate(double pm1, double p0, double p1, double p2, double t, double min, double max) {
  // Cubic convolution for t from 0 to 1: k1 weighs the two near samples, k2 the two outer ones. At
  // t = 0.5 the weights are -0.125, 0.625, 0.625, -0.125, which sum to 1; at t = 0 the result is
  // p0.
  auto k1 = [](double x) { return x * x * x - 2 * x * x + 1; };
  auto k2 = [](double x) { return -x * x * x + 5 * x * x - 8 * x + 4; };
  const double v = pm1 * k2(std::fabs(t + 1)) + p0 * k1(std::fabs(t)) + p1 * k1(std::fabs(t - 1)) + p2 * k2(std::fabs(t - 2));
  // The negative outer weights can overshoot: 0, 255, 255, 0 at t = 0.5 gives 318.75, which is cut
  // to max.
  return std::clamp(v, min, max);
}

namespace {

struct Piece {
  int src;       // source pixel
  int dst;       // target pixel
  double width;  // length inside both, in source pixels
  double f;      // where the piece ends inside the source pixel (1 at its right edge)
};

// Source and target pixel edges of one axis merged into pieces; every target pixel is completed
// exactly once, the last one at the last source edge, and no piece reaches past the last pixel.
std::vector<Piece> make_pieces(int s, int d) {
  // For s = 3, d = 2 the ratio is 1.5: target 0 gets all of source 0 and half of source 1, target
  // 1 the other half and all of source 2. Pieces come out ordered by target and by source.
  const double ratio = static_cast<double>(s) / d;
  std::vector<Piece> p;
  p.reserve(static_cast<std::size_t>(s) + d + 1);
  double pos = 0;
  int x = 0, X = 0;
  while (X < d) {
    const double se = x + 1;
    // The last target edge is set to s itself, so rounding in the product cannot leave a
    // remainder.
    const double te = X == d - 1 ? s : (X + 1) * ratio;
    const int sx = std::min(x, s - 1);
    // Edges closer than 0.0001 count as one; otherwise rounding noise would produce sliver pieces.
    if (te <= se + 0.0001) {
      const double w = te - pos;
      if (w > 0) p.push_back({sx, X, w, std::clamp(te - x, 0.0, 1.0)});
      pos = te;
      ++X;
      if (te >= se - 0.0001) ++x;  // the source pixel ends here too
    } else {
      if (se - pos > 0) p.push_back({sx, X, se - pos, 1.0});
      pos = se;
      ++x;
    }
  }
  return p;
}

// Each target pixel is the sum of value times area over its pieces. On an axis that shrinks or
// keeps its size the value is the source sample; on an enlarged axis it is interpolated at the
// piece's end position f.
template <typename T, int N>
void smooth_resample(TPxBitmap* Source, TPxBitmap* Target, TPxBitmap* SourceAlpha, bool Bicubic,
                     const TPxProgressEvent& OnProgress, void* Sender) {
  const int sw = Source->GetWidth(), sh = Source->GetHeight();
  const int dw = Target->GetWidth(), dh = Target->GetHeight();
  const double maxV = sizeof(T) == 1 ? 255.0 : 65535.0;
  const double xr = static_cast<double>(sw) / dw, yr = static_cast<double>(sh) / dh;
  const bool xe = xr < 1, ye = yr < 1;
  const std::vector<Piece> px = make_pieces(sw, dw), py = make_pieces(sh, dh);
  // Where the pieces of each target row begin.
  std::vector<std::size_t> rowStart(dh + 1, py.size());
  // Going backwards leaves the lowest index for each row. Pieces for rows 0, 0, 1, 1 give starts
  // 0, 2 and the end mark 4.
  for (std::size_t k = py.size(); k-- > 0;) rowStart[py[k].dst] = k;
  // A row without pieces takes the start of the next one and so has an empty range.
  for (int Y = dh - 1; Y >= 0; --Y) rowStart[Y] = std::min(rowStart[Y], rowStart[Y + 1]);
  // Alpha steers the colours only for three-channel bilinear enlargement on both axes, with an
  // alpha image of the source's size; otherwise it is ignored.
  const bool useAlpha = SourceAlpha && N == 3 && !Bicubic && xe && ye && !SourceAlpha->IsEmpty() &&
                        SourceAlpha->GetWidth() == sw && SourceAlpha->GetHeight() == sh;
  // The pieces of a target pixel cover xr * yr source pixels, so this turns the weighted sum into
  // an average.
  const double norm = 1.0 / (xr * yr);
  TPxAccessScope ss(Source, pxdRead);
  TPxAccessScope ts(Target, pxdWrite);
  const int bands = std::min(PxRowWorkers(Source, Target), useAlpha ? PxRowWorkers(SourceAlpha) : Target->GetHeight());
  TPxRowProgress prog(OnProgress, Sender, [total = static_cast<double>(dh)](int n) { return static_cast<int>(n * 100.0 / total); });
  PxForEachRowBand(dh, bands, [&](int y0, int y1) {
    // The row caches change on every miss, so each band needs its own.
    RowCache<T> rows(Source, static_cast<std::size_t>(sw) * N);
    // Without alpha this cache has zero-length rows and is never asked for one.
    RowCache<std::uint8_t> arows(useAlpha ? SourceAlpha : Source, useAlpha ? static_cast<std::size_t>(sw) : 0);
    std::vector<double> acc(static_cast<std::size_t>(dw) * N);
    std::vector<T> out(static_cast<std::size_t>(dw) * N);
    auto cx = [sw](int x) { return std::clamp(x, 0, sw - 1); };
    auto cyc = [sh](int y) { return std::clamp(y, 0, sh - 1); };
    for (int Y = y0; Y < y1; ++Y) {
      std::fill(acc.begin(), acc.end(), 0.0);
      for (std::size_t kp = rowStart[Y]; kp < rowStart[Y + 1]; ++kp) {
        const Piece& pyk = py[kp];
        const int y = pyk.src;
        const double fy = pyk.f;
        const T* r0 = rows.Row(y);
        for (const Piece& pxk : px) {
          const int x = pxk.src;
          const double fx = pxk.f;
          const double area = pxk.width * pyk.width;
          double* a = &acc[static_cast<std::size_t>(pxk.dst) * N];
          if (!xe && !ye) {
            for (int ch = 0; ch < N; ++ch) a[ch] += r0[x * N + ch] * area;
          } else if (xe && !ye) {
            const T* r = rows.Row(y);
            for (int ch = 0; ch < N; ++ch) {
              double v;
              if (Bicubic)
                v = PxCubicInterpolate(r[cx(x - 1) * N + ch], r[x * N + ch], r[cx(x + 1) * N + ch], r[cx(x + 2) * N + ch], fx, 0, maxV);
              else
                v = (1 - fx) * r[x * N + ch] + fx * r[cx(x + 1) * N + ch];
              a[ch] += v * area;
            }
          } else if (!xe && ye) {
            for (int ch = 0; ch < N; ++ch) {
              double v;
              if (Bicubic) {
                const double p0 = rows.Row(cyc(y - 1))[x * N + ch], p1 = rows.Row(y)[x * N + ch];
                const double p2 = rows.Row(cyc(y + 1))[x * N + ch], p3 = rows.Row(cyc(y + 2))[x * N + ch];
                v = PxCubicInterpolate(p0, p1, p2, p3, fy, 0, maxV);
              } else {
                v = (1 - fy) * rows.Row(y)[x * N + ch] + fy * rows.Row(cyc(y + 1))[x * N + ch];
              }
              a[ch] += v * area;
            }
          } else if (Bicubic) {
            for (int ch = 0; ch < N; ++ch) {
              double col[4];
              for (int k = 0; k < 4; ++k) {
                const T* r = rows.Row(cyc(y - 1 + k));
                // The four horizontal results are rounded to whole sample values before the
                // vertical step, so this is not the same as one unrounded two-dimensional filter.
                col[k] = std::nearbyint(PxCubicInterpolate(r[cx(x - 1) * N + ch], r[x * N + ch], r[cx(x + 1) * N + ch],
                                                           r[cx(x + 2) * N + ch], fx, 0, maxV));
              }
              a[ch] += PxCubicInterpolate(col[0], col[1], col[2], col[3], fy, 0, maxV) * area;
            }
          } else {
            const T* ra = rows.Row(y);
            const T* rb = rows.Row(cyc(y + 1));
            const int x1 = cx(x + 1);
            // -1 means blend; 0 to 3 name the single neighbour whose colour is taken, chosen once
            // so that all channels come from the same pixel.
            int pick = -1;
            if (useAlpha) {
              const std::uint8_t* aa = arows.Row(y);
              const std::uint8_t* ab = arows.Row(cyc(y + 1));
              const int al[4] = {aa[x], aa[x1], ab[x], ab[x1]};
              const int lo = std::min({al[0], al[1], al[2], al[3]});
              // When the four alphas differ, the last one above the lowest wins: 0, 255, 255, 0
              // picks index 2, the pixel below. The colour of a least opaque neighbour is thus
              // kept out of the result.
              if (!(al[0] == al[1] && al[1] == al[2] && al[2] == al[3]))
                for (int k = 0; k < 4; ++k)
                  if (al[k] > lo) pick = k;
            }
            for (int ch = 0; ch < N; ++ch) {
              const double p00 = ra[x * N + ch], p10 = ra[x1 * N + ch], p01 = rb[x * N + ch], p11 = rb[x1 * N + ch];
              double v;
              switch (pick) {
                case 0: v = p00; break;
                case 1: v = p10; break;
                case 2: v = p01; break;
                case 3: v = p11; break;
                default:
                  v = (1 - fy) * ((1 - fx) * p00 + fx * p10) + fy * ((1 - fx) * p01 + fx * p11);
              }
              a[ch] += v * area;
            }
          }
        }
      }
      // Rounds to the nearest whole value, and the clamp keeps the conversion to T in range.
      for (std::size_t k = 0; k < acc.size(); ++k) out[k] = static_cast<T>(std::clamp(std::nearbyint(acc[k] * norm), 0.0, maxV));
      std::memcpy(Target->GetScanLine(Y), out.data(), out.size() * sizeof(T));
      prog.Done();
    }
  });
}

}  // namespace

void PxResampleSmooth8(TPxBitmap* Source, TPxBitmap* Target, TPxBitmap* SourceAlpha, const TPxProgressEvent& OnProgress,
                       void* Sender, bool Bicubic) {
  // Target must already have the source's format. A mismatch, or a format other than px24RGB and
  // px8g, leaves Target unchanged.
  if (Source->IsEmpty() || Target->IsEmpty() || Source->GetPixelFormat() != Target->GetPixelFormat()) return;
  if (Source->GetPixelFormat() == px24RGB)
    smooth_resample<std::uint8_t, 3>(Source, Target, SourceAlpha, Bicubic, OnProgress, Sender);
  else if (Source->GetPixelFormat() == px8g)
    smooth_resample<std::uint8_t, 1>(Source, Target, nullptr, Bicubic, OnProgress, Sender);
}

void PxResampleSmooth16(TPxBitmap* Source, TPxBitmap* Target, bool Bicubic, const TPxProgressEvent& OnProgress,
                        void* Sender) {
  // Same rule as the 8-bit version, for px48RGB and px16g; there is no alpha parameter, so colours
  // are always blended.
  if (Source->IsEmpty() || Target->IsEmpty() || Source->GetPixelFormat() != Target->GetPixelFormat()) return;
  if (Source->GetPixelFormat() == px48RGB)
    smooth_resample<std::uint16_t, 3>(Source, Target, nullptr, Bicubic, OnProgress, Sender);
  else if (Source->GetPixelFormat() == px16g)
    smooth_resample<std::uint16_t, 1>(Source, Target, nullptr, Bicubic, OnProgress, Sender);
}

}  // namespace pav
