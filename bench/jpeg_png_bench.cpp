// JPEG decode, JPEG encode at quality 90 and PNG encode of a 6000 x 4000 photo, three ways each:
// our codec glue, the library called directly with the same options on the same bytes, and the
// Debian tool run as a whole program (djpeg, cjpeg, convert). The photo is encoded once by cjpeg
// at quality 90 and kept in memory and on disk.
//
// Each case reports wall time; the fastest iteration of each is printed in a summary at the end.
// The glue's overhead, (ours / library - 1) in %, comes from the "Ours" cases, which run ours and
// the library alternately and compare the fastest thread CPU time of each: both are single
// threaded, and pairing them keeps the load of a shared machine from favouring either side.
// The twins produce the same bytes (checked once before timing).
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/tool_runs.h"
#include "imagecore/codecs/jpeg/jpeg.h"
#include "imagecore/codecs/png/png.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/io_params.h"
#include "imagecore/container/stream.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kW = 6000, kH = 4000;
constexpr int kQuality = 90;
constexpr int kDpi = 300;        // the density our JPEG writer stores; the direct twin stores the same
constexpr int kPngLevel = 6;     // our PNG writer's default zlib level; all five filters

// The photo as PPM and px24RGB (rows b, g, r), and as cjpeg's quality-90 JPEG.
struct Input {
  pav::bench::PhotoInput photo{"jpegpng", kW, kH};
  fs::path jpg;
  std::vector<std::uint8_t> jpeg;
  bool ok = false;
  Input() {
    if (!photo.ok) return;
    jpg = photo.dir / "photo.jpg";
    if (!pav::bench::run({"cjpeg", "-quality", std::to_string(kQuality), "-outfile", jpg.string(), photo.ppm.string()}))
      return;
    std::ifstream f(jpg, std::ios::binary);
    jpeg.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    ok = !jpeg.empty();
  }
};

Input& In() {
  static Input input;
  return input;
}

// Fastest iteration of each case (wall seconds), and the fastest CPU seconds of ours and of the
// library in the paired runs of each case.
std::map<std::string, double>& Best() {
  static std::map<std::string, double> best;
  return best;
}
struct Pair {
  double ours = 0, library = 0;
};
std::map<std::string, Pair>& Pairs() {
  static std::map<std::string, Pair> pairs;
  return pairs;
}

void SetRate(benchmark::State& state) { pav::bench::set_mp_rate(state, kW, kH); }

double ThreadCpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Took {
  double wall = -1, cpu = -1;  // negative: the step failed
};

template <class F>
Took Measure(F&& f) {
  const double c0 = ThreadCpu();
  const auto t0 = Clock::now();
  if (!f()) return {};
  return {std::chrono::duration<double>(Clock::now() - t0).count(), ThreadCpu() - c0};
}

Took Tool(const std::vector<std::string>& argv) {
  const double t = pav::bench::run_timed(argv);
  return {t, t};
}

void Record(benchmark::State& state, const std::string& key, double best) {
  Best()[key] = best;
  SetRate(state);
  state.counters["best_ms"] = best * 1e3;
}

// Runs Step once per iteration as the manual time.
template <class Step>
void Timed(benchmark::State& state, const std::string& key, Step step) {
  if (!In().ok) return state.SkipWithError("no input (ImageMagick or cjpeg missing?)");
  double best = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    const Took t = step();
    if (t.wall < 0) return state.SkipWithError((key + " failed").c_str());
    state.SetIterationTime(t.wall);
    best = std::min(best, t.wall);
  }
  Record(state, key, best);
}

