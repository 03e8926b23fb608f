// QOI decode and encode of one file, whole buffer in memory (as the reference coder's benchmark
// times it): the file named by PAV_QOI_FILE, else a 1200 x 800 photo-like image made here.
// bench/qoi.sh runs it beside qoibench on a 6000 x 4000 photo.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imagecore/codecs/qoi/qoi.h"

namespace {

// Smooth gradients with a little noise: runs, diffs and lumas in photo-like proportions.
std::vector<std::uint8_t> made_image() {
  pav::TQoiImageRec im;
  im.Width = 1200, im.Height = 800;
  im.Pixels.resize(static_cast<std::size_t>(im.Width) * im.Height);
  std::uint32_t seed = 11;
  for (int y = 0; y < im.Height; ++y)
    for (int x = 0; x < im.Width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int n = static_cast<int>(seed >> 29);
      im.Pixels[static_cast<std::size_t>(y) * im.Width + x] = {static_cast<std::uint8_t>((x / 5 + n) & 255),
                                                               static_cast<std::uint8_t>((y / 4 + n) & 255),
                                                               static_cast<std::uint8_t>(((x + y) / 9) & 255), 255};
    }
  return pav::qoi_image_to_bytes(im);
}

const std::vector<std::uint8_t>& source() {
  static const std::vector<std::uint8_t> bytes = [] {
    const char* name = std::getenv("PAV_QOI_FILE");
    if (!name || !*name) return made_image();
    std::ifstream f(name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
  }();
  return bytes;
}

void BM_QoiDecode(benchmark::State& state) {
  const auto& bytes = source();
  pav::TQoiImageRec im;
  std::string why;
  for (auto _ : state) {
    if (!pav::qoi_bytes_to_image(bytes.data(), bytes.size(), im, &why)) state.SkipWithError(why.c_str());
    benchmark::DoNotOptimize(im.Pixels.data());
  }
  state.counters["MP/s"] =
      benchmark::Counter(double(im.Width) * im.Height * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QoiDecode)->Unit(benchmark::kMillisecond);

void BM_QoiEncode(benchmark::State& state) {
  pav::TQoiImageRec im;
  std::string why;
  if (!pav::qoi_bytes_to_image(source().data(), source().size(), im, &why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(pav::qoi_image_to_bytes(im).data());
  state.counters["MP/s"] =
      benchmark::Counter(double(im.Width) * im.Height * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QoiEncode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
