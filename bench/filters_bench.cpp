// Gaussian blur (radius 2 and 10), 3 x 3 convolution, 3 x 3 preset filter and median on a
// 6000 x 4000 px24RGB image, in megapixels per second. For the outside tools on the same input:
//   vips gaussblur in.v out.v 2   vips conv in.v out.v kernel.mat   convert in.ppm -gaussian-blur 0x2 out.ppm
#include <benchmark/benchmark.h>

#include "imagecore/container/bitmap.h"
#include "imagecore/proc/blur.h"
#include "imagecore/proc/convolve.h"
#include "imagecore/proc/rank_filters.h"

namespace {

constexpr int kW = 6000, kH = 4000;

std::unique_ptr<pav::TPxBitmap> source() {
  auto b = pav::TPxBitmap::CreateSized(kW, kH, pav::px24RGB);
  for (int y = 0; y < kH; ++y) {
    std::uint8_t* r = b->GetScanLine(y);
    for (int x = 0; x < kW * 3; ++x) r[x] = static_cast<std::uint8_t>((x * 7 + y * 13) ^ (x >> 4));
  }
  return b;
}

void set_mpix(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_GaussianBlur(benchmark::State& state) {
  auto b = source();
  for (auto _ : state) pav::PxGaussianBlur(b.get(), nullptr, {}, static_cast<double>(state.range(0)));
  set_mpix(state);
}
BENCHMARK(BM_GaussianBlur)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Convolve3x3(benchmark::State& state) {
  auto b = source();
  const std::vector<double> k = {1, 2, 1, 2, 4, 2, 1, 2, 1};
  for (auto _ : state) pav::PxConvolve(b.get(), k, 3, 3, 1.0 / 16, 0, 0, kW, kH);
  set_mpix(state);
}
BENCHMARK(BM_Convolve3x3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ApplyFilter3x3(benchmark::State& state) {
  auto b = source();
  const auto f = pav::PxGetFilterPreset(pav::pxfpLowPass2);
  for (auto _ : state) pav::PxApplyFilter24(b.get(), f, 0, 0, kW, kH);
  set_mpix(state);
}
BENCHMARK(BM_ApplyFilter3x3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Median3x3(benchmark::State& state) {
  auto b = source();
  for (auto _ : state) pav::PxMedianFilter(b.get(), 3, 3, 50, 50, 50, 0, pav::mfMedianFilter);
  set_mpix(state);
}
BENCHMARK(BM_Median3x3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
