/*
 * Turns WMF and EMF data into SVG, has librsvg draw that onto a Cairo surface and blends the
 * result over a background colour into a 24-bit bitmap. PxMetafileSize comes first on each path:
 * it recognises the data and gives its own size, at which the SVG is generated; only the drawing
 * step scales to the requested size. MetafileRead and MetafileRender are the entries registered
 * for both formats. They load the rest of the stream into memory, limit the size by a global
 * setting and fill in the parameters; the first draws at the own size or stops after the
 * parameters, the second takes a requested size.
 */
#include "imagecore/codecs/metafile/metafile.h"

#include <cairo.h>
#include <emf2svg.h>
#include <librsvg/rsvg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imagecore/container/file_stream.h"
#include "imagecore/codecs/metafile/metafile_probe.h"
#include "imagecore/io/format_descriptor.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"
#include "imagecore/io/tiff_bytes.h"

namespace pav {

using namespace tiffbytes;

namespace {

constexpr double kScreenDpi = 96;

// The length test comes first and covers more than the two fields read here: PxMetafileSize reads
// the frame at offsets 24 to 39 without a test of its own.
bool IsEMF(const std::vector<std::uint8_t>& d) {
  return d.size() >= 88 && Get32(d.data(), false) == 1 && Get32(d.data() + 40, false) == 0x464D4520;
}
// The 22 bytes cover the whole placeable header, so the later reads at offsets 6 to 14 need no
// further length test.
bool IsPlaceableWMF(const std::vector<std::uint8_t>& d) { return d.size() >= 22 && Get32(d.data(), false) == 0x9AC6CDD7; }

// The library writes each picture's width and height already scaled to the drawing and then
// scales the picture once more by a matrix: only the matrix's offset is kept.
void drop_second_picture_scale(std::string& svg) {
  // Edits the text in place. Continuing at at + 1 finds the next tag even after a replacement has
  // changed the length, and the comparisons with end keep a search from using the transform of a
  // later element.
  for (std::size_t at = svg.find("<image"); at != std::string::npos; at = svg.find("<image", at + 1)) {
    const std::size_t end = svg.find('>', at);
    const std::size_t m = svg.find("transform=\"matrix(", at);
    if (end == std::string::npos || m == std::string::npos || m > end) continue;
    const std::size_t close = svg.find(")\"", m);
    if (close == std::string::npos || close > end) continue;
    double v[6];
    // 18 is the length of the searched text up to and including the opening bracket, so args holds
    // just the six numbers.
    const std::string args = svg.substr(m + 18, close - (m + 18));
    // Only a pure scale with offset is rewritten: matrix(2 0 0 3 10 20) becomes a translate by 10
    // and 20. A rotation or skew, or numbers not separated by white space, leaves the tag as it
    // was.
    if (std::sscanf(args.c_str(), "%lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6 || v[1] != 0 ||
        v[2] != 0)
      continue;
    char shift[96];
    std::snprintf(shift, sizeof shift, "transform=\"translate(%f %f)\"", v[4], v[5]);
    svg.replace(m, close + 2 - m, shift);
  }
}

// Opens the data, scans it for its extent, plays it into a memory stream and patches the resulting
// text. Returns an empty string with err set on failure. w and h must be the metafile's own size,
// already found positive by the caller.
std::string WMFToSVG(const std::vector<std::uint8_t>& d, int w, int h, std::string& err) {
  wmfAPI* api = nullptr;
  wmfAPI_Options opts{};
  opts.function = wmf_svg_function;
  if (wmf_api_create(&api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL, &opts) != wmf_E_None) {
    err = "the WMF library could not start";
    if (api) wmf_api_destroy(api);
    return {};
  }
  // From here on the guard destroys the library object on each return; the failed creation above
  // has to do it by hand.
  std::unique_ptr<wmfAPI, void (*)(wmfAPI*)> guard(api, [](wmfAPI* a) { wmf_api_destroy(a); });
  std::vector<std::uint8_t> copy = d;  // the library's memory reader takes a mutable block
  wmfD_Rect bbox{};
  // The scan must come before playing, as it yields the bounding box that the drawing is laid out
  // in.
  if (wmf_mem_open(api, copy.data(), static_cast<long>(copy.size())) != wmf_E_None ||
      wmf_scan(api, 0, &bbox) != wmf_E_None) {
    err = "damaged WMF data";
    return {};
  }
  if (IsPlaceableWMF(d)) {
    // The whole picture of the placeable header, not only the part that records draw on. The
    // library's units are points unless the records choose a scaled mapping without a viewport
    // (it then squeezes the window into 1024 units a side): records drawn well outside the frame
    // in points say so, and the library's own extent of the drawing is the picture.
    const double inch = Get16(d.data() + 14, false);
    // Converts a signed header coordinate to points: 2880 at 1440 units per inch is 144.
    const auto c = [&](int at) { return static_cast<std::int16_t>(Get16(d.data() + at, false)) * 72.0 / inch; };
    wmfD_Rect frame{};
    // The header may give its corners in either order, so they are sorted into top left and bottom
    // right.
    frame.TL.x = static_cast<float>(std::min(c(6), c(10))), frame.TL.y = static_cast<float>(std::min(c(8), c(12)));
    frame.BR.x = static_cast<float>(std::max(c(6), c(10))), frame.BR.y = static_cast<float>(std::max(c(8), c(12)));
    // The drawing may pass the frame by 2 percent a side. With a frame from 0 to 720 that is 14.4
    // points: a drawing reaching 730 still takes the frame, one reaching 800 keeps the scanned
    // extent.
    const float sx = 0.02f * (frame.BR.x - frame.TL.x), sy = 0.02f * (frame.BR.y - frame.TL.y);
    if (bbox.TL.x >= frame.TL.x - sx && bbox.TL.y >= frame.TL.y - sy && bbox.BR.x <= frame.BR.x + sx &&
        bbox.BR.y <= frame.BR.y + sy)
      bbox = frame;
  }
  auto* dd = WMF_SVG_GetData(api);
  // With no file given, the stream collects its output in memory.
  dd->out = wmf_stream_create(api, nullptr);
  dd->Description = const_cast<char*>("");
  dd->bbox = bbox;
  dd->width = static_cast<unsigned>(w);
  dd->height = static_cast<unsigned>(h);
  // Pictures go into the SVG as data: without this flag the library leaves them out unless it
  // is given file names to write them to.
  dd->flags |= WMF_SVG_INLINE_IMAGES;
  // The result is kept rather than acted on at once, because the stream, its buffer and the input
  // have to be released on failure too.
  const bool ok = wmf_play(api, 0, &bbox) == wmf_E_None;
  char* buf = nullptr;
  unsigned long len = 0;
  // Closing the stream hands its buffer over; it is copied into svg and then given back through
  // the library's own allocator. Output of a failed play is dropped.
  wmf_stream_destroy(api, dd->out, &buf, &len);
  std::string svg = buf && ok ? std::string(buf, len) : std::string();
  if (buf) wmf_free(api, buf);
  wmf_mem_close(api);
  // The library names the picture links with an xlink prefix it never declares, which the SVG
  // reader refuses as a whole; and without a view box the drawing keeps its own size at any
  // other size it is drawn at.
  if (const std::size_t root = svg.find("<svg "); root != std::string::npos && svg.find("xmlns:xlink") == std::string::npos)
    svg.insert(root + 5, "xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" viewBox=\"0 0 " +
                             std::to_string(w) + " " + std::to_string(h) + "\" preserveAspectRatio=\"none\" ");
  drop_second_picture_scale(svg);
  if (svg.empty()) err = "damaged WMF data";
  return svg;
}

// The counterpart of WMFToSVG with the same contract: an empty string and err on failure. Here a
// non-zero result means success, the reverse of libwmf's error codes.
std::string EMFToSVG(const std::vector<std::uint8_t>& d, int w, int h, std::string& err) {
  generatorOptions o{};
  o.nameSpace = nullptr;  // with a prefix the library leaks its copy of it
  o.svgDelimiter = true;
  o.imgWidth = w;
  o.imgHeight = h;
  o.emfplus = true;
  char* out = nullptr;
  size_t len = 0;
  // The converter takes a mutable block, and d is const.
  std::vector<char> copy(d.begin(), d.end());
  const int ok = emf2svg(copy.data(), copy.size(), &out, &len, &o);
  std::string svg = ok && out ? std::string(out, len) : std::string();
  // The output was allocated by the library and belongs to the caller, also when the conversion
  // failed; freeing null does nothing.
  std::free(out);
  if (svg.empty()) err = "damaged EMF data";
  return svg;
}

}  // namespace

// True means that the kind was recognised, not that the size is usable: an EMF frame with swapped
// edges gives a negative width. Callers therefore test both sides as well.
bool PxMetafileSize(const std::vector<std::uint8_t>& d, TPxMetafileSize& s) {
  s = {};
  if (IsEMF(d)) {
    // The picture frame in 0.01 mm (inclusive), as a screen shows it.
    const auto l = static_cast<std::int32_t>(Get32(d.data() + 24, false)), t = static_cast<std::int32_t>(Get32(d.data() + 28, false));
    const auto r = static_cast<std::int32_t>(Get32(d.data() + 32, false)), b = static_cast<std::int32_t>(Get32(d.data() + 36, false));
    s.Enhanced = true;
    // 2540 units of 0.01 mm make an inch, so a frame 25400 wide is 10 inches or 960 pixels.
    // Subtracting as double keeps extreme 32-bit edges from overflowing.
    s.Width = static_cast<int>(std::lround((double(r) - l) * kScreenDpi / 2540.0));
    s.Height = static_cast<int>(std::lround((double(b) - t) * kScreenDpi / 2540.0));
    return true;
  }
  if (IsPlaceableWMF(d)) {
    const auto l = static_cast<std::int16_t>(Get16(d.data() + 6, false)), t = static_cast<std::int16_t>(Get16(d.data() + 8, false));
    const auto r = static_cast<std::int16_t>(Get16(d.data() + 10, false)), b = static_cast<std::int16_t>(Get16(d.data() + 12, false));
    const int inch = Get16(d.data() + 14, false);
    // Guards the divisions below.
    if (inch == 0) return false;
    // Here swapped edges are accepted through the absolute value: 2880 units at 1440 per inch give
    // 192 pixels either way round.
    s.Width = static_cast<int>(std::lround(std::abs(double(r) - l) * kScreenDpi / inch));
    s.Height = static_cast<int>(std::lround(std::abs(double(b) - t) * kScreenDpi / inch));
    return true;
  }
  if (d.size() >= 18 && (Get16(d.data(), false) == 1 || Get16(d.data(), false) == 2) && Get16(d.data() + 2, false) == 9) {
    // A WMF without placeable header: the library's idea of its display size.
    wmfAPI* api = nullptr;
    wmfAPI_Options opts{};
    opts.function = wmf_svg_function;
    if (wmf_api_create(&api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL, &opts) != wmf_E_None) return false;
    std::vector<std::uint8_t> copy = d;
    wmfD_Rect bbox{};
    unsigned w = 0, h = 0;
    // The order matters: the display size is worked out from the box that the scan found. If
    // opening or scanning fails, w and h stay 0.
    const bool ok = wmf_mem_open(api, copy.data(), static_cast<long>(copy.size())) == wmf_E_None &&
                    wmf_scan(api, 0, &bbox) == wmf_E_None && wmf_display_size(api, &w, &h, kScreenDpi, kScreenDpi) == wmf_E_None;
    wmf_api_destroy(api);
    s.Width = static_cast<int>(w), s.Height = static_cast<int>(h);
    return ok;
  }
  return false;
}

// Integer arithmetic that rounds down, with 64-bit products so that large sides do not overflow.
// An own size of 400 x 200 asked for at -1 x 100 gives 200 x 100; a request with a zero side falls
// through to the own size.
void PxMetafileTargetSize(int ow, int oh, int W, int H, int MaxSide, int& w, int& h) {
  if (W >= 1 && H >= 1) w = W, h = H;
  else if (W < 0 && H > 0) w = oh > 0 ? static_cast<int>(std::int64_t(H) * ow / oh) : 0, h = H;
  else if (H < 0 && W > 0) w = W, h = ow > 0 ? static_cast<int>(std::int64_t(oh) * W / ow) : 0;
  else w = ow, h = oh;
  // Scales both sides by the longer one: 4000 x 1000 with a limit of 1000 becomes 1000 x 250. The
  // shorter side is computed before the longer is overwritten. It can round down to 0, which
  // PxRasterizeMetafile refuses; a limit of 0 or less switches this off.
  if (MaxSide > 0 && (w > MaxSide || h > MaxSide)) {
    if (w >= h) h = static_cast<int>(std::int64_t(h) * MaxSide / w), w = MaxSide;
    else w = static_cast<int>(std::int64_t(w) * MaxSide / h), h = MaxSide;
  }
}

// Own is filled even when the conversion then fails, so success is told by the return value alone.
bool PxMetafileToSvg(const std::vector<std::uint8_t>& d, std::string& Svg, TPxMetafileSize& own, std::string& Error) {
  if (!PxMetafileSize(d, own) || own.Width <= 0 || own.Height <= 0) return Error = "not a metafile of any size", false;
  Svg = own.Enhanced ? EMFToSVG(d, own.Width, own.Height, Error) : WMFToSVG(d, own.Width, own.Height, Error);
  return !Svg.empty();
}

// Target is not touched until the drawing has succeeded, so a failed conversion or rendering
// leaves its old content in place.
bool PxRasterizeMetafile(const std::vector<std::uint8_t>& d, int w, int h, TColor Background, bool Alpha, TPxBitmap& T,
                         std::string& Error) {
  TPxMetafileSize own;
  if (!PxMetafileSize(d, own) || own.Width <= 0 || own.Height <= 0) return Error = "not a metafile of any size", false;
  if (w <= 0 || h <= 0) return Error = "empty drawing size", false;
  std::string svg;
  if (!PxMetafileToSvg(d, svg, own, Error)) return false;
  GError* gerr = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &gerr);
  if (!handle) {
    Error = gerr ? gerr->message : "the drawing could not be read";
    if (gerr) g_error_free(gerr);
    return false;
  }
  // The handle is a reference-counted GObject, so it is released by dropping the reference.
  std::unique_ptr<RsvgHandle, void (*)(RsvgHandle*)> hg(handle, [](RsvgHandle* x) { g_object_unref(x); });
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surf(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), cairo_surface_destroy);
  if (cairo_surface_status(surf.get()) != CAIRO_STATUS_SUCCESS) return Error = "out of memory for the drawing", false;
  {
    // The drawing context lives only in this block, so it is gone before the surface's pixels are
    // read.
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(cairo_create(surf.get()), cairo_destroy);
    // The viewport does the scaling from the SVG's own size to w x h.
    const RsvgRectangle vp{0, 0, double(w), double(h)};
    if (!rsvg_handle_render_document(handle, cr.get(), &vp, &gerr)) {
      Error = gerr ? gerr->message : "the drawing failed";
      if (gerr) g_error_free(gerr);
      return false;
    }
  }
  // Cairo may hold back drawing operations; they must reach memory before the pixels are read
  // directly.
  cairo_surface_flush(surf.get());
  if (!T.Allocate(w, h, px24RGB)) return Error = "out of memory for the image", false;
  T.RemoveAlphaChannel();
  std::unique_ptr<TPxBitmap> alpha;
  if (Alpha) alpha = std::make_unique<TPxBitmap>(w, h, px8g);
  // TColor carries blue in the low byte and red in the third.
  const std::uint8_t bb = Background & 0xFF, bg = (Background >> 8) & 0xFF, br = (Background >> 16) & 0xFF;
  const unsigned char* base = cairo_image_surface_get_data(surf.get());
  const int stride = cairo_image_surface_get_stride(surf.get());
  for (int y = 0; y < h; ++y) {
    const auto* src = reinterpret_cast<const std::uint32_t*>(base + std::size_t(y) * stride);
    TRGB* dst = reinterpret_cast<TRGB*>(T.GetScanLine(y));
    std::uint8_t* a = alpha ? alpha->GetScanLine(y) : nullptr;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = src[x];  // premultiplied ARGB
      const unsigned pa = p >> 24, inv = 255 - pa;
      // The colour is already multiplied by its alpha, so only the background is weighted, with
      // 127 added for rounding. Half-covered red (alpha 128, red 128) over white gives red 128 +
      // 127 = 255 and green 0 + 127 = 127.
      dst[x].r = static_cast<std::uint8_t>(((p >> 16) & 0xFF) + (br * inv + 127) / 255);
      dst[x].g = static_cast<std::uint8_t>(((p >> 8) & 0xFF) + (bg * inv + 127) / 255);
      dst[x].b = static_cast<std::uint8_t>((p & 0xFF) + (bb * inv + 127) / 255);
      // The mask is all or nothing: partly covered pixels have the background blended in already,
      // and a second partial alpha would thin them again.
      if (a) a[x] = pa == 0 ? 0 : 255;
    }
  }
  if (alpha) T.SetAlphaChannel(std::move(alpha));
  return true;
}

