// JPEG decode, JPEG encode at quality 90 and PNG encode of a 6000 x 4000 photo, three ways each:
// our codec glue, the library called directly with the same options on the same bytes, and the
// Debian tool run as a whole program (djpeg, cjpeg, convert). The photo is encoded once by cjpeg
// at quality 90 and kept in memory and on disk.
//
// Every case records its fastest iteration; the glue's overhead over the bare library,
// (ours / library - 1) in %, is a counter of each "Ours" case and is printed in a summary at the
// end. The fastest run is the figure compared, so the load of a shared machine weighs least.
// The twins produce the same bytes (checked once before timing).
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/tool_runs.h"
#include "imagecore/codecs/jpeg.h"
#include "imagecore/codecs/png.h"
#include "imagecore/container/bitmap.h"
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

// Fastest iteration of each case, in seconds.
std::map<std::string, double>& Best() {
  static std::map<std::string, double> best;
  return best;
}

void SetRate(benchmark::State& state) {
  state.counters["MP/s"] =
      benchmark::Counter(static_cast<double>(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// Runs Step (returns seconds, negative on failure) once per iteration as the manual time.
template <class Step>
void Timed(benchmark::State& state, const std::string& key, Step step) {
  if (!In().ok) return state.SkipWithError("no input (ImageMagick or cjpeg missing?)");
  double best = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    const double t = step();
    if (t < 0) return state.SkipWithError((key + " failed").c_str());
    state.SetIterationTime(t);
    best = std::min(best, t);
  }
  Best()[key] = std::min(best, Best().count(key) ? Best()[key] : best);
  SetRate(state);
  state.counters["best_ms"] = best * 1e3;
  // The library twin is registered before ours, so its time is known here.
  const auto lib = Best().find(key.substr(0, key.find('/')) + "/library");
  if (key.ends_with("/ours") && lib != Best().end()) state.counters["glue_%"] = (best / lib->second - 1) * 100;
}

template <class F>
double Seconds(F&& f) {
  const auto t0 = Clock::now();
  if (!f()) return -1;
  return std::chrono::duration<double>(Clock::now() - t0).count();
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
  std::vector<JSAMPROW> rows(cinfo.output_height);
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = out.data() + y * stride;
  while (cinfo.output_scanline < cinfo.output_height)
    jpeg_read_scanlines(&cinfo, rows.data() + cinfo.output_scanline, cinfo.output_height - cinfo.output_scanline);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// Quality 90, 2 x 2 chroma sampling, slow integer DCT, standard tables, 300 dpi in the JFIF header:
// what our writer asks of the library with its default options.
bool LibJpegEncode(pav::TPxBitmap& image, std::unique_ptr<unsigned char, decltype(&std::free)>& buf, unsigned long& size) {
  jpeg_compress_struct cinfo;
  JpegJump err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JumpOut;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // The library takes a block it may grow with realloc; handing the last one back keeps it warm.
  unsigned char* mem = buf.release();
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
  std::vector<JSAMPROW> rows(cinfo.image_height);
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = image.GetScanLine(static_cast<int>(y));
  while (cinfo.next_scanline < cinfo.image_height)
    jpeg_write_scanlines(&cinfo, rows.data() + cinfo.next_scanline, cinfo.image_height - cinfo.next_scanline);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  buf.reset(mem);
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
  bool abort = false;
  pav::TProgressRec progress;
  progress.Aborting = &abort;
  pav::PxJpegDecode(s, out, o, r, nullptr, progress);
  return !abort && r.Rows == kH;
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
  pav::TPxPngWriteOptions o;
  o.Compression = kPngLevel;
  o.Filter = pav::pxpFilterAll;
  bool abort = false;
  pav::TProgressRec progress;
  progress.Aborting = &abort;
  pav::PxPngEncode(out, *In().photo.image, o, progress, nullptr);
  return !abort;
}

bool SameBytes(const std::uint8_t* a, std::size_t na, const std::uint8_t* b, std::size_t nb) {
  return na == nb && std::memcmp(a, b, na) == 0;
}

// ---- JPEG decode ----

void BM_JpegDecode_Library(benchmark::State& state) {
  std::vector<std::uint8_t> out;
  Timed(state, "jpeg decode/library", [&] { return Seconds([&] { return LibJpegDecode(In().jpeg, out); }); });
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
  Timed(state, "jpeg decode/ours", [&] { return Seconds([&] { return OursJpegDecode(bmp); }); });
}
BENCHMARK(BM_JpegDecode_Ours)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

void BM_JpegDecode_Djpeg(benchmark::State& state) {
  Timed(state, "jpeg decode/tool", [&] {
    return pav::bench::run_timed({"djpeg", "-dct", "int", "-outfile", "/dev/null", In().jpg.string()});
  });
}
BENCHMARK(BM_JpegDecode_Djpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// ---- JPEG encode ----

void BM_JpegEncode_Library(benchmark::State& state) {
  std::unique_ptr<unsigned char, decltype(&std::free)> buf(nullptr, &std::free);
  unsigned long size = 0;
  Timed(state, "jpeg encode/library",
        [&] { return Seconds([&] { return LibJpegEncode(*In().photo.image, buf, size); }); });
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_JpegEncode_Library)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

void BM_JpegEncode_Ours(benchmark::State& state) {
  if (!In().ok) return state.SkipWithError("no input");
  pav::TMemoryStream out;
  std::unique_ptr<unsigned char, decltype(&std::free)> buf(nullptr, &std::free);
  unsigned long size = 0;
  if (!OursJpegEncode(out) || !LibJpegEncode(*In().photo.image, buf, size)) return state.SkipWithError("encode failed");
  if (!SameBytes(out.Data().data(), out.Data().size(), buf.get(), size))
    return state.SkipWithError("our JPEG differs from the library's");
  Timed(state, "jpeg encode/ours", [&] { return Seconds([&] { return OursJpegEncode(out); }); });
  state.counters["bytes"] = static_cast<double>(out.GetSize());
}
BENCHMARK(BM_JpegEncode_Ours)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

void BM_JpegEncode_Cjpeg(benchmark::State& state) {
  const fs::path out = In().photo.dir / "cjpeg.jpg";
  Timed(state, "jpeg encode/tool", [&] {
    return pav::bench::run_timed({"cjpeg", "-quality", std::to_string(kQuality), "-dct", "int", "-sample", "2x2",
                                  "-outfile", out.string(), In().photo.ppm.string()});
  });
}
BENCHMARK(BM_JpegEncode_Cjpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// ---- PNG encode ----

void BM_PngEncode_Library(benchmark::State& state) {
  std::vector<std::uint8_t> out;
  Timed(state, "png encode/library", [&] { return Seconds([&] { return LibPngEncode(*In().photo.image, out); }); });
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
  Timed(state, "png encode/ours", [&] { return Seconds([&] { return OursPngEncode(out); }); });
  state.counters["bytes"] = static_cast<double>(out.GetSize());
}
BENCHMARK(BM_PngEncode_Ours)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// ImageMagick's PNG quality 65: zlib level 6, adaptive filtering (all five filters).
void BM_PngEncode_Convert(benchmark::State& state) {
  const fs::path out = In().photo.dir / "convert.png";
  Timed(state, "png encode/tool", [&] {
    return pav::bench::run_timed({"convert", "ppm:" + In().photo.ppm.string(), "-quality", "65", "png:" + out.string()});
  });
}
BENCHMARK(BM_PngEncode_Convert)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void PrintSummary() {
  const auto& best = Best();
  auto ms = [&](const std::string& k) {
    const auto it = best.find(k);
    return it == best.end() ? std::string("-") : std::to_string(static_cast<long>(it->second * 1e3 + 0.5));
  };
  std::printf("\nFastest runs (ms), 6000 x 4000; glue = ours / library - 1 (target: at most 10 %%)\n");
  std::printf("%-12s %9s %9s %9s %8s\n", "case", "ours", "library", "tool", "glue");
  for (const char* c : {"jpeg decode", "jpeg encode", "png encode"}) {
    const std::string k = c;
    const auto o = best.find(k + "/ours"), l = best.find(k + "/library");
    char glue[32] = "-";
    if (o != best.end() && l != best.end()) std::snprintf(glue, sizeof glue, "%+.1f %%", (o->second / l->second - 1) * 100);
    std::printf("%-12s %9s %9s %9s %8s\n", c, ms(k + "/ours").c_str(), ms(k + "/library").c_str(),
                ms(k + "/tool").c_str(), glue);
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
