// Brightness/contrast, HSV shift and histogram equalisation of a 6000 x 4000 photo in megapixels
// per second, beside ImageMagick's "convert -modulate" / "-equalize" on the same input.
// The photo is ImageMagick's built-in rose enlarged, written once to a temporary PPM.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/row_bands.h"
#include "bench/tool_runs.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
constexpr int kW = 6000, kH = 4000;

using Input = pav::bench::PhotoInput;
bool Run(const std::vector<std::string>& argv) { return pav::bench::run(argv); }

Input& In() {
  static Input input("colour", kW, kH);
  return input;
}

void SetRate(benchmark::State& state) { pav::bench::set_mp_rate(state, kW, kH); }

// One operation of the processing object on a fresh copy per iteration, with the given row
// workers (0: every core).
template <class Op>
void RunOp(benchmark::State& state, Op op) {
  if (!In().ok) return state.SkipWithError("no input image (ImageMagick missing?)");
  pav::PxSetRowWorkers(static_cast<int>(state.range(0)));
  pav::TPxBitmap work;
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(In().image.get());
    state.ResumeTiming();
    pav::TImageProc proc(&work);
    op(proc);
    benchmark::DoNotOptimize(work.GetScanLine(0));
  }
  pav::PxSetRowWorkers(0);
  SetRate(state);
}

void BM_BrightnessContrast(benchmark::State& state) {
  RunOp(state, [](pav::TImageProc& p) { p.AdjustBrightnessContrastSaturation(20, 30, 0); });
}
BENCHMARK(BM_BrightnessContrast)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HSVShift(benchmark::State& state) {
  RunOp(state, [](pav::TImageProc& p) { p.HSVvar(30, 10, 10); });
}
BENCHMARK(BM_HSVShift)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistEqualize(benchmark::State& state) {
  RunOp(state, [](pav::TImageProc& p) { p.HistAutoEqualize(); });
}
BENCHMARK(BM_HistEqualize)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole program (read the PPM, the operation, write a PPM) by ImageMagick.
void RunMagick(benchmark::State& state, const std::vector<std::string>& op) {
  if (!In().ok) return state.SkipWithError("no input image (ImageMagick missing?)");
  const fs::path out = In().dir / "magick.ppm";
  for (auto _ : state) {
    std::vector<std::string> argv = {"convert", "ppm:" + In().ppm.string()};
    argv.insert(argv.end(), op.begin(), op.end());
    argv.push_back("ppm:" + out.string());
    const auto t0 = std::chrono::steady_clock::now();
    if (!Run(argv)) return state.SkipWithError("convert failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  SetRate(state);
}

void BM_MagickModulate(benchmark::State& state) { RunMagick(state, {"-modulate", "120,110,117"}); }
BENCHMARK(BM_MagickModulate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_MagickEqualize(benchmark::State& state) { RunMagick(state, {"-equalize"}); }
BENCHMARK(BM_MagickEqualize)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// Reading and writing alone, to separate ImageMagick's file time from its operation time.
void BM_MagickCopy(benchmark::State& state) { RunMagick(state, {}); }
BENCHMARK(BM_MagickCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