// Our glue as the manual time, with a run of the library beside each iteration (in turn before
// and after ours) for the paired overhead figure.
template <class Ours, class Lib>
void TimedPair(benchmark::State& state, const std::string& name, Ours ours, Lib lib) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  double best = kInf;
  Pair cpu{kInf, kInf};
  bool libFirst = false;
  for (auto _ : state) {
    Took l;
    if (libFirst) l = lib();
    const Took t = ours();
    if (!libFirst) l = lib();
    libFirst = !libFirst;
    if (t.wall < 0 || l.wall < 0) return state.SkipWithError((name + " failed").c_str());
    state.SetIterationTime(t.wall);
    best = std::min(best, t.wall);
    cpu.ours = std::min(cpu.ours, t.cpu);
    cpu.library = std::min(cpu.library, l.cpu);
  }
  Record(state, name + "/ours", best);
  Pairs()[name] = cpu;
  state.counters["glue_%"] = (cpu.ours / cpu.library - 1) * 100;
}

// ---- the bare libraries ----

struct JpegJump {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
void JumpOut(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegJump*>(c->err)->jump, 1); }

// The whole JPEG into Out (b, g, r rows), slow integer DCT: what our reader asks of the library.
bool LibJpegDecode(const std::vector<std::uint8_t>& jpeg, std::vector<std::uint8_t>& out) {
  jpeg_decompress_struct cinfo;
  JpegJump err;
  std::vector<JSAMPROW> rows;  // before setjmp: the jump leaves no destructor behind
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JumpOut;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGR;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  const std::size_t stride = std::size_t(cinfo.output_width) * 3;
  out.resize(stride * cinfo.output_height);
  rows.resize(cinfo.output_height);
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = out.data() + y * stride;
  while (cinfo.output_scanline < cinfo.output_height)
    jpeg_read_scanlines(&cinfo, rows.data() + cinfo.output_scanline, cinfo.output_height - cinfo.output_scanline);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// The memory destination's block: allocated once, large enough for any output of the photo, so
// the library never grows it (a grown block replaces it).
struct MemBlock {
  unsigned char* data = nullptr;
  unsigned long capacity = 0, size = 0;
  MemBlock() {
    capacity = static_cast<unsigned long>(kW) * kH * 3 + 65536;
    data = static_cast<unsigned char*>(std::malloc(capacity));
  }
  ~MemBlock() { std::free(data); }
  MemBlock(const MemBlock&) = delete;
  MemBlock& operator=(const MemBlock&) = delete;
};

// Quality 90, 2 x 2 chroma sampling, slow integer DCT, standard tables, 300 dpi in the JFIF header:
// what our writer asks of the library with its default options.
bool LibJpegEncode(pav::TPxBitmap& image, MemBlock& block) {
  if (!block.data) return false;
  jpeg_compress_struct cinfo;
  JpegJump err;
  std::vector<JSAMPROW> rows(static_cast<std::size_t>(image.GetHeight()));
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = image.GetScanLine(static_cast<int>(y));
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JumpOut;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  unsigned char* mem = block.data;
  unsigned long size = block.capacity;
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = static_cast<JDIMENSION>(image.GetWidth());
  cinfo.image_height = static_cast<JDIMENSION>(image.GetHeight());
  cinfo.in_color_space = JCS_EXT_BGR;
  cinfo.input_components = 3;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, JCS_YCbCr);
  cinfo.density_unit = 1;
  cinfo.X_density = cinfo.Y_density = kDpi;
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.optimize_coding = FALSE;
  jpeg_set_quality(&cinfo, kQuality, TRUE);
  cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 2;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height)
    jpeg_write_scanlines(&cinfo, rows.data() + cinfo.next_scanline, cinfo.image_height - cinfo.next_scanline);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  if (mem != block.data) {
    std::free(block.data);
    block.data = mem;
    block.capacity = size;
  }
  block.size = size;
  return true;
}

