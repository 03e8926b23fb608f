/*
 * Resizes bitmaps: settles the wanted size, picks a path from the pixel formats and the filter,
 * and hands the work to a fast routine or to the two-pass kernel resampler kept here. The kernel
 * path turns a filter into lists of weighted source pixels, one list per target column and row. It
 * shrinks or stretches the rows into a work buffer first and then combines those rows vertically
 * into the target. Both passes are split into bands of rows that share the weight lists read-only.
 * The outer functions add the allocation, the palette, the alpha channel and, for the processing
 * object, the undo step.
 */
#include "imagecore/proc/resample.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imagecore/container/color.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/row_pixels.h"
#include "imagecore/proc/resample_fast.h"
#include "imagecore/proc/row_bands.h"

namespace pav {

// ---- kernels ----

double PxSinc(double x) {
  // The formula is 0 / 0 at the origin; its limit there is 1.
  if (x == 0) return 1.0;
  const double px = M_PI * x;
  return std::sin(px) / px;
}
double PxFilterTriangle(double x) {
  x = std::fabs(x);
  return x < 1 ? 1 - x : 0;
}
double PxFilterHermite(double x) {
  x = std::fabs(x);
  // Falls smoothly from 1 at the centre to 0 at distance 1, flat at both ends. At 0.5 it gives
  // 0.25 * (1 - 3) + 1 = 0.5, so two neighbours always share a weight of one.
  return x < 1 ? x * x * (2 * x - 3) + 1 : 0;
}
// Two parabolas that meet at 0.5, where both give 0.5, and reach 0 at 1.5.
double PxFilterBell(double x) {
  x = std::fabs(x);
  if (x < 0.5) return 0.75 - x * x;
  if (x < 1.5) return 0.5 * (x - 1.5) * (x - 1.5);
  return 0;
}
// The centre weight is 2/3 and the neighbours at distance 1 get 1/6 each, so this kernel softens
// the picture even where a target pixel falls exactly on a source pixel.
double PxFilterBSpline(double x) {
  x = std::fabs(x);
  if (x < 1) return 0.5 * x * x * x - x * x + 2.0 / 3.0;
  if (x < 2) return (2 - x) * (2 - x) * (2 - x) / 6;
  return 0;
}
// A sinc windowed by a wider sinc. Between 1 and 2 its values are negative, so a weighted sum can
// leave the sample range and has to be clamped.
double PxFilterLanczos3(double x) {
  if (std::fabs(x) < 3) return PxSinc(x) * PxSinc(x / 3);
  return 0;
}
// Both pieces give 1/18 at distance 1, and the centre gives 8/9. The outer piece is negative over
// part of its range, so results need the clamp as well.
double PxFilterMitchell(double x) {
  x = std::fabs(x);
  if (x < 1) return (7 * x * x * x - 12 * x * x + 16.0 / 3.0) / 6;
  if (x < 2) return (-7.0 / 3.0 * x * x * x + 12 * x * x - 20 * x + 32.0 / 3.0) / 6;
  return 0;
}
// Open at -0.5 and closed at 0.5, so a centre half way between two pixels takes just one of them:
// for centre 2.5, pixel 2 has x = 0.5 and counts, pixel 3 has x = -0.5 and does not.
double PxFilterBox(double x) { return (x > -0.5 && x <= 0.5) ? 1 : 0; }
double PxFilterLinear(double x) {
  if (x >= -1 && x < 0) return x + 1;
  if (x >= 0 && x < 1) return 1 - x;
  return 0;
}

namespace {
// Indexed directly by the filter's enum value, so the order must follow the enum. The second
// figure is the half-width searched for taps at full scale. It may be wider than the kernel, as
// for the box, because zero weights are dropped, but a narrower one would cut taps off.
const TPxResampleKernel kKernels[9] = {
    {PxFilterLinear, 1.0},   {PxFilterTriangle, 1.0}, {PxFilterHermite, 1.0},
    {PxFilterBell, 1.5},     {PxFilterBSpline, 2.0},  {PxFilterLanczos3, 3.0},
    {PxFilterMitchell, 2.0}, {PxFilterBox, 1.0},      {PxFilterLinear, 1.0},
};
}  // namespace

// A filter without a kernel of its own gets entry 0, the linear one, so the index stays inside the
// table.
const TPxResampleKernel& PxResampleKernel(TResampleFilter f) { return kKernels[PxIsKernelFilter(f) ? f : 0]; }

namespace {
bool usable_default(int f) {
  return PxIsKernelFilter(static_cast<TResampleFilter>(f)) || f == rfFastLinear || f == rfProjectBW || f == rfProjectWB;
}
}  // namespace

// The stored setting is tested on reading too, so a value that did not come through the setter
// below still ends in a usable filter.
TResampleFilter PxDefaultResampleFilter() {
  const int f = PxCoreSettings().DefaultResampleFilter;
  return usable_default(f) ? static_cast<TResampleFilter>(f) : rfFastLinear;
}
void PxSetDefaultResampleFilter(TResampleFilter f) {
  // An unusable filter is ignored and the earlier default stays in force.
  if (usable_default(f)) PxCoreSettings().DefaultResampleFilter = f;
}

// ---- contributors ----

namespace {
// Folds an index outside 0..n-1 back into the row. The left side reflects about pixel 0 without
// repeating it, the right side repeats the last pixel: for n = 5, -2 becomes 2, 5 becomes 4 and 6
// becomes 3. The clamp catches windows wider than the image, where one reflection is not enough:
// for n = 2, index 5 becomes -2 and then 0.
int mirror_index(std::int64_t j, int n) {
  if (j < 0) j = -j;
  if (j >= n) j = 2 * static_cast<std::int64_t>(n) - 1 - j;
  return static_cast<int>(std::clamp<std::int64_t>(j, 0, n - 1));
}
}  // namespace

// Builds the taps for one axis. Those of target pixel i are entries First[i] to First[i + 1] - 1
// of Pixel and Weight. Each target pixel has at least one tap, its source indexes rise, and its
// weights sum to 1 << kPxWeightBits. The register loops below depend on the first two rules and
// overall brightness on the third.
TPxContributors PxMakeContributors(int src, int dst, TResampleFilter Filter) {
  const TPxResampleKernel& k = PxResampleKernel(Filter);
  // Lines up the end pixels of both rows: from 5 to 9 pixels the scale is 2, and target 8 lands on
  // source 4. With one pixel on either side this would divide by zero or give a zero scale, so the
  // plain ratio is used.
  const double scale = (src == 1 || dst == 1) ? static_cast<double>(dst) / src : static_cast<double>(dst - 1) / (src - 1);
  const bool shrink = scale < 1;
  // When shrinking, the kernel is widened by 1 / scale so that skipped pixels still contribute.
  // From 5 to 3 pixels the scale is 0.5 and the triangle reaches 2 pixels each way: target 1 has
  // centre 2 and takes pixels 1, 2 and 3 with 0.5, 1 and 0.5, later normalised to 1/4, 1/2 and
  // 1/4.
  const double width = shrink ? k.Support / scale : k.Support;
  const double fscale = shrink ? scale : 1.0;
  constexpr std::int32_t kOne = 1 << kPxWeightBits;

  TPxContributors c;
  c.First.reserve(static_cast<std::size_t>(dst) + 1);
  c.First.push_back(0);
  std::vector<std::pair<int, double>> tmp;
  for (int i = 0; i < dst; ++i) {
    const double center = i / scale;
    const std::int64_t lo = static_cast<std::int64_t>(std::floor(center - width));
    const std::int64_t hi = static_cast<std::int64_t>(std::ceil(center + width));
    tmp.clear();
    double total = 0;
    for (std::int64_t j = lo; j <= hi; ++j) {
      const double w = k.Filter((center - static_cast<double>(j)) * fscale);
      if (w == 0) continue;
      tmp.emplace_back(mirror_index(j, src), w);
      total += w;
    }
    // Written as a negated comparison so that a NaN total takes this branch too. The total is a
    // divisor further down and must not be near zero.
    if (!(total > 1e-12)) {
      // Nothing usable under the kernel: the nearest source pixel alone.
      tmp.assign(1, {mirror_index(std::llround(center), src), 1.0});
      total = 1.0;
    }
    // Mirrored indexes repeat near the edges: one entry per source pixel.
    std::sort(tmp.begin(), tmp.end(), [](auto& a, auto& b) { return a.first < b.first; });
    // Merges equal neighbours in place, which works because the list is sorted. For target 0 of
    // the 5 to 3 case, indexes -1 and 1 both become pixel 1, and their two halves join into one
    // tap of weight 1.
    std::size_t n = 0;
    for (std::size_t m = 0; m < tmp.size(); ++m) {
      if (n > 0 && tmp[n - 1].first == tmp[m].first)
        tmp[n - 1].second += tmp[m].second;
      else
        tmp[n++] = tmp[m];
    }
    tmp.resize(n);
    // Cumulative rounding: the fixed-point weights sum to exactly one, however many there are, so
    // a strong reduction keeps its brightness.
    double cum = 0;
    // Each weight is the difference of two rounded running sums, so rounding errors do not pile
    // up. Were kOne 16, three equal thirds would give running sums 5, 11 and 16 and so weights 5,
    // 6 and 5.
    std::int64_t prev = 0;
    std::size_t biggest = c.Pixel.size();
    std::int32_t biggestW = INT32_MIN;
    for (auto& [p, w] : tmp) {
      cum += w / total;
      const std::int64_t now = std::llround(cum * kOne);
      const auto q = static_cast<std::int32_t>(now - prev);
      prev = now;
      // Taps that round to nothing are left out; prev has already moved on, so the sum is
      // unaffected.
      if (q == 0) continue;
      if (q > biggestW) {
        biggestW = q;
        biggest = c.Pixel.size();
      }
      c.Pixel.push_back(p);
      c.Weight.push_back(q);
    }
    // If floating-point drift leaves the last running sum off kOne, the rest goes to the heaviest
    // tap, where it changes the result least.
    if (prev != kOne && biggest < c.Pixel.size()) c.Weight[biggest] += static_cast<std::int32_t>(kOne - prev);
    // First.back() is still the start of this target pixel, so equality means that no tap was
    // stored. The nearest pixel then gets the full weight, because an empty list would make
    // h_row_bgr look at the entry before it.
    if (c.Pixel.size() == static_cast<std::size_t>(c.First.back())) {
      c.Pixel.push_back(mirror_index(std::llround(center), src));
      c.Weight.push_back(kOne);
    }
    c.First.push_back(static_cast<int>(c.Pixel.size()));
  }
  return c;
}

// ---- size rule ----

void PxCalcFitSize(int w, int h, int bw, int bh, int& outW, int& outH) {
  // With a side that is not positive there is no ratio to keep, and the box itself is the answer.
  outW = bw;
  outH = bh;
  if (w <= 0 || h <= 0 || bw <= 0 || bh <= 0) return;
  // Compares bw / w with bh / h by cross-multiplying in 64 bits, and the tighter side decides. For
  // 400 x 200 in a 100 x 100 box, 20000 <= 40000, so the width stays 100 and the height becomes
  // 50. The lower bound of 1 keeps very thin images from vanishing.
  if (static_cast<std::int64_t>(bw) * h <= static_cast<std::int64_t>(bh) * w) {
    outW = bw;
    outH = static_cast<int>(std::max<std::int64_t>(1, std::llround(static_cast<double>(h) * bw / w)));
  } else {
    outH = bh;
    outW = static_cast<int>(std::max<std::int64_t>(1, std::llround(static_cast<double>(w) * bh / h)));
  }
}

// Turns the size codes into real sizes: -1 derives a side from the other one, 0 takes the source's
// side, and other negative values count by their magnitude. For an 800 x 600 source, 400 and -1
// give 400 x 300. Width and Height are changed only when the result is true.
bool PxCalcResampleSize(int& Width, int& Height, int SourceWidth, int SourceHeight, bool KeepAspect) {
  if (Width < 0 && Height < 0) return false;  // nothing to derive either side from
  if (SourceWidth <= 0 || SourceHeight <= 0) return false;
  // The box is fitted to the aspect ratio only if both sides were given as real sizes; a coded
  // side has already been settled by its own rule.
  if (Width < 1 || Height < 1) KeepAspect = false;
  auto fit = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, 1, INT_MAX)); };
  std::int64_t w = Width, h = Height;
  // Height cannot be negative here, since two negative sides were refused above. The arithmetic is
  // in 64 bits, so neither the products nor negating the smallest int overflow.
  if (w == -1)
    w = (Height == 0 ? SourceHeight : Height) * static_cast<std::int64_t>(SourceWidth) / SourceHeight;
  else if (w == 0)
    w = SourceWidth;
  else if (w < 0)
    w = -w;
  w = fit(w);
  // Uses the width already settled, which is why the width comes first. The division truncates,
  // and fit() lifts a 0 to 1: 1000 x 10 at width 50 gives 0 and then 1.
  if (h == -1)
    h = w * SourceHeight / SourceWidth;
  else if (h == 0)
    h = SourceHeight;
  else if (h < 0)
    h = -h;
  h = fit(h);
  Width = static_cast<int>(w);
  Height = static_cast<int>(h);
  // The same variables serve as box and result. That works because the box is passed by value and
  // only the outputs are references.
  if (KeepAspect) PxCalcFitSize(SourceWidth, SourceHeight, Width, Height, Width, Height);
  return true;
}

