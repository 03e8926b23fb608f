/*
 * Blurs, sharpens and smears 8-bit grey and 24-bit images, splitting the work into bands of rows.
 * The Gaussian turns a radius into integer weights and filters rows, then columns, in place; the
 * unsharp mask and the automatic sharpening both build on it. The sharpening and motion filters
 * write to a second bitmap and copy it back once the bands are done, since a band must not see
 * another's output. Progress inside the banded loops comes only from the band that starts at
 * offset 0 and stands for the whole.
 */
#include "imagecore/proc/blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "imagecore/container/color.h"
#include "imagecore/proc/row_bands.h"
#include "imagecore/proc/row_pixels.h"
#include "imagecore/proc/edges.h"

namespace pav {

// Weights are normalised over all 201 offsets before the tail is trimmed. Radius 1 gives 26145,
// 15858, 3538, 290 and 9 for offsets 0 to 4 and 0 from 5 on, so R becomes 4. Radius is a divisor
// and is not tested here; PxGaussianBlur refuses values not above 0 before calling.
void PxGaussianKernel(TPxGaussKernel& Kernel, double Radius) {
  double sum = 0;
  for (int i = -100; i <= 100; ++i) {
    const double q = i / Radius;
    Kernel.Real[i + 100] = std::exp(-(q * q) / 2);
    sum += Kernel.Real[i + 100];
  }
  // Each weight is rounded by itself, so the total can miss 65536 by a little (65535 for radius
  // 1). With 201 roundings of at most a half it stays at or below 65636, and 32768 + 255 x 65636 =
  // 16769948 is still under 2^24. That keeps the float sums exact and the results at most 255
  // without a clamp.
  for (int i = 0; i < 201; ++i) Kernel.W[i] = static_cast<std::int32_t>(std::nearbyint(Kernel.Real[i] * 65536 / sum));
  // R stops at 1 even when a tiny radius leaves only the centre weight.
  Kernel.R = 100;
  while (Kernel.R > 1 && Kernel[Kernel.R] == 0 && Kernel[-Kernel.R] == 0) --Kernel.R;
}

namespace {

// The sums are kept in floats: every term is an integer, and the largest sum, 32768 + 255 x the
// weight total (about 65536), stays below 2^24, so float arithmetic is exact and gives the same
// bytes as 32-bit integer sums while the loops vectorise on any x86-64.
constexpr int kChunk = 256;  // samples per inner loop: the sums stay in L1

// Fixed-point weights as floats, offsets 0..R (the kernel is symmetric).
struct TFloatKernel {
  // At most 100, which is why w has 101 entries.
  int R;
  float w[101];
  explicit TFloatKernel(const TPxGaussKernel& k) : R(k.R) {
    for (int i = 0; i <= R; ++i) w[i] = static_cast<float>(k[i]);
  }
};

// Out[j] = Trunc(sum over i of w[|i|] x Centre[j + i x Step] / 65536) for j < Count; Centre must be
// readable from -R x Step to Count - 1 + kChunk + R x Step (the inner loops always run a whole
// chunk, a fixed trip count that the compiler vectorises at -O2).
void gauss_taps(const TFloatKernel& k, const float* Centre, std::ptrdiff_t Step, std::uint8_t* Out, int Count) {
  // Sums are built for whole chunks, but only the m samples that belong to the run are stored, so
  // whatever lies after the run does not reach Out.
  float acc[kChunk];
  for (int j0 = 0; j0 < Count; j0 += kChunk) {
    const int m = std::min(kChunk, Count - j0);
    const float* c = Centre + j0;
    const float w0 = k.w[0];
    // 32768 is half of 65536: with it, the truncating cast below rounds to nearest.
    for (int j = 0; j < kChunk; ++j) acc[j] = 32768.0f + w0 * c[j];
    for (int i = 1; i <= k.R; ++i) {
      const float wi = k.w[i];
      // gauss_line passes the channel count as Step, so both taps stay in the sample's own
      // channel.
      const float* a = c - i * Step;
      const float* b = c + i * Step;
      for (int j = 0; j < kChunk; ++j) acc[j] += wi * (a[j] + b[j]);
    }
    for (int j = 0; j < m; ++j) Out[j0 + j] = static_cast<std::uint8_t>(static_cast<std::int32_t>(acc[j] * (1.0f / 65536)));
  }
}

// One run of Count pixels of C bytes from Source into Target; the end pixels repeat outwards
// (the same sum as folding the outside weights onto them). Scratch is reused between calls.
template <int C>
void gauss_line(const TFloatKernel& k, const std::uint8_t* Source, std::uint8_t* Target, int Count,
                std::vector<float>& Scratch) {
  if (Count <= 0) return;
  const int R = k.R;
  // Layout: R copies of the first pixel, the Count pixels, R copies of the last, then kChunk spare
  // samples for the final whole-chunk loop of gauss_taps. A run of 100 pixels with C = 3 and R = 4
  // needs 108 x 3 + 256 = 580 floats.
  Scratch.resize(static_cast<std::size_t>(Count + 2 * R) * C + kChunk);
  float* s = Scratch.data();
  for (int i = 0; i < R; ++i)
    for (int c = 0; c < C; ++c) {
      s[i * C + c] = Source[c];
      s[static_cast<std::ptrdiff_t>(R + Count + i) * C + c] = Source[static_cast<std::ptrdiff_t>(Count - 1) * C + c];
    }
  for (std::ptrdiff_t j = 0, n = static_cast<std::ptrdiff_t>(Count) * C; j < n; ++j) s[R * C + j] = Source[j];
  gauss_taps(k, s + R * C, C, Target, Count * C);
}

// Runs three banded passes: rows, a copy of each band's border rows, columns. Each pass has to
// finish before the next starts, because the copies must hold finished row-pass output and no band
// may write columns until all copies are taken.
template <int C>
void gaussian_blur(TPxBitmap* Bitmap, const TPxGaussKernel& Kernel, void* Sender, const TPxProgressEvent& OnProgress) {
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  const TFloatKernel k(Kernel);
  const int R = k.R;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(W) * C;  // samples per row
  // Splits the progress scale between the passes: 300 rows of 100 columns give the row pass 0.75
  // of it.
  const double rowShare = static_cast<double>(H) / (H + W);
  auto report = [&](double fraction) { OnProgress(Sender, static_cast<int>(fraction * 100)); };
  const int bands = std::min(PxRowWorkers(Bitmap), H);

  // Rows, in place: rows are independent.
  PxForEachRowBand(H, bands, [&](int r0, int r1) {
    std::vector<float> scratch;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(n));
    for (int y = r0; y < r1; ++y) {
      std::uint8_t* row = Bitmap->GetScanLine(y);
      gauss_line<C>(k, row, line.data(), W, scratch);
      std::memcpy(Bitmap->GetScanLine(y), line.data(), line.size());
      if (r0 == 0 && OnProgress) report(rowShare * (y - r0 + 1) / (r1 - r0));
    }
  });
  Bitmap->UnMapAllRows();

