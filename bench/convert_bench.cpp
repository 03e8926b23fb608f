// Pixel-format conversion of a 6000 x 4000 px24RGB image to px48RGB, px8g and pxCMYK and
// back, and a scaled RenderToTPxBitmap, in megapixels per second.
#include <benchmark/benchmark.h>

#include "imagecore/container/bitmap.h"

namespace {

constexpr int kW = 6000, kH = 4000;

void set_mpix(benchmark::State& state, double pixels) {
  state.counters["MP/s"] = benchmark::Counter(pixels * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_Convert(benchmark::State& state) {
  const auto target = static_cast<pav::TPxPixelFormat>(state.range(0));
  const bool back = state.range(1) != 0;
  pav::TPxBitmap rgb(kW, kH, pav::px24RGB);
  rgb.Fill(0x3080C0);
  pav::TPxBitmap other(kW, kH, target);
  other.CopyAndConvertFormat(&rgb);
  for (auto _ : state) {
    if (back)
      rgb.CopyAndConvertFormat(&other);
    else
      other.CopyAndConvertFormat(&rgb);
    benchmark::DoNotOptimize(other.GetScanLine(0));
  }
  set_mpix(state, static_cast<double>(kW) * kH);
}
BENCHMARK(BM_Convert)
    ->ArgNames({"target", "back"})
    ->Args({pav::px48RGB, 0})->Args({pav::px48RGB, 1})
    ->Args({pav::px8g, 0})->Args({pav::px8g, 1})
    ->Args({pav::pxCMYK, 0})->Args({pav::pxCMYK, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// A 6000 x 4000 source drawn at 1920 x 1280 (a preview), counted in destination megapixels.
void BM_RenderScaled(benchmark::State& state) {
  pav::TPxBitmap src(kW, kH, pav::px24RGB);
  src.Fill(0x204060);
  pav::TPxBitmap dst(1920, 1280, pav::px24RGB);
  for (auto _ : state) {
    src.RenderToTPxBitmap(&dst, nullptr, nullptr, nullptr, nullptr, 0, 0, 1920, 1280, 0, 0, kW, kH, false, false, 255, 0,
                          true, pav::pxlNormal, 1.0);
    benchmark::DoNotOptimize(dst.GetScanLine(0));
  }
  set_mpix(state, 1920.0 * 1280);
}
BENCHMARK(BM_RenderScaled)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