// ---- the two-pass kernel resampler ----

namespace {

// Pairs a sample type with the accumulator for its weighted sums and with the clamp back into its
// range. 16-bit samples get 64 bits to leave room for the products.
template <typename T>
struct SampleTraits;
template <>
struct SampleTraits<std::uint8_t> {
  using Acc = std::int32_t;
  // Kernels with negative weights overshoot at sharp edges; without the clamp the cast would wrap,
  // turning a slightly too bright sample dark.
  static std::uint8_t Clamp(Acc v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
};
template <>
struct SampleTraits<std::uint16_t> {
  using Acc = std::int64_t;
  static std::uint16_t Clamp(Acc v) { return static_cast<std::uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v)); }
};

// Source row y as N-channel samples (a pointer into the image or into buf, which holds sw pixels).
template <typename T>
using RowReader = std::function<const T*(int y, T* buf)>;
// Stores a finished target row.
template <typename T>
using RowWriter = std::function<void(int y, const T* row)>;

// Target pixels i0 .. i1 - 1 of a row into d (which points at pixel i0).
template <typename T, int N>
void h_row(const T* s, T* d, const TPxContributors& c, int i0, int i1) {
  using Acc = typename SampleTraits<T>::Acc;
  // Half a unit, put into each sum beforehand, makes the final right shift round to nearest
  // instead of down.
  constexpr Acc kHalf = Acc(1) << (kPxWeightBits - 1);
  const int* px = c.Pixel.data();
  const std::int32_t* wt = c.Weight.data();
  for (int i = i0; i < i1; ++i) {
    Acc acc[N];
    for (int ch = 0; ch < N; ++ch) acc[ch] = kHalf;
    const int e = c.First[i + 1];
    for (int k = c.First[i]; k < e; ++k) {
      const T* p = s + static_cast<std::size_t>(px[k]) * N;
      const Acc w = wt[k];
      for (int ch = 0; ch < N; ++ch) acc[ch] += w * p[ch];
    }
    for (int ch = 0; ch < N; ++ch) d[ch] = SampleTraits<T>::Clamp(acc[ch] >> kPxWeightBits);
    d += N;
  }
}