  // Columns, in place. A band writes only its own rows but reads R rows of each neighbour, so
  // those are copied first, before any band writes. Rows past the image repeat its edge rows.
  struct THalo {
    int r0 = 0, r1 = 0;
    std::vector<std::uint8_t> above, below;  // R rows each: rows r0 - R .. r0 - 1 and r1 .. r1 + R - 1
  };
  std::vector<THalo> halos(static_cast<std::size_t>(bands));
  std::mutex haloLock;
  int haloCount = 0;
  // Entries are stored in the order the bands finish, so an index says nothing about its band; r0
  // and r1 identify it later. Rows come straight from the image, so a band thinner than R still
  // gets rows from beyond its direct neighbour.
  PxForEachRowBand(H, bands, [&](int r0, int r1) {
    THalo h;
    h.r0 = r0;
    h.r1 = r1;
    h.above.resize(static_cast<std::size_t>(R * n));
    h.below.resize(static_cast<std::size_t>(R * n));
    for (int i = 0; i < R; ++i) {
      std::memcpy(h.above.data() + i * n, Bitmap->GetScanLine(std::clamp(r0 - R + i, 0, H - 1)), static_cast<std::size_t>(n));
      std::memcpy(h.below.data() + i * n, Bitmap->GetScanLine(std::clamp(r1 + i, 0, H - 1)), static_cast<std::size_t>(n));
    }
    std::lock_guard<std::mutex> g(haloLock);
    halos[static_cast<std::size_t>(haloCount++)] = std::move(h);
  });
  Bitmap->UnMapAllRows();
  PxForEachRowBand(H, bands, [&](int r0, int r1) {
    const THalo* h = nullptr;
    // Relies on this pass cutting H into the same bands as the copying pass. H and bands must stay
    // identical in both calls, or no entry matches and h stays null.
    for (const THalo& c : halos)
      if (c.r0 == r0 && c.r1 == r1) h = &c;
    // Row r of the row pass, from the image inside the band (not yet written when it is read)
    // or from the copies outside it.
    auto source = [&](int r) -> const std::uint8_t* {
      if (r < r0) return h->above.data() + (r - (r0 - R)) * n;
      if (r >= r1) return h->below.data() + (r - r1) * n;
      return Bitmap->GetScanLine(r);
    };
    // Vertical strips of kChunk samples walk down the band with a ring of 2R + 1 rows.
    const int slots = 2 * R + 1;
    std::vector<float> ring(static_cast<std::size_t>(slots) * kChunk);
    // r is negative above the image, where % gives a negative remainder; adding slots brings it
    // back into range, so with 9 slots row -4 goes to slot 5.
    auto slot = [&](int r) { return ring.data() + static_cast<std::ptrdiff_t>(((r % slots) + slots) % slots) * kChunk; };
    const std::ptrdiff_t strips = (n + kChunk - 1) / kChunk;
    for (std::ptrdiff_t s = 0; s < strips; ++s) {
      const std::ptrdiff_t x0 = s * kChunk;
      // The last strip may be narrower: 300 samples make two strips, of 256 and 44.
      const int m = static_cast<int>(std::min<std::ptrdiff_t>(kChunk, n - x0));
      auto load = [&](int r) {  // row r into its ring slot
        float* dst = slot(r);
        const std::uint8_t* src = source(r) + x0;
        for (int j = 0; j < m; ++j) dst[j] = src[j];
      };
      // Primes 2R rows. The loop below loads row y + R before it writes row y, so a row inside the
      // band is read before this strip overwrites it.
      for (int r = r0 - R; r < r0 + R; ++r) load(r);
      for (int y = r0; y < r1; ++y) {
        load(y + R);
        float acc[kChunk];
        const float* c = slot(y);
        for (int j = 0; j < kChunk; ++j) acc[j] = 32768.0f + k.w[0] * c[j];
        for (int i = 1; i <= R; ++i) {
          const float wi = k.w[i];
          const float* a = slot(y - i);
          const float* b = slot(y + i);
          for (int j = 0; j < kChunk; ++j) acc[j] += wi * (a[j] + b[j]);
        }
        std::uint8_t* row = Bitmap->GetScanLine(y) + x0;
        for (int j = 0; j < m; ++j) row[j] = static_cast<std::uint8_t>(static_cast<std::int32_t>(acc[j] * (1.0f / 65536)));
      }
      if (r0 == 0 && OnProgress) report(rowShare + (1 - rowShare) * static_cast<double>(s + 1) / static_cast<double>(strips));
    }
  });
  Bitmap->UnMapAllRows();
}

}  // namespace

