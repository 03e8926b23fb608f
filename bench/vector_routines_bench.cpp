// The engine's vector routines beside the outside tools they stand next to: bitmap_to_gerber
// on a 300-dpi text page (thousands of rings) beside the tracer alone, and the line rewrite of
// a 100 MB SVG beside one sed substitution.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/tool_runs.h"
#include "engine/services/gerber_routines.h"
#include "engine/services/svg_rewrites.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

// A Letter page of small text at 300 dpi as a bilevel BMP, made once.
const fs::path& text_page() {
  static const fs::path page = [] {
    const fs::path p = bench::tool_dir("vector") / "page.bmp";
    std::string text;
    for (int i = 0; i < 60; ++i) text += "The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLM\n";
    bench::run({"convert", "-size", "2550x3300", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "9", "-density",
                "300", "-fill", "black", "-annotate", "+150+150", text, "-type", "bilevel", "BMP3:" + p.string()});
    return p;
  }();
  return page;
}

void BM_BitmapToGerber(benchmark::State& state) {
  const fs::path page = text_page();
  const fs::path out = page.parent_path() / "page.gbr";
  for (auto _ : state) {
    bitmap_to_gerber(page.string(), out.string(), 300);
    if (!fs::exists(out)) state.SkipWithError("no Gerber file (potrace missing?)");
  }
}
BENCHMARK(BM_BitmapToGerber)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PotraceAlone(benchmark::State& state) {
  const fs::path page = text_page();
  const fs::path out = page.parent_path() / "alone.json";
  for (auto _ : state)
    if (!bench::run({"potrace", "-a", "0.1", "--tight", "-b", "geojson", "-o", out.string(), page.string()}))
      state.SkipWithError("potrace failed");
}
BENCHMARK(BM_PotraceAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// About 100 MB of path lines with a style each.
const fs::path& big_svg() {
  static const fs::path svg = [] {
    const fs::path p = bench::tool_dir("vector") / "big.svg";
    std::ofstream f(p, std::ios::binary);
    f << "<?xml version=\"1.0\"?>\r\n<svg xmlns=\"http://www.w3.org/2000/svg\">\r\n";
    const std::string line =
        "<path style=\"fill:none;stroke:#000000;stroke-width:0.75;stroke-miterlimit:10;\" d=\"M 10 10 L 20 20\"/>\r\n";
    for (std::size_t n = 0; n < (std::size_t{100} << 20); n += line.size()) f << line;
    f << "</svg>\r\n";
    return p;
  }();
  return svg;
}

void BM_SetStrokeWidth100MB(benchmark::State& state) {
  const std::string f = big_svg().string();
  for (auto _ : state) svg_set_stroke_width(f, "1");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fs::file_size(f)));
}
BENCHMARK(BM_SetStrokeWidth100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SedSubstitution100MB(benchmark::State& state) {
  const std::string f = big_svg().string();
  for (auto _ : state)
    if (!bench::run({"sed", "-i", "s/stroke-width:[^;]*;/stroke-width:1;/", f})) state.SkipWithError("sed failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fs::file_size(f)));
}
BENCHMARK(BM_SedSubstitution100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace pav

BENCHMARK_MAIN();