// Three 8-bit samples a pixel, the common case, two taps at a time: the samples of both pixels
// are interleaved into 16-bit lanes (b0 b1 g0 g1 r0 r1 x0 x1; x is the next pixel's first byte,
// unused) and one multiply-add of 16-bit pairs gives b0 w0 + b1 w1 and so on in 32 bits. The sums
// are those of the general loop, so the pixels are the same. A target pixel whose taps reach the
// row's last pixel (its fourth byte lies past the row) takes the general loop.
#if defined(__SSE2__)
bool weights_fit_16_bits(const TPxContributors& c) {
  // The multiply-add instruction takes signed 16-bit factors. A single weight outside that range
  // sends the whole pass through the general loop.
  for (const std::int32_t w : c.Weight)
    if (w < INT16_MIN || w > INT16_MAX) return false;
  return true;
}

// Loads four bytes for a three-byte pixel, so the caller must make sure that one more byte follows
// it. The memcpy allows any alignment.
__m128i bgr_lanes(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

void h_row_bgr(const std::uint8_t* s, std::uint8_t* d, const TPxContributors& c, int sw, int dw) {
  const int* px = c.Pixel.data();
  const std::int32_t* wt = c.Weight.data();
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(1 << (kPxWeightBits - 1));
  for (int i = 0; i < dw; ++i, d += 3) {
    const int b = c.First[i], e = c.First[i + 1];
    // Taps are sorted by source index, so looking at the last one is enough to know whether any of
    // them reaches the end of the row.
    if (px[e - 1] >= sw - 1) {
      h_row<std::uint8_t, 3>(s, d, c, i, i + 1);
      continue;
    }
    __m128i acc = half;
    int k = b;
    for (; k + 1 < e; k += 2) {
      const __m128i pair = _mm_unpacklo_epi8(_mm_unpacklo_epi8(bgr_lanes(s + std::size_t(px[k]) * 3),
                                                               bgr_lanes(s + std::size_t(px[k + 1]) * 3)),
                                             zero);
      // Places the first weight in the low half and the second in the high half. The mask stops
      // the sign bits of a negative first weight from overwriting the second: -2 and 3 give
      // 0x3FFFE.
      const __m128i w = _mm_set1_epi32((wt[k] & 0xFFFF) | (wt[k + 1] << 16));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(pair, w));
    }
    // An odd last tap is paired with a zero sample and a zero weight, so the same multiply-add
    // serves.
    if (k < e) {
      const __m128i one = _mm_unpacklo_epi8(_mm_unpacklo_epi8(bgr_lanes(s + std::size_t(px[k]) * 3), zero), zero);
      acc = _mm_add_epi32(acc, _mm_madd_epi16(one, _mm_set1_epi32(wt[k] & 0xFFFF)));
    }
    // The two saturating packs do the work of Clamp: 300 stays 300 in 16 bits and becomes 255,
    // while -5 becomes 0.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(_mm_srai_epi32(acc, kPxWeightBits), zero), zero);
    const std::int32_t out = _mm_cvtsi128_si32(bytes);
    // Only three bytes are stored. The fourth lane holds a meaningless sum, and for the last pixel
    // it would land past the row.
    std::memcpy(d, &out, 3);
  }
}

