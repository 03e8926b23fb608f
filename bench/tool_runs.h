#pragma once
// Helpers of the benchmarks that time outside tools as whole runs: a private work folder, PPM
// input files and running a tool from an argument vector (no shell).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "imagecore/codecs/png/png.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/io_params.h"
#include "imagecore/proc/row_bands.h"
#include "platform/process.h"

namespace pav::bench {

// Megapixels per second of a W x H image processed once per iteration.
inline void set_mp_rate(benchmark::State& state, int W, int H) {
  state.counters["MP/s"] =
      benchmark::Counter(static_cast<double>(W) * H * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// A folder of this benchmark process under the temporary folder, made on first use.
inline std::filesystem::path tool_dir(const std::string& name) {
  const std::filesystem::path p =
      std::filesystem::temp_directory_path() / ("pav_" + name + "_bench_" + std::to_string(::getpid()));
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  return p;
}

// A px24RGB image as a binary PPM.
inline void write_ppm(TPxBitmap* b, const std::filesystem::path& p) {
  std::ofstream f(p, std::ios::binary);
  f << "P6\n" << b->GetWidth() << " " << b->GetHeight() << "\n255\n";
  std::vector<char> row(static_cast<std::size_t>(b->GetWidth()) * 3);
  for (int y = 0; y < b->GetHeight(); ++y) {
    const auto* s = reinterpret_cast<const TRGB*>(b->GetScanLine(y));
    for (int x = 0; x < b->GetWidth(); ++x) {
      row[3 * x] = static_cast<char>(s[x].r);
      row[3 * x + 1] = static_cast<char>(s[x].g);
      row[3 * x + 2] = static_cast<char>(s[x].b);
    }
    f.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
}

// Our PNG writer on `image` at zlib `level`, all five filters, into `out`; false when it stopped.
inline bool encode_png(TPxBitmap& image, int level, TMemoryStream& out) {
  TPxPngWriteOptions o;
  o.Compression = level;
  o.Filter = pxpFilterAll;
  bool abort = false;
  TProgressRec progress;
  progress.Aborting = &abort;
  TPxIOParams params;
  TPxWriteContext ctx(out, image, params, progress);
  PxPngEncode(ctx, o, nullptr);
  return !abort;
}

// True when the tool ran and exited with 0.
inline bool run(const std::vector<std::string>& argv) {
  std::error_code ec;
  platform::SpawnOptions opt;
  opt.out = platform::Redirect::null();
  opt.err = platform::Redirect::null();
  auto child = platform::ChildProcess::spawn(argv, opt, ec);
  if (ec || !child.valid()) return false;
  const auto r = child.wait_forever();
  return r.end == platform::WaitEnd::Exited && r.exit_code == 0;
}

// Wall time of one tool run in seconds, or a negative value when it failed.
inline double run_timed(const std::vector<std::string>& argv) {
  const auto t0 = std::chrono::steady_clock::now();
  if (!run(argv)) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The rose photo scaled to W x H, as a PPM in the benchmark's folder and as a px24RGB image.
struct PhotoInput {
  std::filesystem::path dir, ppm;
  std::unique_ptr<TPxBitmap> image;
  bool ok = false;
  PhotoInput(const std::string& name, int W, int H) {
    dir = tool_dir(name);
    ppm = dir / "photo.ppm";
    image = std::make_unique<TPxBitmap>(W, H, px24RGB);
    if (!run({"convert", "rose:", "-resize", std::to_string(W) + "x" + std::to_string(H) + "!", "-depth", "8",
              "ppm:" + ppm.string()}))
      return;
    std::ifstream f(ppm, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxv = 0;
    f >> magic >> w >> h >> maxv;
    f.get();
    if (magic != "P6" || w != W || h != H || maxv != 255) return;
    std::vector<unsigned char> row(static_cast<std::size_t>(W) * 3);
    for (int y = 0; y < H; ++y) {
      f.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()));
      auto* p = reinterpret_cast<TRGB*>(image->GetScanLine(y));
      for (int x = 0; x < W; ++x) p[x] = TRGB{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    }
    ok = static_cast<bool>(f);
  }
  ~PhotoInput() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Op(work) on a fresh copy of the input per iteration (the copy is not timed), on
// state.range(0) row workers (0: every core); the rate in megapixels per second.
template <class Op>
void time_on_copies(benchmark::State& state, const PhotoInput& input, Op&& op) {
  if (!input.ok) return state.SkipWithError("no input image (ImageMagick missing?)");
  PxSetRowWorkers(static_cast<int>(state.range(0)));
  TPxBitmap work;
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(input.image.get());
    state.ResumeTiming();
    op(work);
    benchmark::DoNotOptimize(work.GetScanLine(0));
  }
  PxSetRowWorkers(0);
  set_mp_rate(state, input.image->GetWidth(), input.image->GetHeight());
}

// ImageMagick's whole run on the input's PPM (read, the options, write a PPM), as manual time.
inline void time_magick(benchmark::State& state, const PhotoInput& input, const std::vector<std::string>& options) {
  if (!input.ok) return state.SkipWithError("no input image (ImageMagick missing?)");
  const std::filesystem::path out = input.dir / "magick.ppm";
  for (auto _ : state) {
    std::vector<std::string> argv = {"convert", "ppm:" + input.ppm.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("ppm:" + out.string());
    const double t = run_timed(argv);
    if (t < 0) return state.SkipWithError("convert failed");
    state.SetIterationTime(t);
  }
  set_mp_rate(state, input.image->GetWidth(), input.image->GetHeight());
}

}  // namespace pav::bench
