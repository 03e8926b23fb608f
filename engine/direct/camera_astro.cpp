/*
 * Turns camera raw, CR3, HDR, AVIF and SVG sources into one output file each, through outside
 * tools, the image core or the SVG renderer. Every conversion first removes the output, so a file
 * found there afterwards was made by this run; source and output must therefore be different
 * paths. Tool exit codes are not looked at: success is judged by the files that exist after each
 * step. Intermediate files get fresh temporary names, and no state is kept between calls.
 */
#include "engine/direct/camera_astro.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "engine/services/file_utils.h"
#include "engine/services/raster_tools.h"
#include "engine/services/svg_render.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "formats/format_sets.h"
#include "imagecore/io/image_io.h"
#include "platform/text.h"
#include "settings/main_settings.h"
#include "settings/option_table.h"

namespace pav {

namespace {

// A CR3 larger than this is not read into memory.
constexpr std::int64_t kMaxCr3Bytes = std::int64_t(2) << 30;
// An output of 0 bytes counts as a failure and is removed, so that a later existence check cannot
// take it for a result.
TResult made_or_fail(const std::string& output, const char* what) {
  if (exists_file(output) && get_file_size(output) > 0) return {};
  remove_quiet(output);
  return TResult::fail(what);
}

// ImageMagick always gets its coder named on both sides.
std::string coder_of(const std::string& path) {
  // The leading dot is dropped before the lookup, and "tiff" is settled here without it: "a.TIFF"
  // or "a.tiff" depends on own_extension for its case, the result being "tif" for ".tiff".
  std::string e = own_extension(path);
  if (!e.empty()) e.erase(0, 1);
  if (e == "tiff") return "tif";
  return std::string(formats::main_extension(e));
}

// The middle options stand between input and output, so they act on the picture already read and
// before it is written. A source "x.tiff" is passed as "tif:x.tiff".
ToolCommand magick(const std::string& from, const std::string& to, std::initializer_list<std::string> middle = {}) {
  ToolCommand c("convert.exe");
  c.arg(coder_of(from) + ":" + from);
  for (const std::string& m : middle) c.arg(m);
  c.arg(coder_of(to) + ":" + to);
  return c;
}

}  // namespace

TResult i_magick(const std::string& source, const std::string& output) {
  remove_quiet(output);
  run_and_wait(magick(source, output), kHidden);
  return made_or_fail(output, "ImageMagick could not convert the file");
}

TResult raw2fits(const std::string& source, const std::string& output) {
  remove_quiet(output);
  // The decoder writes its PPM next to its input: a private copy keeps the source's folder clean.
  const std::string copy = make_temp_name() + own_extension(source);
  // Both names are guarded before either file exists, which covers the early returns below. The
  // decoder appends to the whole name, so "t.nef" gives "t.nef.ppm".
  ScopedFile c(copy), ppm(copy + ".ppm");
  std::error_code ec;
  fs::copy_file(source, copy, ec);
  if (ec) {
    return TResult::fail("the camera file cannot be copied");
  }
  run_and_wait(ToolCommand("raw_read.exe", {"-4", copy}), kHidden);
  if (!exists_file(ppm)) {
    return TResult::fail("the camera RAW decoder could not read the file");
  }
  run_and_wait(magick(ppm, output), kHidden);
  return made_or_fail(output, "ImageMagick could not write the FITS file");
}

TResult cr3_to_jpg(const std::string& source, const std::string& output, const TMainSettings& s) {
  remove_quiet(output);
  const std::int64_t size = get_file_size(source);
  // Checked before the whole file is loaded; exactly 2 GiB still passes.
  if (size <= 0 || size > kMaxCr3Bytes) {
    return TResult::fail(size <= 0 ? "the file is empty" : "the file is larger than 2 GiB");
  }
  const std::string d = platform::read_file_bytes(source);
  // Each hit is the type of a box with a 64-bit size: the data starts 12 bytes after it.
  for (std::size_t p = d.find("mdat"); p != std::string::npos; p = d.find("mdat", p + 1)) {
    // Four bytes of type and eight of size: a hit at 100 puts the data at 112.
    const std::size_t at = p + 12;
    // FF D8 opens a JPEG. The casts matter because a signed char holding 0xFF would compare as -1.
    // Other hits, such as raw data or chance text, are passed over.
    if (at + 2 > d.size() || std::uint8_t(d[at]) != 0xFF || std::uint8_t(d[at + 1]) != 0xD8) continue;
    TPxBitmap bmp;
    TImageIO io(&bmp);
    try {
      io.LoadFromBuffer(d.data() + at, std::int64_t(d.size() - at), iofJPEG);
    } catch (const std::exception&) {
      // A picture that cannot be decoded does not end the search; the next hit may hold a usable
      // one.
      continue;
    }
    if (io.Aborting() || bmp.GetWidth() <= 1 || bmp.GetHeight() <= 1) continue;
    TPxIOParams& p2 = io.Params();
    p2.JPEG_Quality = options::jpeg_quality(s);
    p2.JPEG_Progressive = s.jpg_progressive;
    p2.JPEG_CromaSubsampling = ioJPEG_NONE;
    static const TPxIOJPEGColorspace spaces[] = {ioJPEG_YCbCr, ioJPEG_CMYK, ioJPEG_RGB, ioJPEG_YCbCrK, ioJPEG_GRAYLEV};
    // The setting is an index into the table: 2 gives RGB, while -1 or 5 falls back to YCbCr.
    p2.JPEG_ColorSpace = s.jpg_color_space >= 0 && s.jpg_color_space <= 4 ? spaces[s.jpg_color_space] : ioJPEG_YCbCr;
    try {
      io.SaveToFile(output, iofJPEG);
    } catch (const std::exception& e) {
      // Once a picture has been decoded, a failed save is final and later hits are not tried.
      return TResult::fail(e.what());
    }
    if (!io.Aborting() && exists_file(output)) return {};
    return TResult::fail(io.ErrorText());
  }
  return TResult::fail("the file holds no embedded JPEG picture");
}

TResult convert_exr(const std::string& source, const std::string& output) {
  remove_quiet(output);
  // PNG holds no CMYK: the picture is written in sRGB, and a TIFF is made from that PNG.
  if (own_extension(output) == ".png") {
    run_and_wait(magick(source, output, {"-colorspace", "sRGB"}), kHidden);
  } else {
    const ScopedFile png(make_temp_name() + ".png");
    run_and_wait(magick(source, png, {"-colorspace", "sRGB"}), kHidden);
    // Without the PNG the second step is skipped, and the missing output is reported below.
    if (exists_file(png)) run_and_wait(magick(png, output), kHidden);
  }
  return made_or_fail(output, "ImageMagick could not convert the HDR picture");
}

TResult avif2jxr(const std::string& source, const std::string& output) {
  remove_quiet(output);
  const ScopedFile tif(make_temp_name() + ".tif");
  // The encoder takes only uncompressed RGB TIFF (a YCbCr one comes out as 0 bytes); deep AVIF
  // goes over as 16 bits a channel, which it stores as 48-bit RGB.
  if (avif_is_deep(source))
    run_and_wait(magick(source, tif, {"-colorspace", "sRGB", "-depth", "16", "-compress", "none"}), kHidden);
  else
    run_and_wait(magick(source, tif, {"-colorspace", "sRGB", "-depth", "8", "-compress", "none"}), kHidden);
  if (!exists_file(tif)) {
    return TResult::fail("ImageMagick could not read the AVIF file");
  }
  run_and_wait(ToolCommand("utl\\jxr\\JxrEncApp.exe", {"-i", tif.path(), "-o", output}), kHidden);
  return made_or_fail(output, "the JPEG XR encoder made nothing");
}

TResult svg_to_png(const std::string& source, const std::string& output, double dpi, bool on_white) {
  remove_quiet(output);
  std::string why = render_svg_to_png(source, output, dpi, 1.0, 600, on_white);
  // An empty reason means the renderer reported no error; the file is still checked.
  return why.empty() ? made_or_fail(output, "the SVG renderer made nothing") : TResult::fail(std::move(why));
}

TResult svg2png(const std::string& source, const std::string& output, const TMainSettings& s) {
  remove_quiet(output);
  // A zoom of 100 gives 400 dpi and 50 gives 200. The test follows the rounding, so a value that
  // rounds to 0 is refused too.
  const double dpi = std::nearbyint(double(s.vector_zoom) * 400.0 / 100.0);
  if (dpi <= 0) {
    return TResult::fail("the drawing's zoom is not above 0");
  }
  return svg_to_png(source, output, dpi, false);
}

}  // namespace pav