// One target row of the vertical pass over 8-bit samples: eight samples at a time in registers,
// two source rows a multiply-add as in h_row_bgr, then rounded and clamped as the general loop
// does. `rows` points at the row of each tap.
void v_row_u8(const std::uint8_t* const* rows, const std::int32_t* wt, int taps, std::size_t n, std::uint8_t* out) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(1 << (kPxWeightBits - 1));
  std::size_t x = 0;
  // n counts samples, not pixels, so one loop serves grey and colour rows. Each load takes exactly
  // eight bytes, and the loop condition keeps it inside the row.
  for (; x + 8 <= n; x += 8) {
    __m128i lo = half, hi = half;
    int k = 0;
    for (; k + 1 < taps; k += 2) {
      const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[k] + x));
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[k + 1] + x));
      const __m128i ab = _mm_unpacklo_epi8(a, b);
      const __m128i w = _mm_set1_epi32((wt[k] & 0xFFFF) | (wt[k + 1] << 16));
      lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi8(ab, zero), w));
      hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi8(ab, zero), w));
    }
    if (k < taps) {
      const __m128i a0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[k] + x)), zero);
      const __m128i w = _mm_set1_epi32(wt[k] & 0xFFFF);
      lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi8(a0, zero), w));
      hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi8(a0, zero), w));
    }
    const __m128i words = _mm_packs_epi32(_mm_srai_epi32(lo, kPxWeightBits), _mm_srai_epi32(hi, kPxWeightBits));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, zero));
  }
  // The remaining samples, fewer than eight, go through the same arithmetic one at a time, so no
  // seam shows where the register loop stops.
  for (; x < n; ++x) {
    std::int32_t acc = 1 << (kPxWeightBits - 1);
    for (int k = 0; k < taps; ++k) acc += wt[k] * rows[k][x];
    out[x] = SampleTraits<std::uint8_t>::Clamp(acc >> kPxWeightBits);
  }
}
#endif

