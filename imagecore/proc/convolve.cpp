/*
 * Runs small kernels over a rectangle of a bitmap, replacing a pixel by a weighted sum of its
 * neighbourhood. PxConvolve takes a real-valued kernel of odd size; apply_filter takes a 3x3
 * integer filter and serves PxApplyFilter24 and PxApplyFilter8. Both compute into a second bitmap
 * in parallel bands, with a row window per band, and copy the rectangle back once the bands are
 * done. The filter presets live in one list guarded by a mutex and are addressed by position.
 */
#include "imagecore/proc/convolve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "imagecore/container/color.h"
#include "imagecore/proc/row_bands.h"
#include "imagecore/proc/row_pixels.h"

namespace pav {

namespace {

// Progress of band 0: Trunc((y - y1) / (rows - 1) x 100), sent when it changes.
class TBandProgress {
 public:
  TBandProgress(const TPxProgressEvent& e, void* sender, int first, int count)
      : fEvent(e), fSender(sender), fFirst(first), fSpan(count - 1) {}
  // A band of 5 rows reports 0, 25, 50, 75 and 100. Since this is the progress of one band, 100
  // can arrive while others are still working.
  void Row(int y) {
    if (!fEvent) return;
    // A band of one row is done after it.
    const int p = fSpan <= 0 ? 100 : static_cast<int>(static_cast<double>(y - fFirst) / fSpan * 100.0);
    if (p != fLast) {
      fLast = p;
      fEvent(fSender, p);
    }
  }

 private:
  TPxProgressEvent fEvent;  // a copy: callers pass temporaries for the bands that stay silent
  void* fSender;
  int fFirst, fSpan, fLast = -1;
};

}  // namespace

void PxConvolve(TPxBitmap* Bitmap, const std::vector<double>& Kernel, int KernelWidth, int KernelHeight, double Factor,
                int x1, int y1, int x2, int y2, const TPxProgressEvent& OnProgress, void* Sender) {
  // A Factor of 0 leaves the image unchanged instead of blackening it.
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != px24RGB || Factor == 0) return;
  // Odd sizes give the kernel a centre, so rx and ry reach equally far to both sides.
  if (KernelWidth < 1 || KernelHeight < 1 || KernelWidth % 2 == 0 || KernelHeight % 2 == 0) return;
  const std::size_t ksize = static_cast<std::size_t>(KernelWidth) * KernelHeight;
  // A longer vector is accepted; entries past ksize are ignored.
  if (Kernel.size() < ksize) return;
  if (!PxClipRect(Bitmap, x1, y1, x2, y2)) return;
  const int rx = KernelWidth / 2, ry = KernelHeight / 2;
  // Offsets in kernel order; weights are folded with the factor only at the end, as one sum.
  std::vector<int> dx(ksize), dy(ksize);
  // Row by row from the top left: in a 3x3 kernel k = 0 is (-1, -1), k = 4 the pixel itself and k
  // = 8 is (1, 1).
  for (int k = 0, j = -ry; j <= ry; ++j)
    for (int i = -rx; i <= rx; ++i, ++k) {
      dx[static_cast<std::size_t>(k)] = i;
      dy[static_cast<std::size_t>(k)] = j;
    }
  // The sums need unmodified neighbours, also across band borders, so the output cannot go
  // straight into Bitmap.
  TPxBitmap result(Bitmap->GetWidth(), Bitmap->GetHeight(), px24RGB);
  if (result.IsEmpty()) throw std::bad_alloc();
  const int bands = PxRowWorkers(Bitmap, &result);
  PxForEachRowBand(y2 - y1, bands, [&](int r0, int r1) {
    const int first = y1 + r0, count = r1 - r0;
    const bool firstBand = r0 == 0;
    // The window is told the reach of the kernel because the loops ask for rows up to ry above and
    // below the band and read rx pixels beyond either end of a row. The pointers it returns for
    // one y must stay valid together.
    TPxRowWindow win(Bitmap, 3, rx, ry);
    TBandProgress progress(firstBand ? OnProgress : TPxProgressEvent{}, Sender, first, count);
    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(KernelHeight));
    std::vector<const std::uint8_t*> taps(ksize);
    for (int y = first; y < first + count; ++y) {
      for (int j = -ry; j <= ry; ++j) rows[static_cast<std::size_t>(j + ry)] = win.Row(y + j);
      // Resolves row and column offsets once per row, so that the pixel loop adds just o.
      for (std::size_t k = 0; k < ksize; ++k) taps[k] = rows[static_cast<std::size_t>(dy[k] + ry)] + dx[k] * 3;
      std::uint8_t* out = result.GetScanLine(y);
      for (int x = x1; x < x2; ++x) {
        const std::int64_t o = static_cast<std::int64_t>(x) * 3;
        double sb = 0, sg = 0, sr = 0;
        for (std::size_t k = 0; k < ksize; ++k) {
          const double w = Kernel[k];
          const std::uint8_t* p = taps[k] + o;
          sb += w * p[0];
          sg += w * p[1];
          sr += w * p[2];
        }
        // With nine weights of 1 and a Factor of 1 / 9, a sum of 900 gives 100.
        out[o] = PxRoundByte(sb * Factor);
        out[o + 1] = PxRoundByte(sg * Factor);
        out[o + 2] = PxRoundByte(sr * Factor);
      }
      progress.Row(y);
    }
  });
  // Just the rectangle was computed; the rest of result holds no output and must not reach Bitmap.
  PxCopyRectBack(&result, Bitmap, x1, y1, x2, y2);
}

