// Colour reduction of a 6000 x 4000 photo to 256 colours and Floyd-Steinberg dithering, in
// megapixels per second, beside ImageMagick's "convert -colors 256" on the same input.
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
  static Input input("proc", kW, kH);
  return input;
}

void SetRate(benchmark::State& state) { pav::bench::set_mp_rate(state, kW, kH); }

// Palette of 256 colours (NeuQuant) and every pixel mapped, with the given row workers.
void BM_ConvertTo256(benchmark::State& state) {
  pav::bench::time_on_copies(state, In(), [](pav::TPxBitmap& work) { pav::TImageProc(&work).ConvertTo(256, pav::pxOrdered); });
}
BENCHMARK(BM_ConvertTo256)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FloydSteinberg(benchmark::State& state) {
  if (!In().ok) return state.SkipWithError("no input image (ImageMagick missing?)");
  pav::TPxBitmap work;
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(In().image.get());
    state.ResumeTiming();
    pav::TImageProc proc(&work);
    proc.ConvertToBW_FloydSteinberg();
    benchmark::DoNotOptimize(work.GetScanLine(0));
  }
  SetRate(state);
}
BENCHMARK(BM_FloydSteinberg)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole program: read the PPM, reduce to 256 colours, write a PPM.
void BM_MagickColors256(benchmark::State& state) {
  if (!In().ok) return state.SkipWithError("no input image (ImageMagick missing?)");
  const fs::path out = In().dir / "magick.ppm";
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!Run({"convert", "ppm:" + In().ppm.string(), "-colors", "256", "ppm:" + out.string()}))
      return state.SkipWithError("convert failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  SetRate(state);
}
BENCHMARK(BM_MagickColors256)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// The same by ImageMagick without dithering, as our colour reduction does not dither.
void BM_MagickColors256NoDither(benchmark::State& state) {
  if (!In().ok) return state.SkipWithError("no input image (ImageMagick missing?)");
  const fs::path out = In().dir / "magick_nd.ppm";
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!Run({"convert", "ppm:" + In().ppm.string(), "+dither", "-colors", "256", "ppm:" + out.string()}))
      return state.SkipWithError("convert failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  SetRate(state);
}
BENCHMARK(BM_MagickColors256NoDither)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
