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

pav::bench::PhotoInput& In() {
  static pav::bench::PhotoInput input("colour", 6000, 4000);
  return input;
}

// One operation of the processing object on a fresh copy per iteration, with the given row
// workers (0: every core).
template <class Op>
void RunOp(benchmark::State& state, Op op) {
  pav::bench::time_on_copies(state, In(), [&](pav::TPxBitmap& work) {
    pav::TImageProc proc(&work);
    op(proc);
  });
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
void RunMagick(benchmark::State& state, const std::vector<std::string>& op) { pav::bench::time_magick(state, In(), op); }

void BM_MagickModulate(benchmark::State& state) { RunMagick(state, {"-modulate", "120,110,117"}); }
BENCHMARK(BM_MagickModulate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_MagickEqualize(benchmark::State& state) { RunMagick(state, {"-equalize"}); }
BENCHMARK(BM_MagickEqualize)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// Reading and writing alone, to separate ImageMagick's file time from its operation time.
void BM_MagickCopy(benchmark::State& state) { RunMagick(state, {}); }
BENCHMARK(BM_MagickCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
