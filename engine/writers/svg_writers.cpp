/*
 * Writes pages as SVG in one of two ways: as an embedded base64 picture, or traced into colour
 * layers. Both entry points pass a per-page callback to write_page_files, which supplies the page,
 * the target file name and a place for the failure reason. The embedding path encodes the alpha
 * first, then the colours, and builds the SVG text only when both have succeeded, so a failed
 * encoding writes no file here.
 */
#include "engine/writers/svg_writers.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/services/base64.h"
#include "engine/services/svg_rewrites.h"
#include "engine/writers/color_tracer.h"
#include "engine/writers/page_files.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/format_ids.h"
#include "imagecore/io/image_io.h"
#include "platform/atomic_file.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// `bitmap` encoded in memory as `format` with `params`; false with the codec's reason.
bool encode(TPxBitmap& bitmap, const TPxIOParams& params, int format, std::string& out, std::string* why) {
  TImageIO io(&bitmap);
  io.AssignParams(params);
  TMemoryStream stream;
  io.SaveToStream(stream, format);
  // A codec can stop without a message or yield no bytes, so both are tested, and the fallback
  // text keeps the reason from being empty.
  if (io.Aborting() || stream.GetSize() == 0) {
    *why = io.ErrorText().empty() ? "the picture could not be encoded" : io.ErrorText();
    return false;
  }
  out = base64_encode(std::span<const std::uint8_t>(stream.Data()));
  return true;
}

// One page as an SVG with the page embedded: PNG (the page as decoded, alpha apart) or JPEG
// at the job's quality. The transparency becomes a grey picture of the same kind used as a mask.
bool write_embedded_page(TPavPage& page, const std::string& file, const TMainSettings& s, std::string* why) {
  // The page's own bitmap is changed below: it loses its alpha and may change pixel format, so
  // code that runs after this cannot count on the decoded picture.
  TPxBitmap& bmp = *page.bitmap;
  const bool lossless = s.svg_raster_lossless;
  const int format = lossless ? iofPNG : iofJPEG;
  const int w = bmp.GetWidth(), h = bmp.GetHeight();
  std::string mask, picture;
  const bool masked = bmp.GetHasAlphaChannel();
  if (masked) {
    TPxIOParams mp;
    mp.Assign(*page.params);
    mp.BitsPerSample = 8;
    mp.SamplesPerPixel = 1;
    mp.PNG_Compression = 9;
    mp.JPEG_Quality = s.svg_quality;
    mp.JPEG_ColorSpace = ioJPEG_GRAYLEV;
    // The alpha must be encoded before RemoveAlphaChannel below takes it off the bitmap.
    if (!encode(*bmp.GetAlphaChannel(), mp, format, mask, why)) return false;
    // The colours stay as they are: the mask alone makes them transparent. Merging them onto
    // white first would lighten every half-transparent pixel twice.
    bmp.RemoveAlphaChannel(false);
  }
  TPxIOParams pp;
  pp.Assign(*page.params);
  if (lossless) {
    pp.PNG_Compression = 9;
    // The picture is now without alpha, so the sample count drops by one: 4 becomes 3 and 2
    // becomes 1, while 1 and 3 stay as they are.
    if (pp.SamplesPerPixel == 4 || pp.SamplesPerPixel == 2) pp.SamplesPerPixel = pp.SamplesPerPixel - 1;
  } else {
    // Only 8-bit grey and 24-bit RGB go to the JPEG codec as they are. A 1-bit page, for example,
    // becomes RGB with three samples, while px8g keeps one sample and the grey colour space.
    if (bmp.GetPixelFormat() != px24RGB && bmp.GetPixelFormat() != px8g) bmp.SetPixelFormat(px24RGB);
    pp.BitsPerSample = 8;
    pp.SamplesPerPixel = bmp.GetPixelFormat() == px8g ? 1 : 3;
    pp.JPEG_Quality = s.svg_quality;
    pp.JPEG_ColorSpace = pp.SamplesPerPixel == 1 ? ioJPEG_GRAYLEV : ioJPEG_YCbCr;
  }
  if (!encode(bmp, pp, format, picture, why)) return false;
  platform::write_file_atomic(
      file, svg_embedded_text(w, h, lossless ? "image/png" : "image/jpeg", picture, masked ? &mask : nullptr));
  return true;
}

TResult svg_raster_write(TPavConvert& c) {
  const TMainSettings& s = *c.pSettings;
  return write_page_files(c, [&](TPavPage& page, const std::string& file, std::string* why) {
    return write_embedded_page(page, file, s, why);
  });
}

TResult svg_vector_write(TPavConvert& c) {
  const TMainSettings& s = *c.pSettings;
  return write_page_files(c, [&](TPavPage& page, const std::string& file, std::string* why) {
    std::string svg;
    if (!trace_colour_layers(*page.bitmap, svg, why)) return false;
    platform::write_file_atomic(file, svg);
    // The optimiser takes a file name, so the SVG has to be on disk first.
    if (s.svg_optimized) svg_optimize_file(file);
    return true;
  });
}

}  // namespace

std::string svg_embedded_text(int width, int height, std::string_view mime, std::string_view picture,
                              const std::string* mask) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  const std::string uri = "data:" + std::string(mime) + ";base64,";
  std::string t;
  // The base64 texts make up nearly all of the result; the extra 600 is room for the markup, so
  // that appending them need not regrow the string.
  t.reserve(picture.size() + (mask ? mask->size() : 0) + 600);
  auto line = [&](std::string_view l) { (t += l) += kCrLf; };
  line("<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"");
  line("  viewBox=\"0 0 " + w + " " + h + "\" width=\"" + w + "\" height=\"" + h + "\"");
  line("  xmlns=\"http://www.w3.org/2000/svg\">");
  if (mask) {
    line("  <defs>");
    line("    <mask id=\"a\" maskUnits=\"userSpaceOnUse\"");
    line("        maskContentUnits=\"userSpaceOnUse\">");
    line("      <image width=\"" + w + "px\" height=\"" + h + "px\"");
    line("        xlink:href=\"" + uri + *mask + "\">");
    line("      </image>");
    line("    </mask>");
    line("  </defs>");
    // No line end here: the image tag is finished by the xlink:href and size attributes that both
    // branches share.
    t += "  <image style=\"mask: url(#a);\"";
  } else {
    t += "  <image";
  }
  t += " xlink:href=\"" + uri;
  t += picture;
  line("\" height=\"100%\" width=\"100%\"/>");
  line("</svg>");
  return t;
}

void add_svg_writers(TWriterSet& set) {
  // The keys must match the names dispatch_writer returns for svg.
  set.emplace("svg_raster_write", svg_raster_write);
  set.emplace("svg_vector_write", svg_vector_write);
}

}  // namespace pav