namespace {

// Channels is the number of bytes per pixel, fixed at compile time: 3 for px24RGB, 1 for px8g.
template <int Channels>
void apply_filter(TPxBitmap* Bitmap, const TGraphFilter& Filter, int x1, int y1, int x2, int y2,
                  const TPxProgressEvent& OnProgress, void* Sender) {
  if (!PxClipRect(Bitmap, x1, y1, x2, y2)) return;
  // A divisor of 0 counts as 1; the "None" preset relies on this.
  const int divisor = Filter.Divisor == 0 ? 1 : Filter.Divisor;
  int sum = 0;
  // Products of weight and level are prepared once, so a sample costs nine lookups and no
  // multiplication. Weight k stands at row k / 3, column k % 3.
  int tables[9][256];
  for (int k = 0; k < 9; ++k) {
    const int w = Filter.Values[k / 3][k % 3];
    sum += w;
    for (int v = 0; v < 256; ++v) tables[k][v] = w * v;
  }
  // Weights that sum to 0 give 0 on flat areas and a signed value at edges. With the "Edges"
  // preset, 100 amid 110 gives 80 and 110 amid 100 gives -80; the absolute value shows both alike.
  // For other filters negative sums become 0.
  const bool zeroSum = sum == 0;
  TPxBitmap result(Bitmap->GetWidth(), Bitmap->GetHeight(), Bitmap->GetPixelFormat());
  if (result.IsEmpty()) throw std::bad_alloc();
  const int rows = y2 - y1;
  const int bands = PxRowWorkers(Bitmap, &result);
  PxForEachRowBand(rows, bands, [&](int r0, int r1) {
    const int first = y1 + r0, count = r1 - r0;
    const bool firstBand = r0 == 0;
    TPxRowWindow win(Bitmap, Channels, 1, 1);
    int last = -1;
    const bool report = firstBand && OnProgress;
    for (int y = first; y < first + count; ++y) {
      // From here r0 and r1 are row pointers that hide the band limits of the same names, which is
      // why first and count are taken beforehand.
      const std::uint8_t* r0 = win.Row(y - 1);
      const std::uint8_t* r1 = win.Row(y);
      const std::uint8_t* r2 = win.Row(y + 1);
      std::uint8_t* out = result.GetScanLine(y);
      for (int x = x1; x < x2; ++x) {
        const std::int64_t o = static_cast<std::int64_t>(x) * Channels;
        for (int c = 0; c < Channels; ++c) {
          const std::int64_t l = o - Channels + c, m = o + c, r = o + Channels + c;
          int s = tables[0][r0[l]] + tables[1][r0[m]] + tables[2][r0[r]] + tables[3][r1[l]] + tables[4][r1[m]] +
                  tables[5][r1[r]] + tables[6][r2[l]] + tables[7][r2[m]] + tables[8][r2[r]];
          s = zeroSum ? std::abs(s) : std::max(s, 0);
          out[m] = PxClampByte(s / divisor);
        }
      }
      if (report) {
        // Subtracting 0.5 lifts the last row above 100, so truncation cannot leave it at 99: with
        // 10 rows the first gives 10, the ninth 94 and the tenth 105, sent as 100.
        const int p = static_cast<int>((y - first + 1) * (100.0 / (count - 0.5)));
        if (p != last) {
          last = p;
          OnProgress(Sender, std::min(p, 100));
        }
      }
    }
  });
  PxCopyRectBack(&result, Bitmap, x1, y1, x2, y2);
}

// filters and names run in parallel: one index addresses both, so they must change together under
// lock.
struct TPresetList {
  std::mutex lock;
  std::vector<TGraphFilter> filters;
  std::vector<std::string> names;
};

// The order must match kBuiltInNames, since a preset and its name are paired by position.
const TGraphFilter kBuiltIn[kPxBuiltInFilterPresets] = {
    {{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, 0},
    {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 9},
    {{{1, 1, 1}, {1, -8, 1}, {1, 1, 1}}, 1},
    {{{-1, 0, 1}, {-1, 1, 1}, {-1, 0, 1}}, 1},
    {{{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}}, 1},
    {{{-1, -1, -1}, {-1, 9, -1}, {-1, -1, -1}}, 1},
    {{{1, -2, 1}, {-2, 5, -2}, {1, -2, 1}}, 1},
    // The sum of the weights, so that smoothing keeps the brightness.
    {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 9},
    {{{1, 2, 1}, {2, 4, 2}, {1, 2, 1}}, 16},
};
const char* const kBuiltInNames[kPxBuiltInFilterPresets] = {
    "None", "Blur", "Edges", "Emboss", "High Pass 1", "High Pass 2", "High Pass 3", "Low Pass 1", "Low Pass 2"};

// Replaces the whole list, dropping added presets. Callers hold the lock or run inside the
// one-time setup.
void fill_built_in(TPresetList& l) {
  l.filters.assign(std::begin(kBuiltIn), std::end(kBuiltIn));
  l.names.assign(std::begin(kBuiltInNames), std::end(kBuiltInNames));
}

// The list is filled on first use only; after PxFreeFilterPresets it stays empty until
// PxInitFilterPresets or PxAddFilterPreset puts something in.
TPresetList& presets() {
  static TPresetList list;
  static std::once_flag once;
  std::call_once(once, [] { fill_built_in(list); });
  return list;
}

}  // namespace

void PxApplyFilter24(TPxBitmap* Bitmap, const TGraphFilter& Filter, int x1, int y1, int x2, int y2,
                     const TPxProgressEvent& OnProgress, void* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != px24RGB) return;
  apply_filter<3>(Bitmap, Filter, x1, y1, x2, y2, OnProgress, Sender);
}