// The casts treat both buffers as three bytes per pixel, so TRGB must have no padding. The float
// kernel and the scratch buffer are rebuilt on each call.
void PxGaussRow24(const TPxGaussKernel& Kernel, const TRGB* Source, TRGB* Target, int Count) {
  std::vector<float> scratch;
  gauss_line<3>(TFloatKernel(Kernel), reinterpret_cast<const std::uint8_t*>(Source), reinterpret_cast<std::uint8_t*>(Target), Count,
                scratch);
}

void PxGaussRow8(const TPxGaussKernel& Kernel, const std::uint8_t* Source, std::uint8_t* Target, int Count) {
  std::vector<float> scratch;
  gauss_line<1>(TFloatKernel(Kernel), Source, Target, Count, scratch);
}

void PxGaussianBlur(TPxBitmap* Bitmap, void* Sender, const TPxProgressEvent& OnProgress, double Radius) {
  // Written as !(Radius > 0) so that a NaN radius is refused along with 0 and negative values.
  if (!Bitmap || Bitmap->IsEmpty() || !(Radius > 0)) return;
  const TPxPixelFormat f = Bitmap->GetPixelFormat();
  if (f != px8g && f != px24RGB) return;
  TPxGaussKernel k;
  PxGaussianKernel(k, Radius);
  if (f == px8g)
    gaussian_blur<1>(Bitmap, k, Sender, OnProgress);
  else
    gaussian_blur<3>(Bitmap, k, Sender, OnProgress);
}