void PngAppend(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void PngNoFlush(png_structp) {}
void PngJump(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// 8-bit RGB from b, g, r rows, level 6, all filters, white bKGD: our writer's default options.
bool LibPngEncode(pav::TPxBitmap& image, std::vector<std::uint8_t>& out) {
  out.clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngJump, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.GetHeight()));
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = image.GetScanLine(static_cast<int>(y));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, PngAppend, PngNoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.GetWidth()), static_cast<png_uint_32>(image.GetHeight()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_color_16 bk{};
  bk.red = bk.green = bk.blue = 255;
  png_set_bKGD(png, info, &bk);
  png_set_compression_level(png, kPngLevel);
  png_write_info(png, info);
  png_set_bgr(png);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// ---- our glue ----

bool OursJpegDecode(pav::TPxBitmap& out) {
  pav::TPxMemStream s(In().jpeg.data(), static_cast<std::int64_t>(In().jpeg.size()));
  pav::TPxJpegReadOptions o;
  o.DCTMethod = pav::pxjISLOW;
  pav::TPxJpegReadResult r;
  static pav::TPxIOParams unused;
  pav::TPxPartRead part(s, &out, unused);
  pav::PxJpegDecode(part.Ctx, o, r, nullptr);
  return !part.Failed() && r.Rows == kH;
}

bool OursJpegEncode(pav::TMemoryStream& out) {
  out.SetSize(0);
  pav::TPxJpegWriteOptions o;
  o.Quality = kQuality;
  o.Subsampling = pav::pxjSubHigh;
  o.DCTMethod = pav::pxjISLOW;
  o.DpiX = o.DpiY = kDpi;
  bool abort = false;
  pav::TProgressRec progress;
  progress.Aborting = &abort;
  pav::PxJpegEncode(out, *In().photo.image, o, nullptr, progress);
  return !abort;
}

bool OursPngEncode(pav::TMemoryStream& out) {
  out.SetSize(0);
  return pav::bench::encode_png(*In().photo.image, kPngLevel, out);
}

bool SameBytes(const std::uint8_t* a, std::size_t na, const std::uint8_t* b, std::size_t nb) {
  return na == nb && std::memcmp(a, b, na) == 0;
}

// ---- JPEG decode ----

void BM_JpegDecode_Library(benchmark::State& state) {
  std::vector<std::uint8_t> out;
  Timed(state, "jpeg decode/library", [&] { return Measure([&] { return LibJpegDecode(In().jpeg, out); }); });
}
BENCHMARK(BM_JpegDecode_Library)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

void BM_JpegDecode_Ours(benchmark::State& state) {
  if (!In().ok) return state.SkipWithError("no input");
  pav::TPxBitmap bmp;
  std::vector<std::uint8_t> lib;
  if (!OursJpegDecode(bmp) || !LibJpegDecode(In().jpeg, lib)) return state.SkipWithError("decode failed");
  for (int y = 0; y < kH; ++y)
    if (!SameBytes(bmp.GetScanLine(y), kW * 3, lib.data() + std::size_t(y) * kW * 3, kW * 3))
      return state.SkipWithError("our rows differ from the library's");
  TimedPair(
      state, "jpeg decode", [&] { return Measure([&] { return OursJpegDecode(bmp); }); },
      [&] { return Measure([&] { return LibJpegDecode(In().jpeg, lib); }); });
}
BENCHMARK(BM_JpegDecode_Ours)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

void BM_JpegDecode_Djpeg(benchmark::State& state) {
  Timed(state, "jpeg decode/tool", [&] {
    return Tool({"djpeg", "-dct", "int", "-outfile", "/dev/null", In().jpg.string()});
  });
}
BENCHMARK(BM_JpegDecode_Djpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// ---- JPEG encode ----

void BM_JpegEncode_Library(benchmark::State& state) {
  MemBlock block;
  Timed(state, "jpeg encode/library", [&] { return Measure([&] { return LibJpegEncode(*In().photo.image, block); }); });
  state.counters["bytes"] = static_cast<double>(block.size);
}
BENCHMARK(BM_JpegEncode_Library)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

void BM_JpegEncode_Ours(benchmark::State& state) {
  if (!In().ok) return state.SkipWithError("no input");
  pav::TMemoryStream out;
  MemBlock block;
  if (!OursJpegEncode(out) || !LibJpegEncode(*In().photo.image, block)) return state.SkipWithError("encode failed");
  if (!SameBytes(out.Data().data(), out.Data().size(), block.data, block.size))
    return state.SkipWithError("our JPEG differs from the library's");
  TimedPair(
      state, "jpeg encode", [&] { return Measure([&] { return OursJpegEncode(out); }); },
      [&] { return Measure([&] { return LibJpegEncode(*In().photo.image, block); }); });
  state.counters["bytes"] = static_cast<double>(out.GetSize());
}
BENCHMARK(BM_JpegEncode_Ours)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

void BM_JpegEncode_Cjpeg(benchmark::State& state) {
  const fs::path out = In().photo.dir / "cjpeg.jpg";
  Timed(state, "jpeg encode/tool", [&] {
    return Tool({"cjpeg", "-quality", std::to_string(kQuality), "-dct", "int", "-sample", "2x2",
                                  "-outfile", out.string(), In().photo.ppm.string()});
  });
}
BENCHMARK(BM_JpegEncode_Cjpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// ---- PNG encode ----

void BM_PngEncode_Library(benchmark::State& state) {
  std::vector<std::uint8_t> out;
  Timed(state, "png encode/library", [&] { return Measure([&] { return LibPngEncode(*In().photo.image, out); }); });
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_PngEncode_Library)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_PngEncode_Ours(benchmark::State& state) {
  if (!In().ok) return state.SkipWithError("no input");
  pav::TMemoryStream out;
  std::vector<std::uint8_t> lib;
  if (!OursPngEncode(out) || !LibPngEncode(*In().photo.image, lib)) return state.SkipWithError("encode failed");
  if (!SameBytes(out.Data().data(), out.Data().size(), lib.data(), lib.size()))
    return state.SkipWithError("our PNG differs from the library's");
  TimedPair(
      state, "png encode", [&] { return Measure([&] { return OursPngEncode(out); }); },
      [&] { return Measure([&] { return LibPngEncode(*In().photo.image, lib); }); });
  state.counters["bytes"] = static_cast<double>(out.GetSize());
}
BENCHMARK(BM_PngEncode_Ours)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

// ImageMagick's PNG quality 65: zlib level 6, adaptive filtering (all five filters).
void BM_PngEncode_Convert(benchmark::State& state) {
  const fs::path out = In().photo.dir / "convert.png";
  Timed(state, "png encode/tool", [&] {
    return Tool({"convert", "ppm:" + In().photo.ppm.string(), "-quality", "65", "png:" + out.string()});
  });
}
BENCHMARK(BM_PngEncode_Convert)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void PrintSummary() {
  auto ms = [](const std::string& k) {
    const auto it = Best().find(k);
    return it == Best().end() ? std::string("-") : std::to_string(static_cast<long>(it->second * 1e3 + 0.5));
  };
  std::printf("\n6000 x 4000 photo. Wall: fastest run (ms). Paired CPU: fastest CPU time (ms) of ours and the\n"
              "library run alternately; glue = ours / library - 1 (target: at most 10 %%)\n");
  std::printf("%-12s %8s %8s %8s | %8s %8s %8s\n", "case", "ours", "library", "tool", "ours", "library", "glue");
  for (const char* c : {"jpeg decode", "jpeg encode", "png encode"}) {
    const std::string k = c;
    const auto p = Pairs().find(k);
    if (p == Pairs().end()) {
      std::printf("%-12s %8s %8s %8s | %8s %8s %8s\n", c, ms(k + "/ours").c_str(), ms(k + "/library").c_str(),
                  ms(k + "/tool").c_str(), "-", "-", "-");
      continue;
    }
    std::printf("%-12s %8s %8s %8s | %8.1f %8.1f %+6.1f %%\n", c, ms(k + "/ours").c_str(), ms(k + "/library").c_str(),
                ms(k + "/tool").c_str(), p->second.ours * 1e3, p->second.library * 1e3,
                (p->second.ours / p->second.library - 1) * 100);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  PrintSummary();
  benchmark::Shutdown();
  return 0;
}
