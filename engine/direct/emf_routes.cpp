#include "engine/direct/emf_routes.h"

#include <cairo-pdf.h>
#include <librsvg/rsvg.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "engine/direct/pav_direct.h"
#include "engine/direct/pdf_routes.h"
#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "engine/services/tool_runner.h"
#include "imagecore/codecs/metafile/metafile.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/format_ids.h"
#include "imagecore/io/image_io.h"
#include "imagecore/proc/image_proc.h"

namespace pav {

namespace {

namespace fs = std::filesystem;

// Larger metafiles are refused before they are read into memory.
constexpr std::uintmax_t kMaxMetafileBytes = 256u << 20;

bool read_bytes(const std::string& path, std::vector<std::uint8_t>& data, std::string& why) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return why = "the metafile cannot be read", false;
  if (size > kMaxMetafileBytes) return why = "the metafile is larger than 256 MB", false;
  data.resize(size);
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(data.data()), std::streamsize(size))) return why = "the metafile cannot be read", false;
  return true;
}

// The metafile's bytes and its own size; false with the reason for a file that is no metafile
// or one whose frame has no size (nothing can be scaled from it).
bool read_metafile(const std::string& path, std::vector<std::uint8_t>& data, TPxMetafileSize& own, std::string& why) {
  if (!read_bytes(path, data, why)) return false;
  if (!PxMetafileSize(data, own) || own.Width <= 0 || own.Height <= 0) return why = "the file is no metafile of any size", false;
  return true;
}

// The finished part file moved into place.
TResult deliver(const std::string& part, const std::string& output) {
  std::error_code ec;
  fs::rename(part, output, ec);
  if (!ec || copy_file_over(part, output)) return {};
  return TResult::fail("the PDF could not be moved into place");
}

}  // namespace

TResult convert_emf2pdf(TPavDirect& d, const std::string& source, const std::string& output) {
  remove_quiet(output);
  std::vector<std::uint8_t> data;
  TPxMetafileSize own;
  std::string why;
  if (!read_metafile(source, data, own, why)) return TResult::fail(std::move(why));
  // libwmf's SVG gives every fill half opacity and a named colour near the real one; Inkscape
  // reads WMF itself and keeps the colours.
  if (!own.Enhanced) {
    if (inkscape_page_pdf(source, output).ok()) return {};
    return TResult::fail("Inkscape could not convert the WMF");
  }
  std::string svg;
  if (!PxMetafileToSvg(data, svg, own, why)) return TResult::fail(std::move(why));
  GError* gerr = nullptr;
  std::unique_ptr<RsvgHandle, void (*)(gpointer)> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &gerr), g_object_unref);
  if (!handle) {
    TResult r = TResult::fail(gerr ? gerr->message : "the drawing could not be read");
    if (gerr) g_error_free(gerr);
    return r;
  }
  // The page is the metafile's own size: 96 pixels to the inch, 72 points.
  const double w = own.Width * 72.0 / 96.0, h = own.Height * 72.0 / 96.0;
  const ScopedFile part(output + ".part");
  {
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
        cairo_pdf_surface_create(part.path().c_str(), w, h), cairo_surface_destroy);
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(cairo_create(surface.get()), cairo_destroy);
    // Drawn in the metafile's own pixels, so an SVG without a view box fills the page as well.
    cairo_scale(cr.get(), 72.0 / 96.0, 72.0 / 96.0);
    const RsvgRectangle page{0, 0, double(own.Width), double(own.Height)};
    const bool drawn = rsvg_handle_render_document(handle.get(), cr.get(), &page, &gerr);
    if (gerr) g_error_free(gerr);
    cr.reset();
    cairo_surface_finish(surface.get());
    if (!drawn || cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
      return TResult::fail("the metafile could not be drawn as PDF");
    }
  }
  return deliver(part, output);
}

TResult emf_raster_pdf(TPavDirect& d, const std::string& source, const std::string& output) {
  remove_quiet(output);
  std::vector<std::uint8_t> data;
  TPxMetafileSize own;
  std::string why;
  if (!read_metafile(source, data, own, why)) return TResult::fail(std::move(why));
  // Drawn at five times its size, so the tracer follows the edges closely; the resolution grows
  // with it and the page keeps the metafile's own size.
  constexpr int kScale = 5, kMaxSide = 30000;
  if (own.Width > kMaxSide / kScale || own.Height > kMaxSide / kScale) {
    return TResult::fail("the metafile is too large to be traced");
  }
  const ScopedFolder work(make_temp_name());
  const std::string bmp_file = work / "page.bmp";
  {
    TPxBitmap bmp;
    if (!PxRasterizeMetafile(data, own.Width * kScale, own.Height * kScale, clWhite, false, bmp, why))
      return TResult::fail(std::move(why));
    {
      TImageProc proc(&bmp);
      proc.ConvertToBWThreshold(-1);
    }
    if (bmp.GetPixelFormat() != px1g) bmp.SetPixelFormat(px1g);
    TImageIO io(&bmp);
    io.Params().BitsPerSample = 1;
    io.Params().SamplesPerPixel = 1;
    io.Params().SetDpi(96 * kScale);
    io.SaveToFile(bmp_file, iofBMP);
    if (io.Aborting() || !exists_file(bmp_file)) return TResult::fail("the metafile could not be drawn for the tracer");
  }
  // potrace writes the traced outlines as a PDF page of the picture's size at its resolution.
  const ScopedFile part(output + ".part");
  const int rc = run_and_wait(ToolCommand(
      "tovec1.exe", {"-b", "pdf", "-r", std::to_string(96 * kScale), "-o", part.path(), "--", bmp_file}));
  if (rc != 0 || !exists_file(part) || fs::file_size(part.path()) == 0) {
    return TResult::fail(rc == kRunNotStarted ? "the outline tracer (potrace) is not installed"
                                        : "the outline tracer could not trace the metafile");
  }
  return deliver(part, output);
}

}  // namespace pav