// Runs the horizontal pass over all source rows into a buffer of dw x sh pixels, then the vertical
// pass from that buffer. The reader and writer are called from several bands at once, each call
// with a different row, so they must not share changing state.
template <typename T, int N>
void kernel_resample(int sw, int sh, int dw, int dh, TResampleFilter f, const RowReader<T>& read,
                     const RowWriter<T>& write, int hBands, int vBands, const TPxProgressEvent* onProgress,
                     void* sender) {
  using Acc = typename SampleTraits<T>::Acc;
  constexpr Acc kHalf = Acc(1) << (kPxWeightBits - 1);
  const std::size_t rowN = static_cast<std::size_t>(dw) * N;
  // Every sample of the horizontal pass is written before it is read: no zero fill first.
  const auto work = std::make_unique_for_overwrite<T[]>(rowN * static_cast<std::size_t>(sh));
  // A static empty event gives the progress object something that outlives it to refer to when no
  // callback was passed.
  static const TPxProgressEvent kNone;
  // Both passes count towards one total. The extra half row keeps the figure below 100: after the
  // last of 1000 rows it is 99.95, cut to 99.
  TPxRowProgress prog(onProgress ? *onProgress : kNone, sender, [total = static_cast<double>(sh + dh + 0.5)](int n) { return static_cast<int>(n * 100.0 / total); });
  {
    const TPxContributors cx = PxMakeContributors(sw, dw, f);
#if defined(__SSE2__)
    const bool pairs = std::is_same_v<T, std::uint8_t> && N == 3 && weights_fit_16_bits(cx);
#endif
    // At least one band, and no more bands than rows.
    const int bands = std::max(1, std::min(hBands, sh));
    PxForEachRowBand(sh, bands, [&](int y0, int y1) {
      // Each band has its own row buffer. Readers that convert fill it; direct readers ignore it
      // and return the image row itself.
      std::vector<T> buf(static_cast<std::size_t>(sw) * N);
      for (int y = y0; y < y1; ++y) {
#if defined(__SSE2__)
        // Resolved at compile time, because h_row_bgr accepts only 8-bit rows and would not
        // compile for other sample types.
        if constexpr (std::is_same_v<T, std::uint8_t> && N == 3) {
          if (pairs) {
            h_row_bgr(read(y, buf.data()), work.get() + rowN * y, cx, sw, dw);
            prog.Done();
            continue;
          }
        }
#endif
        h_row<T, N>(read(y, buf.data()), work.get() + rowN * y, cx, 0, dw);
        prog.Done();
      }
    });
  }
  // The vertical pass may need rows from any band, so it relies on the horizontal pass having
  // finished completely.
  const TPxContributors cy = PxMakeContributors(sh, dh, f);
#if defined(__SSE2__)
  const bool vpairs = std::is_same_v<T, std::uint8_t> && weights_fit_16_bits(cy);
#endif
  const int bands = std::max(1, std::min(vBands, dh));
  PxForEachRowBand(dh, bands, [&](int y0, int y1) {
    std::vector<Acc> acc(rowN);
    std::vector<T> out(rowN);
    std::vector<const T*> rows;
    for (int i = y0; i < y1; ++i) {
#if defined(__SSE2__)
      if constexpr (std::is_same_v<T, std::uint8_t>) {
        if (vpairs) {
          rows.clear();
          for (int k = cy.First[i]; k < cy.First[i + 1]; ++k)
            rows.push_back(work.get() + rowN * static_cast<std::size_t>(cy.Pixel[k]));
          v_row_u8(rows.data(), cy.Weight.data() + cy.First[i], cy.First[i + 1] - cy.First[i], rowN, out.data());
          write(i, out.data());
          prog.Done();
          continue;
        }
      }
#endif
      std::fill(acc.begin(), acc.end(), kHalf);
      // Adds whole rows tap by tap instead of walking down columns, which keeps memory access
      // sequential.
      for (int k = cy.First[i]; k < cy.First[i + 1]; ++k) {
        const T* r = work.get() + rowN * static_cast<std::size_t>(cy.Pixel[k]);
        const Acc w = cy.Weight[k];
        Acc* a = acc.data();
        for (std::size_t x = 0; x < rowN; ++x) a[x] += w * r[x];
      }
      for (std::size_t x = 0; x < rowN; ++x) out[x] = SampleTraits<T>::Clamp(acc[x] >> kPxWeightBits);
      write(i, out.data());
      prog.Done();
    }
  });
}

// Every target pixel takes the one source pixel's bytes.
void fill_from_single_pixel(TPxBitmap* Source, TPxBitmap* Target) {
  // Copies the raw bytes when both formats agree, which also keeps palette indexes and 16-bit
  // precision. Otherwise the pixel goes through a 24-bit colour; for a px1g target only its red
  // byte decides between 0 and 1.
  const TPxPixelFormat sf = Source->GetPixelFormat(), tf = Target->GetPixelFormat();
  std::vector<std::uint8_t> px;
  if (sf == tf && sf != px1g) {
    const std::uint8_t* r = Source->GetScanLine(0);
    px.assign(r, r + PxBytesPerPixel(sf));
  } else {
    const TRGB c = Source->GetPixels(0, 0);
    if (tf == px1g) {
      Target->Fill(c.r ? 1 : 0);
      return;
    }
    Target->Fill(static_cast<double>(PxSwapRedBlue(PxPackRGB(c))));
    return;
  }
  // The source bytes were copied into px beforehand, so from here on only the target's rows are
  // needed.
  TPxAccessScope ts(Target, pxdWrite);
  const int w = Target->GetWidth();
  const std::size_t n = px.size();
  for (int y = 0; y < Target->GetHeight(); ++y) {
    std::uint8_t* d = Target->GetScanLine(y);
    for (int x = 0; x < w; ++x) std::memcpy(d + n * x, px.data(), n);
  }
  Source->UnMapAllRows();
}

template <typename T>
RowReader<T> direct_reader(TPxBitmap* b) {
  return [b](int y, T*) { return reinterpret_cast<const T*>(b->GetScanLine(y)); };
}
template <typename T>
RowWriter<T> direct_writer(TPxBitmap* b, std::size_t bytes) {
  // bytes is the length of the pixel data in a row; any padding after it is not written.
  return [b, bytes](int y, const T* row) { std::memcpy(b->GetScanLine(y), row, bytes); };
}

