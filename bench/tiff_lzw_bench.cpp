// Our TIFF LZW coder beside libtiff's on the same drawn page: a Letter page of text, a grey ramp
// and a filled circle, drawn by Ghostscript at 150 dpi (anti-aliased, as the engine draws PDF
// pages). Ours codes the page's rows as the TIFF writer hands them over (strips of at most
// 512 KB, with and without the horizontal predictor); libtiff's runs as `tiffcp -c lzw`
// (`lzw:2`: with the predictor) on the page as an uncompressed TIFF, beside `tiffcp -c none`,
// the same program's read and write without coding. Rates are megabytes of pixels per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/tool_runs.h"
#include "imagecore/codecs/tiff/lzw.h"
#include "imagecore/proc/row_pixels.h"

namespace {

namespace fs = std::filesystem;
using pav::bench::run;
using pav::bench::run_timed;

struct Page {
  fs::path dir, tif;
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgb;  // r, g, b rows as the page file stores them
  std::vector<std::uint8_t> bgr;  // the same as a bitmap holds them, which the writer reads
  bool ok = false;

  Page() {
    dir = pav::bench::tool_dir("tiff_lzw");
    {
      std::ofstream ps(dir / "page.ps");
      ps << "%!PS\n/Helvetica findfont 36 scalefont setfont\n"
            "0 1 50 { dup 50 div setgray 12 mul 60 add 600 10 120 rectfill } for\n"
            "0.8 0.2 0.1 setrgbcolor 306 396 120 0 360 arc fill\n"
            "0 setgray 72 700 moveto (Page 1 of 5) show 72 200 moveto (The quick brown fox) show showpage\n";
    }
    const std::vector<std::string> gs = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-r150",
                                         "-dGraphicsAlphaBits=4", "-dTextAlphaBits=4"};
    auto with = [&](std::vector<std::string> extra) {
      std::vector<std::string> a = gs;
      a.insert(a.end(), extra.begin(), extra.end());
      return a;
    };
    tif = dir / "page.tif";
    if (!run(with({"-sDEVICE=tiff24nc", "-sOutputFile=" + tif.string(), (dir / "page.ps").string()})) ||
        !run(with({"-sDEVICE=ppmraw", "-sOutputFile=" + (dir / "page.ppm").string(), (dir / "page.ps").string()})))
      return;
    std::ifstream in(dir / "page.ppm", std::ios::binary);
    // "P6", then width, height and maximum, any of them after "#" comment lines.
    std::string magic;
    int maxval = 0;
    in >> magic;
    auto number = [&] {
      in >> std::ws;
      while (in.peek() == '#') in.ignore(1 << 20, '\n') >> std::ws;
      int v = 0;
      in >> v;
      return v;
    };
    w = number(), h = number(), maxval = number();
    in.get();
    if (magic != "P6" || w < 1 || h < 1 || maxval != 255) return;
    rgb.resize(std::size_t(w) * h * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    ok = bool(in);
    bgr.resize(rgb.size());
    pav::PxCopySwapRB(bgr.data(), rgb.data(), std::int64_t(w) * h);
  }
  ~Page() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const Page& page() {
  static const Page p;
  return p;
}

void set_mb_rate(benchmark::State& state, const Page& p) {
  state.counters["MB/s"] = benchmark::Counter(double(p.rgb.size()) * double(state.iterations()) / 1e6,
                                              benchmark::Counter::kIsRate);
}

// state.range(0): 1 with the predictor.
void BM_OurLzw(benchmark::State& state) {
  const Page& p = page();
  if (!p.ok) return state.SkipWithError("gs could not draw the page");
  const bool predictor = state.range(0) != 0;
  const std::size_t line = std::size_t(p.w) * 3;
  const int rows = std::max(1, p.h / std::max<int>(1, int(std::int64_t(p.h) * std::int64_t(line) / 524288)));
  std::vector<std::uint8_t> row(line), out;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (int y0 = 0; y0 < p.h; y0 += rows) {
      out.clear();
      pav::TIFFLZWEncodeId id;
      for (int y = y0; y < std::min(p.h, y0 + rows); ++y) {
        const std::uint8_t* s = p.bgr.data() + std::size_t(y) * line;
        // The writer's own row step (file order, differences) is timed with the coder.
        if (predictor) pav::PxCopySwapRBDifferences(row.data(), s, p.w);
        else pav::PxCopySwapRB(row.data(), s, p.w);
        pav::TIFFLZWCompress(row, out, id);
      }
      pav::TIFFLZWCompressEnd(out, id);
      bytes += out.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["coded bytes"] = double(bytes);
  set_mb_rate(state, p);
}
BENCHMARK(BM_OurLzw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// state.range(0): 0 no coding, 1 LZW, 2 LZW with the predictor.
void BM_Tiffcp(benchmark::State& state) {
  const Page& p = page();
  if (!p.ok) return state.SkipWithError("gs could not draw the page");
  const char* coding[] = {"none", "lzw", "lzw:2"};
  const std::string out = (p.dir / "copy.tif").string();
  for (auto _ : state) {
    const double t = run_timed({"tiffcp", "-c", coding[state.range(0)], p.tif.string(), out});
    if (t < 0) return state.SkipWithError("tiffcp failed");
    state.SetIterationTime(t);
  }
  std::error_code ec;
  state.counters["coded bytes"] = double(fs::file_size(out, ec));
  set_mb_rate(state, p);
}
BENCHMARK(BM_Tiffcp)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
