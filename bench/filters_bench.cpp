// Gaussian blur (radius 2 and 10), 3 x 3 convolution, 3 x 3 preset filter and median on a
// 6000 x 4000 px24RGB image, in megapixels per second, beside libvips and ImageMagick on the same
// input. Our rows are timed in memory; the tools as whole runs (read, work, write) with their
// cheapest input and output (.v files for vips, PPM in and null: out for convert), so their rows
// are an upper bound of their work time. A missing tool skips its rows.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/tool_runs.h"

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

// ---- outside tools ----

std::filesystem::path work_dir() { return pav::bench::tool_dir("filters"); }

std::string input(bool vipsFormat) {
  const auto ppm = work_dir() / "in.ppm", v = work_dir() / "in.v";
  if (!std::filesystem::exists(ppm)) pav::bench::write_ppm(source().get(), ppm);
  if (vipsFormat && !std::filesystem::exists(v)) pav::bench::run({"vips", "copy", ppm.string(), v.string()});
  return (vipsFormat ? v : ppm).string();
}

// The 3 x 3 kernel of BM_Convolve3x3 as a vips matrix file (scale 16).
std::string kernel_file() {
  const auto p = work_dir() / "kernel.mat";
  if (!std::filesystem::exists(p)) std::ofstream(p) << "3 3 16 0\n1 2 1\n2 4 2\n1 2 1\n";
  return p.string();
}

void tool_rows(benchmark::State& state, const std::vector<std::string>& argv) {
  if (!pav::bench::run(argv)) {  // warm-up; also tells whether the tool is there
    state.SkipWithError(("not run: " + argv[0]).c_str());
    return;
  }
  for (auto _ : state) pav::bench::run(argv);
  set_mpix(state);
}

void BM_Vips_GaussBlur(benchmark::State& state) {
  const std::string out = (work_dir() / "out.v").string();
  // vips' sigma is the standard deviation, as our radius.
  tool_rows(state, {"vips", "gaussblur", input(true), out, std::to_string(state.range(0)), "--precision", "integer"});
}
BENCHMARK(BM_Vips_GaussBlur)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Vips_Conv3x3(benchmark::State& state) {
  tool_rows(state, {"vips", "conv", input(true), (work_dir() / "out.v").string(), kernel_file(), "--precision", "integer"});
}
BENCHMARK(BM_Vips_Conv3x3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Convert_GaussBlur(benchmark::State& state) {
  tool_rows(state, {"convert", input(false), "-gaussian-blur", "0x" + std::to_string(state.range(0)), "null:"});
}
BENCHMARK(BM_Convert_GaussBlur)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Convert_Median3x3(benchmark::State& state) {
  tool_rows(state, {"convert", input(false), "-median", "3", "null:"});
}
BENCHMARK(BM_Convert_Median3x3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
