// Encoding a 3000 x 2000 photo in-process to WebP at quality 75, AVIF at quality 50 (quantisers
// 30..32, speed 6, one thread) and JPEG XL at quality 90 (effort 7, one thread), beside our PNG
// writer at zlib level 0 on the same pixels and beside the Debian encoders run as whole programs
// on the photo as PNG with the same options (cwebp, avifenc, cjxl). Then 16 DNGs developed on 8
// workers in-process (a LibRaw per call, no lock) beside dcraw_emu, run once per file under one
// lock as a tool with a lock-bound library would be.
//
// Each case reports wall time and the encoded size; the summary at the end prints the fastest
// iteration of each, the time ratios to PNG level 0 and to the tool, and the sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/tool_runs.h"
#include "imagecore/codecs/avif/avif.h"
#include "imagecore/codecs/camera_raw/camera_raw.h"
#include "imagecore/codecs/jxl/jxl.h"
#include "imagecore/codecs/tests/camera_raw_fixture.h"
#include "imagecore/codecs/webp/webp.h"
#include "imagecore/container/bitmap.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kW = 3000, kH = 2000;
constexpr int kDngs = 16, kWorkers = 8;

struct Input {
  pav::bench::PhotoInput photo{"encoders", kW, kH};
  fs::path png;
  bool ok = false;
  Input() {
    if (!photo.ok) return;
    png = photo.dir / "photo.png";
    ok = pav::bench::run({"convert", photo.ppm.string(), "-define", "png:compression-level=0", png.string()});
  }
};
Input& In() {
  static Input input;
  return input;
}

struct Result {
  double seconds = 0;
  std::size_t bytes = 0;
};
std::map<std::string, Result>& Best() {
  static std::map<std::string, Result> best;
  return best;
}
void keep(const std::string& name, double s, std::size_t bytes) {
  Result& r = Best()[name];
  if (r.seconds == 0 || s < r.seconds) r = {s, bytes};
}

// One timed in-process encode per iteration; `encode` gives the size, 0 on failure.
template <class Encode>
void time_encode(benchmark::State& state, const char* name, Encode&& encode) {
  if (!In().ok) return state.SkipWithError("no input photo (ImageMagick missing?)");
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const std::size_t n = encode();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (n == 0) return state.SkipWithError("the encoder failed");
    keep(name, s, n);
    state.counters["bytes"] = double(n);
  }
}

void time_tool(benchmark::State& state, const char* name, const std::vector<std::string>& argv, const fs::path& out) {
  if (!In().ok) return state.SkipWithError("no input photo (ImageMagick missing?)");
  for (auto _ : state) {
    const double s = pav::bench::run_timed(argv);
    std::error_code ec;
    const auto n = fs::file_size(out, ec);
    if (s < 0 || ec) return state.SkipWithError("the tool failed or is missing");
    keep(name, s, std::size_t(n));
    state.counters["bytes"] = double(n);
  }
}

void BM_PngLevel0(benchmark::State& state) {
  time_encode(state, "png0", [] {
    pav::TMemoryStream out;
    return pav::bench::encode_png(*In().photo.image, 0, out) ? std::size_t(out.GetSize()) : std::size_t(0);
  });
}

void BM_WebP(benchmark::State& state) {
  time_encode(state, "webp", [] {
    std::vector<std::uint8_t> out;
    pav::TPxWebPOptions o;
    o.Quality = 75;
    return pav::PxWebPEncode(*In().photo.image, o, out, nullptr) ? out.size() : 0;
  });
}

void BM_Avif(benchmark::State& state) {
  time_encode(state, "avif", [] {
    std::vector<std::uint8_t> out;
    pav::TPxAVIFOptions o;  // quality 50: quantisers 30..32, speed 6, one thread
    return pav::PxAVIFEncode(*In().photo.image, o, out, nullptr) ? out.size() : 0;
  });
}

void BM_Jxl(benchmark::State& state) {
  time_encode(state, "jxl", [] {
    std::vector<std::uint8_t> out;
    pav::TPxJXLOptions o;  // quality 90, effort 7, one thread
    return pav::PxJXLEncode(*In().photo.image, o, out, nullptr) ? out.size() : 0;
  });
}

