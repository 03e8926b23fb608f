// Fill, copy and per-row access of a 6000 x 4000 px24RGB image, in megapixels per second.
#include <benchmark/benchmark.h>

#include <cstring>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/color.h"

namespace {

// Times whole-image operations and per-pixel loops on bitmaps allocated before the timed loop.
// Each benchmark ends in set_mpix, which turns the iteration count into a rate. Barriers after the
// work keep the compiler from dropping results that nobody reads.
constexpr int kW = 6000, kH = 4000;

void set_mpix(benchmark::State& state) {
  // One pass is 24 MP; kIsRate divides the total by the measured time, so 10 passes in 0.5 s give
  // 480 MP/s.
  state.counters["MP/s"] =
      benchmark::Counter(static_cast<double>(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_Fill(benchmark::State& state) {
  pav::TPxBitmap img(kW, kH, pav::px24RGB);
  double v = 0;
  for (auto _ : state) {
    img.Fill(v);
    // Alternating the colour makes every pass change the pixels.
    v = v == 0 ? 0x123456 : 0;
    benchmark::DoNotOptimize(img.GetScanLine(0));
  }
  set_mpix(state);
}
BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond);

void BM_Copy(benchmark::State& state) {
  pav::TPxBitmap src(kW, kH, pav::px24RGB);
  src.Fill(0x102030);
  // Kept outside the loop, so only the first pass assigns to an empty bitmap.
  pav::TPxBitmap dst;
  for (auto _ : state) {
    dst.Assign(&src);
    benchmark::DoNotOptimize(dst.GetScanLine(0));
  }
  set_mpix(state);
}
BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond);

// Reads every pixel through row pointers and writes it back changed: the pattern of pixel loops.
void BM_RowAccess(benchmark::State& state) {
  pav::TPxBitmap img(kW, kH, pav::px24RGB);
  img.Fill(0x102030);
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) {
      auto* row = reinterpret_cast<pav::TRGB*>(img.GetScanLine(y));
      for (int x = 0; x < kW; ++x) {
        row[x].r = static_cast<std::uint8_t>(row[x].r + 1);
        // g stays fixed, so b returns to its old value every second pass.
        row[x].b = static_cast<std::uint8_t>(row[x].g ^ row[x].b);
      }
    }
    benchmark::ClobberMemory();
  }
  set_mpix(state);
}
BENCHMARK(BM_RowAccess)->Unit(benchmark::kMillisecond);

void BM_TypedAccessor(benchmark::State& state) {
  pav::TPxBitmap img(kW, kH, pav::px24RGB);
  img.Fill(0x102030);
  for (auto _ : state) {
    // Wrapping would be harmless: the sum only keeps the reads alive.
    unsigned sum = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) sum += img.GetPixels_px24RGB(x, y).g;
    benchmark::DoNotOptimize(sum);
  }
  set_mpix(state);
}
BENCHMARK(BM_TypedAccessor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
