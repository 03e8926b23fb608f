// Picture search of image_replace on a flat 4000 x 3000 page with a 200 x 200 needle that is not
// there (a noise patch; a flat patch of another grey; the page's grey but for one pixel off the
// probe points, which every position matches until that pixel), and the text watermark on a
// 3000 x 2000 page, on one row worker and on every core.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/actions/text_watermarks.h"
#include "engine/actions/tool_actions.h"
#include "imagecore/container/startup.h"
#include "imagecore/proc/row_bands.h"

namespace {

std::unique_ptr<pav::TPxBitmap> flat(int w, int h, double v) {
  auto b = std::make_unique<pav::TPxBitmap>(w, h, pav::px24RGB);
  b->Fill(v);
  return b;
}

void BM_FindAbsentPicture(benchmark::State& state) {
  pav::PxInitialize();
  pav::PxSetRowWorkers(static_cast<int>(state.range(0)));
  auto hay = flat(4000, 3000, 128);
  auto needle = flat(200, 200, state.range(1) == 1 ? 90 : 128);
  if (state.range(1) == 2) needle->SetPixels_px24RGB(150, 170, pav::TRGB{1, 2, 3});
  if (state.range(1) == 0) {
    unsigned seed = 7;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) {
        seed = seed * 1103515245u + 12345u;
        needle->SetPixels_px24RGB(x, y, pav::TRGB{std::uint8_t(seed >> 24), std::uint8_t(seed >> 16), 128});
      }
  }
  for (auto _ : state) {
    int x = 0, y = 0;
    benchmark::DoNotOptimize(pav::find_picture(*hay, *needle, x, y));
  }
}
BENCHMARK(BM_FindAbsentPicture)->ArgsProduct({{1, 0}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextWatermark2(benchmark::State& state) {
  pav::PxInitialize();
  pav::PxSetRowWorkers(static_cast<int>(state.range(0)));
  auto page = flat(3000, 2000, 100);
  const pav::TTextStyle style{"DejaVu Sans", -2, 0xFFFFFF};
  for (auto _ : state) pav::edit_text_watermark2(*page, "Pictavo 2026", style, 50, 90, 70, 0, false);
}
BENCHMARK(BM_TextWatermark2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