// The target must already be px24RGB, which the caller sees to. A source of another format is
// converted row by row into the band's buffer, without a full copy of the image.
void kernel_resample_24(TPxBitmap* src, TPxBitmap* dst, TResampleFilter f, const TPxProgressEvent* onProgress,
                        void* sender) {
  const int sw = src->GetWidth(), dw = dst->GetWidth();
  RowReader<std::uint8_t> read;
  if (src->GetPixelFormat() == px24RGB) {
    read = direct_reader<std::uint8_t>(src);
  } else {
    read = [src, sw](int y, std::uint8_t* buf) {
      auto* p = reinterpret_cast<TRGB*>(buf);
      for (int x = 0; x < sw; ++x) p[x] = src->GetPixels(x, y);
      return buf;
    };
  }
  // Both scopes must last until the resampler returns, since its bands fetch rows from the two
  // bitmaps throughout.
  TPxAccessScope ss(src, pxdRead);
  TPxAccessScope ts(dst, pxdWrite);
  kernel_resample<std::uint8_t, 3>(sw, src->GetHeight(), dw, dst->GetHeight(), f, read,
                                   direct_writer<std::uint8_t>(dst, static_cast<std::size_t>(dw) * 3),
                                   PxRowWorkers(src), PxRowWorkers(dst), onProgress, sender);
}

}  // namespace

// ---- path choice ----

namespace {

// The grey paths of 8 and 16 bits: one sample per pixel of type T, the fast-linear path given.
template <class T>
void resample_grey(TPxBitmap* Source, TPxBitmap* Target, TResampleFilter Filter,
                   void (*FastLinear)(TPxBitmap*, TPxBitmap*)) {
  // Both bitmaps must hold samples of type T, as rows are read and written without conversion.
  if (Source->IsEmpty() || Target->IsEmpty()) return;
  switch (Filter) {
    case rfNone: PxStretchBitmap(Source, Target); return;
    case rfBilinear:
    // With equal grey formats PxResampleFiltered finishes these two filters itself and does not
    // come back here, so the mutual calls cannot loop.
    case rfBicubic: PxResampleFiltered(Source, Target, nullptr, Filter); return;
    case rfFastLinear:
    case rfProjectBW:
    // The projection filters get the fast-linear path here, so a grey target stays grey; an alpha
    // channel resized with them keeps its intermediate levels.
    case rfProjectWB: FastLinear(Source, Target); return;
    default: break;
  }
  if (Source->GetWidth() == 1 && Source->GetHeight() == 1) {
    fill_from_single_pixel(Source, Target);
    return;
  }
  const int dw = Target->GetWidth();
  TPxAccessScope ss(Source, pxdRead);
  TPxAccessScope ts(Target, pxdWrite);
  kernel_resample<T, 1>(Source->GetWidth(), Source->GetHeight(), dw, Target->GetHeight(), Filter,
                        direct_reader<T>(Source), direct_writer<T>(Target, static_cast<std::size_t>(dw) * sizeof(T)),
                        PxRowWorkers(Source), PxRowWorkers(Target), nullptr, nullptr);
}

}  // namespace

void PxResample8Bit(TPxBitmap* Source, TPxBitmap* Target, TResampleFilter Filter) {
  resample_grey<std::uint8_t>(Source, Target, Filter, &PxResampleFastLinear8);
}

void PxResample16Bit(TPxBitmap* Source, TPxBitmap* Target, TResampleFilter Filter) {
  resample_grey<std::uint16_t>(Source, Target, Filter, &PxResampleFastLinear16);
}

void PxResample1Bit(TPxBitmap* Source, TPxBitmap* Target, TResampleFilter Filter) {
  if (Source->IsEmpty() || Target->IsEmpty()) return;
  // The filters in this switch leave the target's format to the routine they call; the ones that
  // fall through need levels between black and white.
  switch (Filter) {
    case rfNone: PxStretchBitmap(Source, Target); return;
    case rfBilinear:
    case rfBicubic:
    case rfFastLinear: PxResampleFastLinear1Bit(Source, Target); return;
    case rfProjectBW: PxProject1Bit(Source, Target, false); return;
    case rfProjectWB: PxProject1Bit(Source, Target, true); return;
    default: break;
  }
  const int sw = Source->GetWidth(), dw = Target->GetWidth(), dh = Target->GetHeight();
  // Averaged bits give grey levels that px1g cannot hold, so the target is allocated anew as
  // 24-bit. If that fails, nothing is drawn.
  if (Target->GetPixelFormat() != px24RGB && !Target->Allocate(dw, dh, px24RGB)) return;
  if (sw == 1 && Source->GetHeight() == 1) {
    fill_from_single_pixel(Source, Target);
    return;
  }
  TPxAccessScope ss(Source, pxdRead);
  TPxAccessScope ts(Target, pxdWrite);
  // Each bit becomes one sample of 0 or 255, and the writer below spreads the result over three
  // equal channels, so the kernel handles one channel instead of three. A pixel half covered by
  // white comes out as 127.5, rounded to 128.
  RowReader<std::uint8_t> read = [Source, sw](int y, std::uint8_t* buf) {
    const std::uint8_t* r = Source->GetScanLine(y);
    for (int x = 0; x < sw; ++x) buf[x] = PxGetBit(r, x) ? 255 : 0;
    return buf;
  };
  RowWriter<std::uint8_t> write = [Target, dw](int y, const std::uint8_t* row) {
    auto* d = reinterpret_cast<TRGB*>(Target->GetScanLine(y));
    for (int x = 0; x < dw; ++x) d[x] = TRGB{row[x], row[x], row[x]};
  };
  kernel_resample<std::uint8_t, 1>(sw, Source->GetHeight(), dw, dh, Filter, read, write, PxRowWorkers(Source),
                                   PxRowWorkers(Target), nullptr, nullptr);
}

