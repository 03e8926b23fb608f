// Colour, tone and effect actions on a 6000 x 4000 photo in megapixels per second, on one row
// worker and on every core, beside ImageMagick's "-modulate 100,100,200", "-color-matrix" and
// "-swirl 90" on the same input (whole runs: read the PPM, the operation, write a PPM).
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "bench/tool_runs.h"
#include "engine/actions/colour_tone.h"
#include "engine/actions/effects.h"
#include "engine/actions/stylize.h"

namespace {

// Registers two families of timings over one lazily built photo. The in-process actions go through
// a macro that hands each call to time_on_copies, while the ImageMagick rows pass an option list
// to time_magick. In() builds the photo on its first call, so the rows share the same input.
pav::bench::PhotoInput& In() {
  static pav::bench::PhotoInput input("colour_actions", 6000, 4000);
  return input;
}

// The call may use only b and constants, because the lambda captures nothing. Arg(1) and Arg(0)
// select one worker or every core, and real time is needed since work on other threads is missing
// from the main thread's CPU time.
#define PAV_ACTION_BENCH(name, call)                                             \
  void name(benchmark::State& state) {                                           \
    pav::bench::time_on_copies(state, In(), [](pav::TPxBitmap& b) { call; });     \
  }                                                                              \
  BENCHMARK(name)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()

PAV_ACTION_BENCH(BM_Hls, pav::edit_hls(b, 0, 0, 50));
PAV_ACTION_BENCH(BM_Exposure, pav::edit_exposure(b, 40));
PAV_ACTION_BENCH(BM_PhotoFilter, pav::edit_photo_filter(b, 0x0080FF, 60, true));
PAV_ACTION_BENCH(BM_Stylize2, pav::edit_stylize2(b, 19, 50));
PAV_ACTION_BENCH(BM_Stylize13, pav::edit_stylize(b, 13));
PAV_ACTION_BENCH(BM_Fisheye, pav::edit_fisheye(b, 30));
PAV_ACTION_BENCH(BM_Twist, pav::edit_twist(b, 25));
PAV_ACTION_BENCH(BM_Posterize, pav::edit_posterize(b, 50));

void RunMagick(benchmark::State& state, const std::vector<std::string>& op) { pav::bench::time_magick(state, In(), op); }

void BM_MagickModulate(benchmark::State& state) { RunMagick(state, {"-modulate", "100,100,200"}); }
BENCHMARK(BM_MagickModulate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
void BM_MagickColorMatrix(benchmark::State& state) {
  // The nine numbers fill a 3 x 3 matrix row by row; the first row adds up to 1.351, so white
  // exceeds full scale.
  RunMagick(state, {"-color-matrix", "0.393 0.769 0.189 0.349 0.686 0.168 0.272 0.534 0.131"});
}
BENCHMARK(BM_MagickColorMatrix)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
void BM_MagickSwirl(benchmark::State& state) { RunMagick(state, {"-swirl", "90"}); }
BENCHMARK(BM_MagickSwirl)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
// With no operation, this row gives the read and write time to subtract from the others.
void BM_MagickCopy(benchmark::State& state) { RunMagick(state, {}); }
BENCHMARK(BM_MagickCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
