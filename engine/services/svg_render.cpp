#include "engine/services/svg_render.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/services/file_utils.h"
#include "engine/services/engine_work.h"
#include "engine/services/temp_names.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

// Larger drawings go to the renderer program, which the job can stop and time-limit.
constexpr std::uintmax_t kMaxInProcessSvgBytes = 8u << 20;

// The largest raster drawn from an SVG.
constexpr double kMaxSide = 32767, kMaxPixels = double(1 << 28);
// Memory the drawing's process may take: a page at the largest size is about 1 GiB.
constexpr rlim_t kMaxChildBytes = rlim_t(6) << 30;

void limit_child_memory() {
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizers reserve their shadow memory up front; a cap on the address space breaks them.
  rlimit lim{kMaxChildBytes, kMaxChildBytes};
  setrlimit(RLIMIT_AS, &lim);
#endif
}

// The drawing read as a stream with no base file: librsvg resolves no reference then, so an
// XInclude of a text beside it, a sibling picture or a file named anywhere on the disk draws
// nothing; only what the drawing holds itself (data: pictures among it) is drawn.
RsvgHandle* open_drawing(const std::string& svg, GError** gerr) {
  GFile* file = g_file_new_for_path(svg.c_str());
  GFileInputStream* in = g_file_read(file, nullptr, gerr);
  g_object_unref(file);
  if (!in) return nullptr;
  RsvgHandle* h = rsvg_handle_new_from_stream_sync(G_INPUT_STREAM(in), nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, gerr);
  g_object_unref(in);
  return h;
}

std::string draw(const std::string& svg, const std::string& png, double dpi, double zoom, bool on_white) {
  limit_child_memory();
  std::string err;
  GError* gerr = nullptr;
  RsvgHandle* h = open_drawing(svg, &gerr);
  if (!h) {
    err = gerr && gerr->message ? std::string("the drawing cannot be read: ") + gerr->message
                                : "the drawing cannot be read";
    if (gerr) g_error_free(gerr);
    return err.substr(0, 300);
  }
  rsvg_handle_set_dpi(h, dpi);
  gdouble w = 0, hh = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &hh)) {
    RsvgRectangle ink{}, logical{};
    if (rsvg_handle_get_geometry_for_element(h, nullptr, &ink, &logical, nullptr)) w = logical.width, hh = logical.height;
  }
  const double zw = std::ceil(w * zoom - 1e-6), zh = std::ceil(hh * zoom - 1e-6);
  if (!(zw >= 1 && zh >= 1) || zw > kMaxSide || zh > kMaxSide || zw * zh > kMaxPixels) {
    err = "the drawing's size (" + std::to_string(std::llround(std::min(w * zoom, 1e12))) + " x " +
          std::to_string(std::llround(std::min(hh * zoom, 1e12))) + " pixels) cannot be drawn";
  } else {
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(zw), int(zh));
    cairo_t* cr = cairo_create(surf);
    if (on_white) {
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
    }
    const RsvgRectangle vp{0, 0, w * zoom, hh * zoom};
    if (!rsvg_handle_render_document(h, cr, &vp, &gerr)) err = "the drawing cannot be drawn";
    cairo_destroy(cr);
    if (err.empty() && cairo_surface_write_to_png(surf, png.c_str()) != CAIRO_STATUS_SUCCESS)
      err = "the PNG cannot be written";
    cairo_surface_destroy(surf);
  }
  g_object_unref(h);
  if (gerr) g_error_free(gerr);
  return err;
}

struct HandleFree {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

bool draw_pdf(const std::string& svg, const std::string& pdf) {
  GError* gerr = nullptr;
  std::unique_ptr<RsvgHandle, HandleFree> h(open_drawing(svg, &gerr));
  std::unique_ptr<GError, ErrorFree> read_error(gerr);
  if (!h) return false;
  // At 72 dpi a pixel is a point: the page is the drawing's size in points.
  rsvg_handle_set_dpi(h.get(), 72);
  double w = 0, hh = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(h.get(), &w, &hh) || !std::isfinite(w) || !std::isfinite(hh) ||
      !(w > 0) || !(hh > 0))
    return false;
  std::unique_ptr<cairo_surface_t, SurfaceFree> surf(cairo_pdf_surface_create(pdf.c_str(), w, hh));
  if (cairo_surface_status(surf.get()) != CAIRO_STATUS_SUCCESS) return false;
  bool drawn = false;
  {
    std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surf.get()));
    const RsvgRectangle vp{0, 0, w, hh};
    gerr = nullptr;
    drawn = rsvg_handle_render_document(h.get(), cr.get(), &vp, &gerr);
    std::unique_ptr<GError, ErrorFree> draw_error(gerr);
    drawn = drawn && cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS;
  }
  cairo_surface_finish(surf.get());
  return drawn && cairo_surface_status(surf.get()) == CAIRO_STATUS_SUCCESS;
}

// A number as text that reads back as the same double.
std::string exact(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

bool read_number(const std::string& text, double& v) {
  char* end = nullptr;
  v = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == 0 && v > 0;
}

}  // namespace

bool svg_to_pdf_in_process(const std::string& svg, const std::string& pdf) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(svg, ec);
  if (ec || size == 0 || size > kMaxInProcessSvgBytes) return false;
  if (draw_pdf(svg, pdf) && get_file_size(pdf) > 0) return true;
  remove_quiet(pdf);
  return false;
}

int svg_render_child(const std::vector<std::string>& args) {
  double dpi = 0, zoom = 0;
  if (args.size() != 5 || !read_number(args[2], dpi) || !read_number(args[3], zoom))
    return reply_engine_work("the converter was called with unknown arguments");
  return reply_engine_work(draw(args[0], args[1], dpi, zoom, args[4] == "1"));
}

std::string render_svg_to_png(const std::string& svg, const std::string& png, double dpi, double zoom,
                              unsigned time_limit_seconds, bool on_white) {
  remove_quiet(png);
  if (!(dpi > 0) || !(zoom > 0)) return "the drawing's zoom is not above 0";
  const std::string work = make_temp_name() + ".png";
  ScopedFile guard(work);
  const std::string reason = run_engine_work(kSvgRenderWork, {svg, work, exact(dpi), exact(zoom), on_white ? "1" : "0"},
                                             time_limit_seconds);
  if (!reason.empty()) return reason;
  if (!exists_file(work) || get_file_size(work) <= 0) return "the SVG renderer made nothing";
  std::error_code ec;
  fs::rename(work, png, ec);
  if (ec) fs::copy_file(work, png, fs::copy_options::overwrite_existing, ec);
  return exists_file(png) ? std::string() : "the PNG cannot be moved into place";
}

}  // namespace pav