// The order of the tests matters: a single source pixel is settled first, then the smooth filters,
// which may swap Filter for the default, and only then are the remaining paths chosen by the final
// filter.
void PxResampleFiltered(TPxBitmap* Source, TPxBitmap* Target, TPxBitmap* SourceAlpha, TResampleFilter Filter,
                        const TPxProgressEvent& OnProgress, void* Sender) {
  if (Source->IsEmpty() || Target->IsEmpty()) return;
  const TPxPixelFormat sf = Source->GetPixelFormat(), tf = Target->GetPixelFormat();
  if (Source->GetWidth() == 1 && Source->GetHeight() == 1) {
    fill_from_single_pixel(Source, Target);
    return;
  }
  if (Filter == rfBilinear || Filter == rfBicubic) {
    const bool bicubic = Filter == rfBicubic;
    if (sf == tf && (sf == px24RGB || sf == px8g)) {
      PxResampleSmooth8(Source, Target, SourceAlpha, OnProgress, Sender, bicubic);
      return;
    }
    if (sf == tf && (sf == px48RGB || sf == px16g)) {
      PxResampleSmooth16(Source, Target, bicubic, OnProgress, Sender);
      return;
    }
    // The smooth routines need equal formats of the kinds above. Other pairs continue with the
    // default filter, so this must happen before the tests below.
    Filter = PxDefaultResampleFilter();
  }
  if (Filter == rfNone) {
    PxStretchBitmap(Source, Target, OnProgress, Sender);
    return;
  }
  if (sf == px8g && tf == px8g) {
    PxResample8Bit(Source, Target, Filter);
    return;
  }
  if (sf == px16g && tf == px16g) {
    PxResample16Bit(Source, Target, Filter);
    return;
  }
  const int dw = Target->GetWidth(), dh = Target->GetHeight();
  if (Filter == rfProjectBW || Filter == rfProjectWB || Filter == rfFastLinear) {
    // These read 24-bit rows: other formats go through a converted copy.
    std::unique_ptr<TPxBitmap> tmp;
    TPxBitmap* src = Source;
    if (sf != px24RGB) {
      tmp = std::make_unique<TPxBitmap>(Source->GetWidth(), Source->GetHeight(), px24RGB);
      if (tmp->IsEmpty()) return;
      for (int y = 0; y < Source->GetHeight(); ++y) {
        auto* d = reinterpret_cast<TRGB*>(tmp->GetScanLine(y));
        for (int x = 0; x < Source->GetWidth(); ++x) d[x] = Source->GetPixels(x, y);
      }
      Source->UnMapAllRows();
      tmp->UnMapAllRows();
      src = tmp.get();
    }
    if (Filter == rfFastLinear) {
      if (tf != px24RGB && !Target->Allocate(dw, dh, px24RGB)) return;
      PxResampleFastLinear24(src, Target, OnProgress, Sender);
    } else {
      PxProject24To1Bit(src, Target, Filter == rfProjectWB, OnProgress, Sender);
    }
    return;
  }
  // The kernel path writes 24-bit pixels whatever the source was, so a palette or 48-bit target
  // changes its format here. Callers must ask Target for its format afterwards.
  if (tf != px24RGB && !Target->Allocate(dw, dh, px24RGB)) return;
  kernel_resample_24(Source, Target, Filter, &OnProgress, Sender);
}

void PxResampleInto(TPxBitmap* Source, TPxBitmap* Target, TResampleFilter Filter, const TPxProgressEvent& OnProgress,
                    void* Sender) {
  if (Source->IsEmpty() || Target->IsEmpty()) return;
  const int dw = Target->GetWidth(), dh = Target->GetHeight();
  // With nothing to resize, the image is assigned whole, and both the filter and the alpha step
  // below are skipped.
  if (dw == Source->GetWidth() && dh == Source->GetHeight()) {
    Target->Assign(Source);
    return;
  }
  if (Filter == rfNone) {
    PxStretchBitmap(Source, Target, OnProgress, Sender);
  } else if (Source->GetPixelFormat() == px1g) {
    // For a bilevel source the projection filters stay bilevel, while the other filters produce
    // intermediate levels and need 24 bits.
    const TPxPixelFormat tf = (Filter == rfProjectBW || Filter == rfProjectWB) ? px1g : px24RGB;
    if (Target->GetPixelFormat() != tf && !Target->Allocate(dw, dh, tf)) return;
    PxResample1Bit(Source, Target, Filter);
  } else {
    PxResampleFiltered(Source, Target, Source->GetHasAlphaChannel() ? Source->GetAlphaChannel() : nullptr, Filter,
                       OnProgress, Sender);
  }
  // The alpha channel is resized on its own as px8g with the same filter, so it keeps matching the
  // new size. If its allocation fails, the colours are already in the target and the function just
  // returns.
  if (Source->GetHasAlphaChannel()) {
    TPxBitmap* sa = Source->GetAlphaChannel();
    auto ta = std::make_unique<TPxBitmap>();
    ta->SetMinFileSize(Target->GetMinFileSize());
    if (!ta->Allocate(dw, dh, px8g)) return;
    if (Filter == rfNone)
      PxStretchBitmap(sa, ta.get());
    else
      PxResample8Bit(sa, ta.get(), Filter);
    ta->SetFull(sa->GetFull());
    // Ownership of the new channel passes to the target.
    Target->SetAlphaChannel(std::move(ta));
  } else {
    // Clears a channel the target may still hold from earlier use, which would not belong to the
    // new picture.
    Target->SetAlphaChannel(nullptr);
  }
}