namespace {

// Reads from the current position, not the start. A short read shrinks the vector, and a position
// past the end or a failed read gives an empty one, which the size test then rejects.
std::vector<std::uint8_t> ReadAll(TStream& s) {
  const std::int64_t n = s.GetSize() - s.GetPosition();
  std::vector<std::uint8_t> d(static_cast<std::size_t>(std::max<std::int64_t>(0, n)));
  if (!d.empty()) d.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, s.Read(d.data(), n))));
  return d;
}

void MetafileRead(TPxReadContext& ctx) {
  const auto d = ReadAll(ctx.Stream);
  TPxMetafileSize own;
  if (!PxMetafileSize(d, own) || own.Width <= 0 || own.Height <= 0) return ctx.Fail("the metafile has no size");
  int w = 0, h = 0;
  // Two negative sides select the own size, so only the limit from the settings can change it.
  PxMetafileTargetSize(own.Width, own.Height, -1, -1, GlobalSettingsInstance().MaxImageEMFSize, w, h);
  auto& P = ctx.Params;
  P.FileType = own.Enhanced ? iofEMF : iofWMF;
  P.BitsPerSample = 8, P.SamplesPerPixel = 3;
  P.Width = P.OriginalWidth = w, P.Height = P.OriginalHeight = h;
  P.FreeColorMap();
  // The parameters are complete at this point, so a preview ends here without converting anything.
  if (ctx.Preview || !ctx.Bitmap) return;
  std::string err;
  const TColor bg = P.ImageIO() ? P.ImageIO()->Background() : 0;
  if (!PxRasterizeMetafile(d, w, h, bg, true, *ctx.Bitmap, err)) ctx.Fail(err);
}

