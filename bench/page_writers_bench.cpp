// PDF and PostScript pages of an A4 scan at 300 dpi (2480 x 3508): bilevel pages under fax and
// run-length coding, colour pages under LZW and DCT, written into memory, in megapixels per second.
#include <benchmark/benchmark.h>

#include "imagecore/codecs/pdf/pdf_page.h"
#include "imagecore/codecs/postscript/postscript.h"
#include "imagecore/container/startup.h"
#include "imagecore/io/io_params.h"

namespace {

constexpr int kW = 2480, kH = 3508;

// Text-like bilevel content: white paper with short black strokes on every line band.
pav::TPxBitmap& Page(bool bilevel) {
  static pav::TPxBitmap* pages[2] = {};
  pav::TPxBitmap*& p = pages[bilevel ? 1 : 0];
  if (!p) {
    pav::PxInitialize();
    p = new pav::TPxBitmap(kW, kH, bilevel ? pav::px1g : pav::px24RGB);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool ink = (y / 12) % 3 == 0 && (x * 7 + y) % 23 < 4;
        if (bilevel) p->SetPixels_px1g(x, y, !ink);
        else p->SetPixels_px24RGB(x, y, ink ? pav::TRGB{40, 30, 20} : pav::TRGB{uint8_t(x), uint8_t(y), 250});
      }
  }
  return *p;
}

void set_mpix(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(double(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_PdfPage(benchmark::State& state) {
  const bool bilevel = state.range(0) != 0;
  pav::TPxBitmap& b = Page(bilevel);
  pav::TPxIOParams P(nullptr);
  P.PDF_Compression = static_cast<pav::TPxIOPDFCompression>(state.range(1));
  for (auto _ : state) {
    pav::TMemoryStream m;
    pav::TProgressRec pr;
    pav::PDFWriteImageStream(m, b, P, pr);
    benchmark::DoNotOptimize(m.Memory());
  }
  set_mpix(state);
}
BENCHMARK(BM_PdfPage)
    ->Args({1, pav::ioPDF_G4FAX})
    ->Args({1, pav::ioPDF_RLE})
    ->Args({0, pav::ioPDF_LZW})
    ->Args({0, pav::ioPDF_JPEG})
    ->Unit(benchmark::kMillisecond);

void BM_PsPage(benchmark::State& state) {
  const bool bilevel = state.range(0) != 0;
  pav::TPxBitmap& b = Page(bilevel);
  pav::TPxIOParams P(nullptr);
  P.PS_Compression = static_cast<pav::TPxIOPSCompression>(state.range(1));
  for (auto _ : state) {
    pav::TMemoryStream m;
    pav::TProgressRec pr;
    pav::PSWriteImageStream(m, b, P, pr);
    benchmark::DoNotOptimize(m.Memory());
  }
  set_mpix(state);
}
BENCHMARK(BM_PsPage)
    ->Args({1, pav::ioPS_G4FAX})
    ->Args({0, pav::ioPS_RLE})
    ->Args({0, pav::ioPS_JPEG})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
