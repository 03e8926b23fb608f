// JPEG lossless decoding (the DICOM frames of CT and colour images), in megapixels per second:
// a 2048 x 2048 12-bit grey frame in 16-bit samples and a 1024 x 1024 8-bit RGB frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "imagecore/codecs/jpeg/jpeg_lossless.h"
#include "imagecore/codecs/tests/lossless_jpeg_writer.h"

namespace {

// A smooth body with noise of a few grey levels, like a CT slice.
std::vector<std::uint16_t> slice(int W, int H, int C, int P) {
  std::vector<std::uint16_t> v(std::size_t(W) * H * C);
  std::uint32_t seed = 7;
  const double max = (1 << P) - 1;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < C; ++c) {
        seed = seed * 1664525u + 1013904223u;
        const double r = std::hypot(x - W / 2.0, y - H / 2.0) / (W / 2.0);
        const double s = (r < 1 ? 0.3 + 0.5 * (1 - r * r) : 0.02) * max + double(seed >> 27) - 16 + c * 9;
        v[(std::size_t(y) * W + x) * C + c] = std::uint16_t(std::clamp(s, 0.0, max));
      }
  return v;
}

void run(benchmark::State& state, int W, int H, int C, int P, int predictor) {
  pav::testing::TLosslessOptions o;
  o.Precision = P, o.Predictor = predictor;
  const auto jpg = pav::testing::TLosslessJpegWriter::Encode(slice(W, H, C, P), W, H, C, o);
  std::vector<std::uint8_t> out(std::size_t(W) * H * C * (P > 8 ? 2 : 1));
  const std::size_t rowBytes = out.size() / std::size_t(H);
  pav::TPxLosslessJpegTarget t;
  t.Row = [&](int y) { return out.data() + rowBytes * std::size_t(y); };
  for (auto _ : state) {
    pav::TPxLosslessJpegInfo info;
    std::string err;
    if (!pav::PxLosslessJpegDecode(jpg.data(), jpg.size(), t, info, err)) state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["MP/s"] = benchmark::Counter(double(W) * H * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_LosslessGrey12(benchmark::State& state) { run(state, 2048, 2048, 1, 12, int(state.range(0))); }
BENCHMARK(BM_LosslessGrey12)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_LosslessRGB8(benchmark::State& state) { run(state, 1024, 1024, 3, 8, 1); }
BENCHMARK(BM_LosslessRGB8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