// The hub's import: drawn at the requested size (one side negative follows the other; both
// negative: the metafile's own size), over the hub's background.
bool MetafileRender(TPxReadContext& ctx, int W, int H, bool WithAlpha) {
  const auto d = ReadAll(ctx.Stream);
  TPxMetafileSize own;
  if (!PxMetafileSize(d, own) || own.Width <= 0 || own.Height <= 0) {
    ctx.Fail("the metafile has no size");
    return false;
  }
  auto& P = ctx.Params;
  // The old information goes before the drawing, and the new values are entered only after it
  // succeeded; MetafileRead sets them beforehand.
  P.ResetInfo();
  int w = 0, h = 0;
  PxMetafileTargetSize(own.Width, own.Height, W, H, GlobalSettingsInstance().MaxImageEMFSize, w, h);
  std::string err;
  const TColor bg = P.ImageIO() ? P.ImageIO()->Background() : 0;
  if (!PxRasterizeMetafile(d, w, h, bg, WithAlpha, *ctx.Bitmap, err)) {
    ctx.Fail(err);
    return false;
  }
  P.FileName.clear();
  P.FileType = own.Enhanced ? iofEMF : iofWMF;
  P.BitsPerSample = 8;
  P.SamplesPerPixel = 3;
  P.Width = P.OriginalWidth = w;
  P.Height = P.OriginalHeight = h;
  const auto& gs = GlobalSettingsInstance();
  // The resolution comes from the settings, not from the metafile.
  P.SetDpiX(gs.DefaultDPIX);
  P.SetDpiY(gs.DefaultDPIY);
  P.FreeColorMap();
  return true;
}

}  // namespace

void PxRegisterMetafileFormats() {
  // Drawn rather than read: a load renders the drawing at its own size.
  PxRegisterFormat({.Id = iofWMF, .FullName = "Windows Metafile", .Extensions = "WMF",
                    .Codec = {.Read = MetafileRead, .Try = &WMFTryImageStream, .Render = MetafileRender}, .Probe = {.Rank = 410}});
  PxRegisterFormat({.Id = iofEMF, .FullName = "Enhanced Windows Metafile", .Extensions = "EMF",
                    .Codec = {.Read = MetafileRead, .Try = &EMFTryImageStream, .Render = MetafileRender}, .Probe = {.Rank = 420}});
}

}  // namespace pav