void PxBlurGrayRect(TPxBitmap* Bitmap, int x1, int y1, int x2, int y2, double Radius) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != px8g || !(Radius > 0)) return;
  PxOrderCorners(x1, y1, x2, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Bitmap->GetWidth() - 1);
  y2 = std::min(y2, Bitmap->GetHeight() - 1);
  // A rectangle wholly outside the image has crossed corners after the clamping and is dropped.
  if (x1 > x2 || y1 > y2) return;
  // The rectangle as an image of its own, so that its border is the edge that repeats.
  TPxBitmap part(x2 - x1 + 1, y2 - y1 + 1, px8g);
  if (part.IsEmpty()) throw std::bad_alloc();
  for (int y = y1; y <= y2; ++y) std::memcpy(part.GetScanLine(y - y1), Bitmap->GetScanLine(y) + x1, static_cast<std::size_t>(x2 - x1 + 1));
  PxGaussianBlur(&part, nullptr, {}, Radius);
  for (int y = y1; y <= y2; ++y) std::memcpy(Bitmap->GetScanLine(y) + x1, part.GetScanLine(y - y1), static_cast<std::size_t>(x2 - x1 + 1));
  Bitmap->UnMapAllRows();
}

namespace {

// Window mean without row y and column x; Rows(r) gives row r's pixels. False when empty.
template <class RowFn>
bool sharpen_average(RowFn&& Rows, int W, int H, int x, int y, int r, int m[3]) {
  const int a = std::max(0, x - r), d = std::min(W - 1, x + r);
  const int e = std::max(0, y - r), h = std::min(H - 1, y + r);
  // The pixel's row and column both drop out, so the count is (rows - 1) x (columns - 1): 4 x 4 =
  // 16 inside the image for r = 2, but 2 x 2 = 4 in a corner. A window of a single row or column
  // leaves 0 and must return before the division.
  const int n = (h - e) * (d - a);
  if (n == 0) return false;
  int s[3] = {0, 0, 0};
  for (int yy = e; yy <= h; ++yy) {
    if (yy == y) continue;
    const std::uint8_t* p = Rows(yy);
    for (int xx = a; xx <= d; ++xx) {
      if (xx == x) continue;
      s[0] += p[xx * 3];
      s[1] += p[xx * 3 + 1];
      s[2] += p[xx * 3 + 2];
    }
  }
  for (int c = 0; c < 3; ++c) m[c] = s[c] / n;
  return true;
}

// Moves each channel away from its mean in proportion to the difference: v = 100, mean 90 and k =
// 1.5 give 115.
inline void sharpen_pixel(const std::uint8_t* v, const int m[3], double k, std::uint8_t* out) {
  for (int c = 0; c < 3; ++c) out[c] = PxTruncByte(v[c] + (v[c] - m[c]) * k);
}

}  // namespace