// Takes real sizes only, without the 0 and negative codes. An unchanged size counts as success,
// unlike in PxResample.
bool PxResampleInPlace(TPxBitmap* Bitmap, TResampleFilter Filter, int NewWidth, int NewHeight,
                       const TPxProgressEvent& OnProgress, void* Sender) {
  if (Bitmap->IsEmpty() || NewWidth < 1 || NewHeight < 1) return false;
  if (NewWidth == Bitmap->GetWidth() && NewHeight == Bitmap->GetHeight()) return true;
  // The result is built in a separate bitmap, so a failed allocation leaves the image as it was.
  TPxBitmap out;
  out.SetMinFileSize(Bitmap->GetMinFileSize());
  if (!out.Allocate(NewWidth, NewHeight, Bitmap->GetPixelFormat())) return false;
  // A nearest-pixel resize keeps palette indexes: the palette must come along.
  if (Bitmap->GetPixelFormat() == px8p) Bitmap->CopyPaletteTo(&out);
  PxResampleInto(Bitmap, &out, Filter, OnProgress, Sender);
  out.SwitchTo(Bitmap);
  return true;
}

// Source and Target must be different bitmaps: the target is allocated before the source is read.
// That first allocation uses the source's format, and PxResampleInto may change it to suit the
// filter.
bool PxResampleTo(TPxBitmap* Source, TPxBitmap* Target, int TargetWidth, int TargetHeight, TResampleFilter Filter,
                  bool KeepAspect, const TPxProgressEvent& OnProgress, void* Sender) {
  if (Source->IsEmpty()) return false;
  if (!PxCalcResampleSize(TargetWidth, TargetHeight, Source->GetWidth(), Source->GetHeight(), KeepAspect))
    return false;
  if (!Target->Allocate(TargetWidth, TargetHeight, Source->GetPixelFormat())) return false;
  // Comes after Allocate, so that the palette is given to the bitmap in its new format, and before
  // the pixels are drawn.
  if (Source->GetPixelFormat() == px8p) Source->CopyPaletteTo(Target);
  PxResampleInto(Source, Target, Filter, OnProgress, Sender);
  return true;
}

// True means that the bitmap was replaced. False covers an unchanged size as well as a refused
// size or failed allocation, and the bitmap keeps its content in each case.
bool PxResample(TPxBitmap* Bitmap, int NewWidth, int NewHeight, TResampleFilter Filter, bool KeepAspect,
                const TPxProgressEvent& OnProgress, void* Sender) {
  if (Bitmap->IsEmpty()) return false;
  if (NewWidth == Bitmap->GetWidth() && NewHeight == Bitmap->GetHeight()) return false;
  TPxBitmap out;
  out.SetMinFileSize(Bitmap->GetMinFileSize());
  if (!PxResampleTo(Bitmap, &out, NewWidth, NewHeight, Filter, KeepAspect, OnProgress, Sender)) return false;
  out.SwitchTo(Bitmap);
  return true;
}

}  // namespace pav

// ---- the processing object ----

namespace pav {

void TImageProc::ResampleTo(TPxBitmap* Target, int TargetWidth, int TargetHeight, TResampleFilter FilterType,
                            bool bMaintainAspectRatio) {
  if (!Target || !PrepareBitmap(0)) return;
  // The object passes itself as the sender for its progress event, and the finishing step runs
  // only after success.
  if (PxResampleTo(fPxBitmap, Target, TargetWidth, TargetHeight, FilterType, bMaintainAspectRatio, OnProgress, this))
    FinishWork();
}

void TImageProc::Resample(int NewWidth, int NewHeight, TResampleFilter FilterType, bool bMaintainAspectRatio) {
  if (!PrepareBitmap(0)) return;
  if (NewWidth == fPxBitmap->GetWidth() && NewHeight == fPxBitmap->GetHeight()) return;
  int w = NewWidth, h = NewHeight;
  // Tried on copies before the undo step is saved, so a refused size leaves no undo entry behind.
  // ResampleTo gets the original codes and derives the same size again.
  if (!PxCalcResampleSize(w, h, fPxBitmap->GetWidth(), fPxBitmap->GetHeight(), bMaintainAspectRatio)) return;
  if (fAutoUndo) {
    char caption[64];
    std::snprintf(caption, sizeof caption, "Resample %d, %d", NewWidth, NewHeight);
    // Must come before the image is replaced, since it is the old picture that has to be kept.
    SaveUndoCaptioned(caption, pxuImage);
  }
  TPxBitmap out;
  out.SetMinFileSize(fPxBitmap->GetMinFileSize());
  ResampleTo(&out, NewWidth, NewHeight, FilterType, bMaintainAspectRatio);
  if (out.IsEmpty()) return;  // no storage for the new size: the image stays as it was
  fPxBitmap->Assign(&out);
  Update();
  FinishWork();
}

}  // namespace pav