void PxApplyFilter8(TPxBitmap* Bitmap, const TGraphFilter& Filter, int x1, int y1, int x2, int y2) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != px8g) return;
  apply_filter<1>(Bitmap, Filter, x1, y1, x2, y2, {}, nullptr);
}

void PxInitFilterPresets() {
  auto& l = presets();
  std::lock_guard g(l.lock);
  fill_built_in(l);
}

// Afterwards the count is 0, lookups throw, and a newly added preset gets index 0.
void PxFreeFilterPresets() {
  auto& l = presets();
  std::lock_guard g(l.lock);
  l.filters.clear();
  l.names.clear();
}

int PxAddFilterPreset(const TGraphFilter& Filter, const std::string& Name) {
  auto& l = presets();
  std::lock_guard g(l.lock);
  l.filters.push_back(Filter);
  l.names.push_back(Name);
  return static_cast<int>(l.filters.size()) - 1;
}

// Returns a copy, because the list may change as soon as the lock is released.
TGraphFilter PxGetFilterPreset(int Index) {
  auto& l = presets();
  std::lock_guard g(l.lock);
  if (Index < 0 || static_cast<std::size_t>(Index) >= l.filters.size()) throw std::out_of_range("filter preset index");
  return l.filters[static_cast<std::size_t>(Index)];
}

std::string PxGetFilterPresetName(int Index) {
  auto& l = presets();
  std::lock_guard g(l.lock);
  if (Index < 0 || static_cast<std::size_t>(Index) >= l.names.size()) throw std::out_of_range("filter preset index");
  return l.names[static_cast<std::size_t>(Index)];
}

int PxGetFilterPresetCount() {
  auto& l = presets();
  std::lock_guard g(l.lock);
  return static_cast<int>(l.filters.size());
}

// Reads the constant names, so it needs no lock and still answers after the list was cleared. An
// index outside the built-in range gives an empty string instead of an exception.
std::string PxFilterPresetTitle(int Index) {
  if (Index < 0 || Index >= kPxBuiltInFilterPresets) return {};
  return kBuiltInNames[Index];
}

}  // namespace pav