// m follows the byte order in memory, where blue comes first. R, G and B stay untouched when the
// result is false.
bool PxSharpenAverage(TPxBitmap* Bitmap, int x, int y, int r, int& R, int& G, int& B) {
  int m[3];
  if (!sharpen_average([&](int row) { return Bitmap->GetScanLine(row); }, Bitmap->GetWidth(), Bitmap->GetHeight(), x, y,
                       r, m))
    return false;
  B = m[0];
  G = m[1];
  R = m[2];
  return true;
}

void PxSharpenBitmap(TPxBitmap* Bitmap, int x1, int y1, int x2, int y2, int Neighbourhood, int Intensity,
                     const TPxProgressEvent& OnProgress, void* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != px24RGB || Intensity == 0) return;
  if (!PxClipRect(Bitmap, x1, y1, x2, y2)) return;
  const int r = std::max(Neighbourhood, 0) / 2;
  if (r == 0) return;  // no neighbours: the pixel is its own mean
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  const double k = Intensity / 10.0;
  TPxBitmap result(W, H, px24RGB);
  if (result.IsEmpty()) throw std::bad_alloc();
  const int rows = y2 - y1;
  const int bands = PxRowWorkers(Bitmap, &result);
  PxForEachRowBand(rows, bands, [&](int r0, int r1) {
    const int first = y1 + r0, count = r1 - r0;
    const bool firstBand = r0 == 0;
    TPxRowWindow win(Bitmap, 3, 0, r);
    // Per row: the column sums over the window's other rows, then their running totals, so a
    // window's sum is two lookups minus the pixel's own column (same integers as summing it).
    const std::size_t n3 = static_cast<std::size_t>(W) * 3;
    std::vector<std::int32_t> col(n3);
    // Entries 0 to 2 stay 0, so run[(d + 1) x 3 + c] - run[a x 3 + c] is the sum of columns a to
    // d. For x = 5 and r = 2 that is run[24 + c] - run[9 + c], columns 3 to 7; taking off col[15 +
    // c] leaves the four columns beside the pixel.
    std::vector<std::int64_t> run(n3 + 3);
    std::vector<TPxSumDivider> div;
    int last = -1;
    for (int y = first; y < first + count; ++y) {
      const int e = std::max(0, y - r), h = std::min(H - 1, y + r);
      for (int yy = e; yy <= h; ++yy) win.Row(yy);  // bring the window's rows in before reading them
      std::fill(col.begin(), col.end(), 0);
      for (int yy = e; yy <= h; ++yy) {
        if (yy == y) continue;
        const std::uint8_t* p = win.Row(yy);
        for (std::size_t i = 0; i < n3; ++i) col[i] += p[i];
      }
      for (std::size_t i = 0; i < n3; ++i) run[i + 3] = run[i] + col[i];
      const std::uint8_t* src = win.Row(y);
      std::uint8_t* out = result.GetScanLine(y);
      // One divider per window width the row meets (narrower only at the left and right edges).
      const int rowsIn = h - e, widest = std::min(2 * r, W - 1);
      div.clear();
      // Index wd counts the window's columns other than the pixel's own. Entry 0, and every entry
      // when rowsIn is 0, gets divisor 0; the test on rowsIn x (d - a) below keeps those from
      // being used.
      for (int wd = 0; wd <= widest; ++wd) div.emplace_back(rowsIn * wd);
      for (int x = x1; x < x2; ++x) {
        const int a = std::max(0, x - r), d = std::min(W - 1, x + r);
        const std::uint8_t* v = src + x * 3;
        if (rowsIn * (d - a) == 0) {
          std::memcpy(out + x * 3, v, 3);
          continue;
        }
        const TPxSumDivider& dv = div[static_cast<std::size_t>(d - a)];
        int m[3];
        for (int c = 0; c < 3; ++c) {
          const std::size_t i = static_cast<std::size_t>(x) * 3 + c;
          m[c] = static_cast<int>(dv(static_cast<std::uint64_t>(run[static_cast<std::size_t>(d + 1) * 3 + c] -
                                                               run[static_cast<std::size_t>(a) * 3 + c] - col[i])));
        }
        sharpen_pixel(v, m, k, out + x * 3);
      }
      if (firstBand && OnProgress) {
        // The divisor is half a row short, so the last row overshoots and min brings it to exactly
        // 100: with 10 rows, 10 x 100 / 9.5 is about 105.
        const int p = std::min(100, static_cast<int>((y - first + 1) * (100.0 / (count - 0.5))));
        if (p != last) OnProgress(Sender, last = p);
      }
    }
  });
  PxCopyRectBack(&result, Bitmap, x1, y1, x2, y2);
}

