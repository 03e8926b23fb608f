#include "engine/readers/image_extractors.h"

#include "engine/readers/pav_read.h"
#include "engine/readers/reader_output.h"
#include "engine/services/failure_reason.h"
#include "engine/services/file_utils.h"
#include "engine/services/mapped_file.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/container/layers.h"
#include "imagecore/io/format_ids.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"
#include "imagecore/proc/image_proc.h"

namespace pav {

namespace {

constexpr std::string_view kJfif("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);

// The stream from `at` to the end of the file decoded as `format` into the one page of o_file;
// false with the reason when it does not load.
bool take_stream(TPavRead& r, const TMappedFile& f, std::size_t at, int format) {
  TPageSink sink(r);
  return load_page(
      r, sink, [&](TImageIO& io) { io.LoadFromBuffer(f.data() + at, std::int64_t(f.size() - at), format); },
      "the embedded picture could not be read");
}

// The n-th (0-based) JFIF stream of the file, running to its end.
TResult jfif_stream(TPavRead& r, int n) {
  const TMappedFile f(r.s_file);
  if (!f.ok()) {
    return TResult::fail(f.error());
  }
  std::size_t at = f.find(kJfif);
  for (int i = 0; i < n && at != std::string_view::npos; ++i) at = f.find(kJfif, at + 1);
  if (at == std::string_view::npos) {
    return TResult::fail(n == 0 ? "the file holds no JFIF picture" : "the file holds no second JFIF picture");
  }
  take_stream(r, f, at, iofJPEG);
  return intermediate_result(r, "the embedded picture could not be read");
}

TResult psp_read(TPavRead& r, int) { return jfif_stream(r, 1); }
TResult mix_read(TPavRead& r, int) { return jfif_stream(r, 0); }

// The first "BM" from which a bitmap loads.
TResult psf_read(TPavRead& r, int) {
  const TMappedFile f(r.s_file);
  if (!f.ok()) {
    return TResult::fail(f.error());
  }
  for (std::size_t at = f.find("BM"); at != std::string_view::npos; at = f.find("BM", at + 1))
    if (take_stream(r, f, at, iofBMP)) return {};
  return TResult::fail("the file holds no bitmap that loads");
}

// The largest page with more than 10 colours (a flat label has fewer); page 0 when none has.
TResult vsi_read(TPavRead& r, int) {
  try {
    TImageIO probe;
    probe.ParamsFromFileFormat(r.s_file, iofTIFF);
    const int pages = probe.Params().TIFF_ImageCount();
    if (pages < 1) {
      return TResult::fail("the slide holds no page");
    }
    int chosen = -1;
    std::int64_t best = -1;
    for (int i = 0; i < pages; ++i) {
      // The header first: a page that cannot beat the chosen one is not decoded.
      TImageIO head;
      head.Params().SetImageIndex(i);
      head.ParamsFromFileFormat(r.s_file, iofTIFF);
      const std::int64_t area = std::int64_t(head.Params().Width) * head.Params().Height;
      if (area <= best) continue;
      TPxBitmap page;
      TImageIO io(&page);
      io.Params().SetImageIndex(i);
      io.LoadFromFile(r.s_file, iofTIFF);
      if (io.Aborting() || page.IsEmpty()) continue;
      TImageProc proc(&page);
      if (proc.CalcImageNumColors() <= 10) continue;
      chosen = i;
      best = area;
    }
    TPageSink sink(r);
    load_page(
        r, sink,
        [&](TImageIO& io) {
          io.Params().SetImageIndex(chosen < 0 ? 0 : chosen);
          io.LoadFromFile(r.s_file, iofTIFF);
        },
        "the slide's page could not be read");
  } catch (...) {
    r.error_text = current_failure_reason();
  }
  return intermediate_result(r, "the slide's page could not be read");
}

// Every layer as a page, the bottom one first.
TResult psd_read(TPavRead& r, int) {
  try {
    TPxLayerList layers;
    TImageIO io(layers.Layers(0).Bitmap());
    io.SetAttachedLayers(&layers);
    io.Params().PSD_LoadLayers = true;
    io.LoadFromFile(r.s_file, iofPSD);
    if (io.Aborting()) {
      return TResult::fail(io.ErrorText().empty() ? "the layers could not be read" : io.ErrorText());
    }
    TPageSink sink(r);
    for (int i = 0; i < layers.LayersCount(); ++i) {
      TPxBitmap* layer = layers.Layers(i).Bitmap();
      if (!layer || layer->IsEmpty()) continue;
      auto page = std::make_unique<TPxBitmap>();
      page->Assign(layer);
      if (!sink.add(std::move(page), nullptr)) break;
    }
  } catch (...) {
    r.error_text = current_failure_reason();
  }
  return intermediate_result(r, "the file holds no layer");
}

}  // namespace

void add_image_extractors(TReaderSet& set) {
  set.emplace("psp_read", psp_read);
  set.emplace("mix_read", mix_read);
  set.emplace("psf_read", psf_read);
  set.emplace("vsi_read", vsi_read);
  set.emplace("psd_read", psd_read);
}

}  // namespace pav