void BM_Cwebp(benchmark::State& state) {
  const fs::path out = In().photo.dir / "t.webp";
  time_tool(state, "cwebp", {"cwebp", "-quiet", "-q", "75", In().png.string(), "-o", out.string()}, out);
}
void BM_Avifenc(benchmark::State& state) {
  const fs::path out = In().photo.dir / "t.avif";
  time_tool(state, "avifenc",
            {"avifenc", "--min", "30", "--max", "32", "-s", "6", "-j", "1", In().png.string(), out.string()}, out);
}
void BM_Cjxl(benchmark::State& state) {
  const fs::path out = In().photo.dir / "t.jxl";
  time_tool(state, "cjxl",
            {"cjxl", "--quiet", "-q", "90", "-e", "7", "--num_threads=0", In().png.string(), out.string()}, out);
}

// 16 copies of the camera tests' DNG.
std::vector<fs::path>& Dngs() {
  static std::vector<fs::path> files = [] {
    std::vector<fs::path> f;
    const fs::path dir = pav::bench::tool_dir("encoders_dng");
    const auto bytes = pav::testing::camera::MakeDng(1);
    for (int i = 0; i < kDngs; ++i) {
      f.push_back(dir / ("shot" + std::to_string(i) + ".dng"));
      std::ofstream(f.back(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    return f;
  }();
  return files;
}

// The files shared out over kWorkers threads; `develop` returns false on failure.
template <class Develop>
bool on_workers(Develop&& develop) {
  std::atomic<int> next{0};
  std::atomic<bool> ok{true};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&] {
      for (int i; (i = next++) < kDngs;)
        if (!develop(Dngs()[i])) ok = false;
    });
  for (auto& t : workers) t.join();
  return ok;
}

template <class Develop>
void time_dngs(benchmark::State& state, const char* name, Develop&& develop) {
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (!on_workers(develop)) return state.SkipWithError("a DNG did not develop");
    keep(name, std::chrono::duration<double>(Clock::now() - t0).count(), 0);
  }
  state.counters["files/s"] = benchmark::Counter(double(kDngs) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_DngsInProcess(benchmark::State& state) {
  time_dngs(state, "dng_ours", [](const fs::path& f) {
    pav::TPxRawDevelop o;
    return pav::PxRawDevelopFile(f.string(), o, nullptr) != nullptr;
  });
}

void BM_DngsDcrawEmuUnderALock(benchmark::State& state) {
  static std::mutex lock;
  time_dngs(state, "dng_dcraw_emu", [](const fs::path& f) {
    const std::lock_guard<std::mutex> hold(lock);
    return pav::bench::run({"dcraw_emu", "-W", "-o", "1", "-T", f.string()});
  });
}

BENCHMARK(BM_PngLevel0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WebP)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cwebp)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Avif)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Avifenc)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Jxl)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cjxl)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DngsInProcess)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DngsDcrawEmuUnderALock)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void summary() {
  auto& b = Best();
  auto s = [&](const char* k) { return b.count(k) ? b[k].seconds : 0.0; };
  auto n = [&](const char* k) { return b.count(k) ? double(b[k].bytes) : 0.0; };
  std::printf("\nFastest of 3 (%d x %d):\n", kW, kH);
  const char* rows[][2] = {{"webp", "cwebp"}, {"avif", "avifenc"}, {"jxl", "cjxl"}};
  for (auto& r : rows) {
    if (s(r[0]) == 0 || s(r[1]) == 0 || s("png0") == 0) continue;
    std::printf("  %-5s %8.3f s  %6.2fx PNG level 0  %5.2fx %-8s  %9.0f bytes (tool %9.0f, %.3fx; PNG level 0 %.3fx)\n",
                r[0], s(r[0]), s(r[0]) / s("png0"), s(r[0]) / s(r[1]), r[1], n(r[0]), n(r[1]), n(r[0]) / n(r[1]),
                n(r[0]) / n("png0"));
  }
  if (s("dng_ours") > 0 && s("dng_dcraw_emu") > 0)
    std::printf("  %d DNGs on %d workers: %.1f files/s in-process, %.1f files/s dcraw_emu under one lock (%.2fx)\n",
                kDngs, kWorkers, kDngs / s("dng_ours"), kDngs / s("dng_dcraw_emu"), s("dng_dcraw_emu") / s("dng_ours"));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  summary();
  std::error_code ec;
  if (!Dngs().empty()) fs::remove_all(Dngs().front().parent_path(), ec);
  return 0;
}