void PxUnsharpMaskBitmap(TPxBitmap* Bitmap, int x1, int y1, int x2, int y2, double Radius, double Amount,
                         double Threshold, const TPxProgressEvent& OnProgress, void* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != px24RGB) return;
  if (!PxClipRect(Bitmap, x1, y1, x2, y2)) return;
  auto blurred = TPxBitmap::CreateCopy(Bitmap);
  if (!blurred || blurred->IsEmpty()) throw std::bad_alloc();
  blurred->RemoveAlphaChannel();
  // The blur covers the whole copy, so pixels just outside the rectangle still influence its
  // border. Progress is reported by this step alone.
  PxGaussianBlur(blurred.get(), Sender, OnProgress, Radius);
  // Threshold 0.1 gives L = 25.5: a difference of 12 doubles to 24 and is left alone, 13 doubles
  // to 26 and is applied. With Amount 0.5, v = 100 over a blurred 87 becomes 106.5, rounded to
  // 106.
  const double L = Threshold * 255;
  const int rows = y2 - y1;
  const int bands = PxRowWorkers(Bitmap, blurred.get());
  PxForEachRowBand(rows, bands, [&](int r0, int r1) {
    const int first = y1 + r0, count = r1 - r0;
    for (int y = first; y < first + count; ++y) {
      // Writing in place works here because each sample depends only on itself and on the blurred
      // copy.
      std::uint8_t* v = Bitmap->GetScanLine(y);
      const std::uint8_t* b = blurred->GetScanLine(y);
      for (int i = x1 * 3; i < x2 * 3; ++i) {
        const int d = v[i] - b[i];
        if (std::abs(2 * d) >= L) v[i] = PxRoundByte(v[i] + d * Amount);
      }
    }
  });
  Bitmap->UnMapAllRows();
}

void PxAutoSharpPixel(TPxBitmap* Source, TPxBitmap* Target, int x, int y, int Neighbourhood, int Intensity) {
  int m[3];
  const std::uint8_t* v = Source->GetScanLine(y) + x * 3;
  // The pixel is copied first, so v is not needed once sharpen_average has asked for other rows.
  // out starts as the same copy and is written unchanged when the window is empty.
  std::uint8_t px[3] = {v[0], v[1], v[2]};
  std::uint8_t out[3] = {px[0], px[1], px[2]};
  if (sharpen_average([&](int row) { return Source->GetScanLine(row); }, Source->GetWidth(), Source->GetHeight(), x, y,
                      Neighbourhood / 2, m))
    sharpen_pixel(px, m, Intensity / 10.0, out);
  std::memcpy(Target->GetScanLine(y) + x * 3, out, 3);
}

