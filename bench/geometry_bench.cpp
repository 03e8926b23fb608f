// Resampling and rotation in megapixels of source per second, beside libvips, GraphicsMagick and
// ImageMagick on the same input:
//   6000 x 4000 -> 1600 wide with linear and Lanczos3, a 7.5 degree antialiased rotation, and a
//   20000 x 20000 -> 256 reduction.
// Our rows are timed in memory; the outside tools are timed as whole runs (read, work, write),
// with the cheapest input and output each has (.v files for vips, PPM in and null: out for the
// Magicks). A missing tool skips its rows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/proc/resample.h"
#include "imagecore/proc/rotate.h"
#include "bench/tool_runs.h"

namespace {

namespace fs = std::filesystem;
using namespace pav;

// Times resizing, rotation and a very large reduction, first through the in-process functions and
// then through command-line tools. Both sides draw on two generated pictures, which are built on
// first use and kept until exit; the tools read them from files that input() writes when they are
// absent. Every row reports source pixels over wall time, whatever the output size. The tool rows
// pass through one helper that tries the command once before timing it.
constexpr int kW = 6000, kH = 4000, kOutW = 1600, kOutH = 1067;
// The large picture has 400 million pixels, about 1.2 GB at three bytes each.
constexpr int kBig = 20000, kSmall = 256;

// A picture with smooth areas and detail, made without trigonometry so that 400 MP stay quick.
std::unique_ptr<TPxBitmap> make_picture(int w, int h) {
  auto b = std::make_unique<TPxBitmap>(w, h, px24RGB);
  for (int y = 0; y < h; ++y) {
    auto* p = reinterpret_cast<TRGB*>(b->GetScanLine(y));
    for (int x = 0; x < w; ++x) {
      // v is a diagonal ramp, and t is constant over 16 x 16 tiles: at x = 32, y = 16 it is 2 ^ 1
      // = 3, giving 111 after the factor 37.
      const unsigned v = static_cast<unsigned>(x * 7 + y * 3), t = static_cast<unsigned>((x >> 4) ^ (y >> 4));
      // The largest x * y is 19999 * 19999 = 399960001, which still fits a 32-bit int; a much
      // larger kBig would overflow it.
      p[x] = TRGB{static_cast<std::uint8_t>(v >> 4), static_cast<std::uint8_t>(t * 37), static_cast<std::uint8_t>((x * y) >> 9)};
    }
  }
  return b;
}

// The static owns the bitmap and callers borrow it. Benchmarks share it, so one that works in
// place must take a copy first.
TPxBitmap* picture() {
  static auto p = make_picture(kW, kH);
  return p.get();
}
// Built only when a row or input file needs it, but then held until the program ends.
TPxBitmap* big_picture() {
  static auto p = make_picture(kBig, kBig);
  return p.get();
}

void mpix(benchmark::State& state, double pixels) {
  state.counters["MP/s"] = benchmark::Counter(pixels * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// ---- ours ----

void BM_Ours_Resize(benchmark::State& state, TResampleFilter f) {
  TPxBitmap* src = picture();
  for (auto _ : state) {
    // A new output in each pass keeps its allocation inside the measured time.
    TPxBitmap out;
    PxResampleTo(src, &out, kOutW, kOutH, f, false);
    benchmark::DoNotOptimize(out.GetScanLine(0));
  }
  mpix(state, static_cast<double>(kW) * kH);
}
BENCHMARK_CAPTURE(BM_Ours_Resize, linear, rfLinear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Ours_Resize, lanczos3, rfLanczos3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ours_Rotate(benchmark::State& state, TPxAntialiasMode mode) {
  TPxBitmap* src = picture();
  for (auto _ : state) {
    state.PauseTiming();
    // The rotation works in place, so each pass needs an unrotated copy; making it is kept out of
    // the timing.
    auto img = TPxBitmap::CreateCopy(src);
    state.ResumeTiming();
    // White corners match the background given to the two Magicks.
    PxRotateEx(img.get(), 7.5, true, mode, clWhite);
    benchmark::DoNotOptimize(img->GetScanLine(0));
  }
  mpix(state, static_cast<double>(kW) * kH);
}
BENCHMARK_CAPTURE(BM_Ours_Rotate, bilinear, pxrBilinear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Ours_Rotate, three_shear, pxrFast)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ours_Reduce20000(benchmark::State& state) {
  TPxBitmap* src = big_picture();
  for (auto _ : state) {
    TPxBitmap out;
    // Each output pixel stands for 78.125 source pixels in each direction, about 6100 in all.
    PxResampleTo(src, &out, kSmall, kSmall, rfLinear, false);
    benchmark::DoNotOptimize(out.GetScanLine(0));
  }
  mpix(state, static_cast<double>(kBig) * kBig);
}
BENCHMARK(BM_Ours_Reduce20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// ---- outside tools ----

fs::path work_dir() { return bench::tool_dir("geometry"); }
using bench::run;
using bench::write_ppm;

// The input files, made once: PPM for the Magicks, .v for vips.
std::string input(bool big, bool vipsFormat) {
  // Existing files are reused, and the vips file is made from the PPM, so the PPM has to come
  // first. Callers evaluate input() while building the argument list, before any timing starts.
  const fs::path ppm = work_dir() / (big ? "big.ppm" : "photo.ppm");
  const fs::path v = work_dir() / (big ? "big.v" : "photo.v");
  if (!fs::exists(ppm)) write_ppm(big ? big_picture() : picture(), ppm);
  // If vips cannot run, the path returned names no file; the trial run in tool_rows then fails too
  // and the row is skipped.
  if (vipsFormat && !fs::exists(v)) run({"vips", "copy", ppm.string(), v.string()});
  return (vipsFormat ? v : ppm).string();
}

void tool_rows(benchmark::State& state, const std::vector<std::string>& argv, double pixels) {
  // Because of this extra run, a row registered with Iterations(3) starts the tool four times.
  if (!run(argv)) {  // warm-up run; also tells whether the tool is there and takes the input
    state.SkipWithError(("not run: " + argv[0]).c_str());
    // Returns before the loop, since a skipped benchmark must not go on to iterate.
    return;
  }
  for (auto _ : state) run(argv);
  mpix(state, pixels);
}

const double kPhoto = static_cast<double>(kW) * kH, kBigPx = static_cast<double>(kBig) * kBig;
// to_string keeps six decimals: 0.266667 times 6000 is 1600.002 and times 4000 is 1066.668, so
// rounding gives the 1600 x 1067 of the other rows.
const std::string kScale = std::to_string(static_cast<double>(kOutW) / kW);
// The exclamation mark makes the Magicks take 1600x1067 exactly instead of fitting the picture
// inside it by aspect ratio.
const std::string kGeom = std::to_string(kOutW) + "x" + std::to_string(kOutH) + "!";
const std::string kSmallGeom = std::to_string(kSmall) + "x" + std::to_string(kSmall) + "!";

void BM_Vips_Resize(benchmark::State& state, const char* kernel) {
  tool_rows(state, {"vips", "resize", input(false, true), (work_dir() / "out.v").string(), kScale, "--kernel", kernel},
            kPhoto);
}
BENCHMARK_CAPTURE(BM_Vips_Resize, linear, "linear")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_Vips_Resize, lanczos3, "lanczos3")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Triangle is the Magicks' name for the linear filter, so this pairs with the rfLinear row.
void BM_Gm_Resize(benchmark::State& state, const char* filter) {
  tool_rows(state, {"gm", "convert", input(false, false), "-filter", filter, "-resize", kGeom, "null:"}, kPhoto);
}
BENCHMARK_CAPTURE(BM_Gm_Resize, linear, "Triangle")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_Gm_Resize, lanczos3, "Lanczos")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Convert_Resize(benchmark::State& state, const char* filter) {
  tool_rows(state, {"convert", input(false, false), "-filter", filter, "-resize", kGeom, "null:"}, kPhoto);
}
BENCHMARK_CAPTURE(BM_Convert_Resize, linear, "Triangle")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_Convert_Resize, lanczos3, "Lanczos")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Tools_Rotate(benchmark::State& state, int tool) {
  // Despite its name, ppm holds the .v path when the tool is vips.
  const std::string ppm = tool == 0 ? input(false, true) : input(false, false);
  std::vector<std::string> argv;
  if (tool == 0) argv = {"vips", "rotate", ppm, (work_dir() / "rot.v").string(), "7.5"};
  if (tool == 1) argv = {"gm", "convert", ppm, "-background", "white", "-rotate", "7.5", "null:"};
  if (tool == 2) argv = {"convert", ppm, "-background", "white", "-rotate", "7.5", "null:"};
  tool_rows(state, argv, kPhoto);
}
BENCHMARK_CAPTURE(BM_Tools_Rotate, vips, 0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_Tools_Rotate, gm, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_Tools_Rotate, convert, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Tools_Reduce20000(benchmark::State& state, int tool) {
  std::vector<std::string> argv;
  // The scale is 256 / 20000 = 0.0128, which six decimals hold exactly, so the result is 256
  // pixels wide.
  if (tool == 0)
    argv = {"vips", "resize", input(true, true), (work_dir() / "small.v").string(),
            std::to_string(static_cast<double>(kSmall) / kBig), "--kernel", "linear"};
  if (tool == 1) argv = {"gm", "convert", input(true, false), "-filter", "Triangle", "-resize", kSmallGeom, "null:"};
  if (tool == 2) argv = {"convert", input(true, false), "-filter", "Triangle", "-resize", kSmallGeom, "null:"};
  tool_rows(state, argv, kBigPx);
}
// One timed pass follows the trial run, so even here the tool works through the 400 MP twice.
BENCHMARK_CAPTURE(BM_Tools_Reduce20000, vips, 0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_Tools_Reduce20000, gm, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_Tools_Reduce20000, convert, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Removes the inputs when the program ends.
struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    // Takes the whole folder, including the tools' output files. The error_code form reports
    // failure without throwing, which matters in a destructor that runs during program exit.
    fs::remove_all(work_dir(), ec);
  }
} cleanup;

}  // namespace

BENCHMARK_MAIN();