// Expands the 1-bit edge image to 0 and 255, blurs that into a soft mask and uses it to scale the
// strength for each pixel. Set bits weaken the sharpening around them, clear bits allow it. An
// empty edge image leaves the bitmap unchanged.
void PxAutoSharpBitmap(TPxBitmap* Bitmap, int Intensity, double Rate, const TPxProgressEvent& OnProgress,
                       void* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != px24RGB) return;
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  TPxBitmap edges;
  PxShenCastan(Bitmap, &edges, 7, Rate, 0.9, 0, true);
  if (edges.IsEmpty()) return;
  TPxBitmap map(W, H, px8g);
  TPxBitmap result(W, H, px24RGB);
  if (map.IsEmpty() || result.IsEmpty()) throw std::bad_alloc();
  for (int y = 0; y < H; ++y) {
    std::vector<std::uint8_t> bits(edges.GetScanLine(y), edges.GetScanLine(y) + edges.GetRowLen());
    std::uint8_t* m = map.GetScanLine(y);
    for (int x = 0; x < W; ++x) m[x] = (bits[static_cast<std::size_t>(x >> 3)] & PxBitMask[x & 7]) ? 255 : 0;
  }
  PxGaussianBlur(&map, nullptr, {}, 4);
  const int r = 2;
  const int bands = std::min(PxRowWorkers(Bitmap, &map), PxRowWorkers(&result));
  PxForEachRowBand(H, bands, [&](int r0, int r1) {
    const int first = r0, count = r1 - r0;
    const bool firstBand = r0 == 0;
    TPxRowWindow win(Bitmap, 3, 0, r);
    int last = -1;
    std::vector<std::uint8_t> e;
    for (int y = first; y < first + count; ++y) {
      for (int j = -r; j <= r; ++j) win.Row(y + j);
      const std::uint8_t* mrow = map.GetScanLine(y);
      e.assign(mrow, mrow + W);
      const std::uint8_t* src = win.Row(y);
      std::uint8_t* out = result.GetScanLine(y);
      for (int x = 0; x < W; ++x) {
        // Mask 0 keeps the full Intensity and 255 removes it: Intensity 20 under mask 204 gives 51
        // / 255 x 20 = 4, so k is 0.4. A strength that rounds to 0 copies the pixel.
        const int intensity = static_cast<int>(std::nearbyint((255 - e[static_cast<std::size_t>(x)]) / 255.0 * Intensity));
        int m[3];
        if (intensity != 0 && sharpen_average([&](int row) { return win.Row(row); }, W, H, x, y, r, m))
          sharpen_pixel(src + x * 3, m, intensity / 10.0, out + x * 3);
        else
          std::memcpy(out + x * 3, src + x * 3, 3);
      }
      if (firstBand && OnProgress) {
        const int p = static_cast<int>(static_cast<double>(y - first) / count * 100);
        if (p != last) OnProgress(Sender, last = p);
      }
    }
  });
  PxCopyRectBack(&result, Bitmap, 0, 0, W, H);
}

namespace {

// Smears one image (C bytes a pixel) along the taps; the result replaces it.
template <int C>
void motion_blur(TPxBitmap* Bitmap, const std::vector<double>& w, const std::vector<int>& ox, const std::vector<int>& oy,
                 const TPxProgressEvent& OnProgress, void* Sender) {
  const int W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  const std::size_t n = w.size();
  int maxDy = 0;
  // The window must reach as far as the steepest tap, up or down, since oy is negative for some
  // angles.
  for (int d : oy) maxDy = std::max(maxDy, std::abs(d));
  double wsum = 0;
  for (double v : w) wsum += v;
  TPxBitmap result(W, H, Bitmap->GetPixelFormat());
  if (result.IsEmpty()) throw std::bad_alloc();
  const int bands = PxRowWorkers(Bitmap, &result);
  PxForEachRowBand(H, bands, [&](int r0, int r1) {
    const int first = r0, count = r1 - r0;
    const bool firstBand = r0 == 0;
    TPxRowWindow win(Bitmap, C, 0, maxDy);
    std::vector<const std::uint8_t*> rows(n);
    int last = -1;
    for (int y = first; y < first + count; ++y) {
      // All tap rows are requested once before any pointer is kept; the second loop then gathers
      // the pointers. Rows outside the image are requested too, so Row has to accept them.
      for (std::size_t k = 0; k < n; ++k) win.Row(y + oy[k]);
      for (std::size_t k = 0; k < n; ++k) rows[k] = win.Row(y + oy[k]);
      std::uint8_t* out = result.GetScanLine(y);
      for (int x = 0; x < W; ++x) {
        double s[C] = {};
        for (std::size_t k = 0; k < n; ++k) {
          // Taps past the left or right edge take the edge pixel.
          const std::uint8_t* p = rows[k] + std::clamp(x + ox[k], 0, W - 1) * C;
          for (int c = 0; c < C; ++c) s[c] += w[k] * p[c];
        }
        for (int c = 0; c < C; ++c) out[x * C + c] = PxTruncByte(wsum > 0.000001 ? s[c] / wsum : s[c]);
      }
      if (firstBand && OnProgress) {
        // The last row gives 100; max avoids a division by zero when the band has a single row.
        const int p = static_cast<int>(static_cast<double>(y - first) / std::max(count - 1, 1) * 100);
        if (p != last) OnProgress(Sender, last = p);
      }
    }
  });
  PxCopyRectBack(&result, Bitmap, 0, 0, W, H);
}

}  // namespace

void PxMotionBlurBitmap(TPxBitmap* Bitmap, int Radius, int Sigma, double Angle, const TPxProgressEvent& OnProgress,
                        void* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Sigma < 1) return;
  const TPxPixelFormat f = Bitmap->GetPixelFormat();
  if (f != px8g && f != px24RGB) return;
  // At least three taps, even for Radius 0 or below.
  const int n = std::max(2 * Radius + 1, 3);
  std::vector<double> w(static_cast<std::size_t>(n));
  double total = 0;
  for (int k = 0; k < n; ++k) {
    double s = 0;
    // Each tap adds up three samples of the Gaussian a third of a pixel apart: the distance is t /
    // 3, so the exponent is -(t / 3)^2 / (2 x Sigma^2). The constant factor cancels when the
    // weights are divided by total, which is above 0 because the term at t = 0 is positive.
    for (int j = 0; j < 3; ++j) {
      const double t = 3.0 * k + j;
      s += std::exp(-(t * t) / (18.0 * Sigma * Sigma)) / (std::sqrt(2 * M_PI) * Sigma);
    }
    w[static_cast<std::size_t>(k)] = s;
    total += s;
  }
  for (double& v : w) v /= total;
  const double rad = Angle * M_PI / 180;
  // The direction is rounded to whole pixels at distance n, then scaled back to unit steps. Radius
  // 2 gives n = 5; at 45 degrees u = t = 4 and l is about 5.66, so the offsets are 0, 1, 1, 2, 3
  // on both axes. Taps 1 and 2 hit the same pixel, which then counts with both weights.
  const double u = std::nearbyint(n * std::cos(rad)), t = std::nearbyint(n * std::sin(rad));
  const double l = std::sqrt(u * u + t * t);
  std::vector<int> ox(static_cast<std::size_t>(n)), oy(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    ox[static_cast<std::size_t>(k)] = l > 0 ? static_cast<int>(std::nearbyint(k * u / l)) : 0;
    oy[static_cast<std::size_t>(k)] = l > 0 ? static_cast<int>(std::nearbyint(k * t / l)) : 0;
  }
  if (f == px8g)
    motion_blur<1>(Bitmap, w, ox, oy, OnProgress, Sender);
  else
    motion_blur<3>(Bitmap, w, ox, oy, OnProgress, Sender);
  // Alpha uses the same taps, so it stays aligned with the smeared colour; it reports no progress.
  if (Bitmap->GetHasAlphaChannel()) motion_blur<1>(Bitmap->GetAlphaChannel(), w, ox, oy, {}, nullptr);
}

}  // namespace pav
