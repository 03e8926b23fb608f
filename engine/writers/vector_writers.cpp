#include "engine/writers/vector_writers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <filesystem>
#include <optional>
#include <system_error>

#include "engine/services/base64.h"
#include "engine/services/file_utils.h"
#include "engine/services/gdal_vector.h"
#include "engine/services/gerber_routines.h"
#include "engine/services/model_routines.h"
#include "engine/services/plotter_routines.h"
#include "engine/services/ps_interpreter.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "engine/services/traced_dxf.h"
#include "engine/writers/outline_tracer.h"
#include "engine/writers/page_files.h"
#include "engine/writers/relief_writers.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/format_ids.h"
#include "imagecore/io/image_io.h"
#include "imagecore/proc/image_proc.h"
#include "platform/atomic_file.h"
#include "platform/text.h"
#include "settings/main_settings.h"

namespace pav {

const char* const kNoCentreLineTracer = "centre-line tracing needs a tracer that is not available on this system";
const char* const kNoCgmConverter = "CGM output needs a converter that is not available on this system";

namespace {

constexpr int kDefaultDpi = 300;
constexpr int kMetafileDpi = 190;
constexpr std::int64_t kMaxMetafileMegapixels = 64;

int page_dpi(const TPxIOParams& p) { return p.DpiX() > 0 ? p.DpiX() : kDefaultDpi; }

bool save_page(TPxBitmap& bmp, const TPxIOParams& params, const std::string& file, int format, std::string* why) {
  TImageIO io(&bmp);
  io.AssignParams(params);
  io.SaveToFile(file, format);
  if (io.Aborting() || !exists_file(file)) {
    *why = io.ErrorText().empty() ? "the page could not be saved for the tracer" : io.ErrorText();
    remove_quiet(file);
    return false;
  }
  return true;
}

// The page as the outline tracer takes it: black and white by the automatic threshold, cropped
// to its content against white, 1 bit a pixel.
void black_and_white(TPavPage& page) {
  TPxBitmap& bmp = *page.bitmap;
  if (bmp.GetHasAlphaChannel()) {
    bmp.SetPixelFormat(px24RGB);
    bmp.RemoveAlphaChannel(true, clWhite);
  }
  {
    TImageProc proc(&bmp);
    proc.ConvertToBWThreshold(-1);
  }
  {
    TImageProc proc(&bmp);
    proc.AutoCrop(10, TRGB{255, 255, 255}, true);
  }
  if (bmp.GetPixelFormat() != px1g) bmp.SetPixelFormat(px1g);
}

// A black and white page as a 1-bit BMP, for the tracer program.
bool save_black_and_white(TPavPage& page, const std::string& bmp_file, std::string* why) {
  TPxIOParams p;
  p.Assign(*page.params);
  p.BitsPerSample = 1;
  p.SamplesPerPixel = 1;
  return save_page(*page.bitmap, p, bmp_file, iofBMP, why);
}

bool black_and_white_page(TPavPage& page, const std::string& bmp_file, std::string* why) {
  black_and_white(page);
  return save_black_and_white(page, bmp_file, why);
}

// Outlines with fill: the dark runs of the black and white page as pen strokes after the plot's
// outlines. The plot keeps its outlines when the strokes cannot be added.
void add_fill_strokes(TPavPage& page, const std::string& plt) {
  ScopedFile tif(make_temp_name() + ".tif");
  TPxIOParams p;
  p.Assign(*page.params);
  p.BitsPerSample = 1;
  p.SamplesPerPixel = 1;
  p.TIFF_Compression = ioTIFF_G3FAX1D;
  if (p.DpiX() <= 0) p.SetDpi(kDefaultDpi);
  std::string ignored;
  if (save_page(*page.bitmap, p, tif, iofTIFF, &ignored)) bitmap_to_hpgl_lines(plt, tif);
}

// The unit of a traced drawing in its header: millimetres or inches.
void declare_units(TTracedDrawing& d, bool inches) {
  d.insunits = inches ? 1 : 4;
  d.measurement = inches ? 0 : 1;
}

// A metafile holding the page as one grey picture at 190 dpi, drawn by Inkscape from an SVG
// that embeds it.
bool metafile_page(TPavPage& page, const std::string& file, std::string* why) {
  TPxBitmap& bmp = *page.bitmap;
  // Inkscape holds the embedded picture several times over: a 900-megapixel page took it
  // minutes and 6 GB before it gave up.
  if (std::int64_t(bmp.GetWidth()) * bmp.GetHeight() > kMaxMetafileMegapixels << 20) {
    *why = "the page is too large for a metafile (" + std::to_string(bmp.GetWidth()) + " x " +
           std::to_string(bmp.GetHeight()) + " pixels; at most " + std::to_string(kMaxMetafileMegapixels) +
           " megapixels)";
    return false;
  }
  if (bmp.GetHasAlphaChannel()) {
    bmp.SetPixelFormat(px24RGB);
    bmp.RemoveAlphaChannel(true, clWhite);
  }
  bmp.SetPixelFormat(px8g);
  TPxIOParams p;
  p.Assign(*page.params);
  p.BitsPerSample = 8;
  p.SamplesPerPixel = 1;
  p.SetDpi(kMetafileDpi);
  p.PNG_Compression = 6;
  TImageIO io(&bmp);
  io.AssignParams(p);
  TMemoryStream png;
  io.SaveToStream(png, iofPNG);
  if (io.Aborting() || png.GetSize() == 0) {
    *why = io.ErrorText().empty() ? "the page could not be encoded" : io.ErrorText();
    return false;
  }
  const int w = bmp.GetWidth(), h = bmp.GetHeight();
  const std::string sw = std::to_string(w), sh = std::to_string(h);
  char size[64];
  std::snprintf(size, sizeof size, "width=\"%.4fin\" height=\"%.4fin\"", w / double(kMetafileDpi), h / double(kMetafileDpi));
  const std::string svg_text =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " + std::string(size) +
      " viewBox=\"0 0 " + sw + " " + sh + "\">\n<image x=\"0\" y=\"0\" width=\"" + sw + "\" height=\"" + sh +
      "\" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64," +
      base64_encode(std::span<const std::uint8_t>(png.Data())) + "\"/>\n</svg>\n";
  ScopedFile svg(make_temp_name() + ".svg");
  platform::write_file_atomic(svg.path(), svg_text);
  const std::string type = own_extension(file).substr(1);
  const int rc = run_and_wait(ToolCommand("inkscape.exe", {"--export-type=" + type, "--export-filename=" + file, svg.path()}));
  if (rc != 0 || !exists_file(file)) {
    *why = tool_missing ? "Inkscape is not installed" : "Inkscape did not write the metafile";
    remove_quiet(file);
    return false;
  }
  // Inkscape rounds an EMF's frame up to whole millimetres, which leaves a blank strip right of
  // and below the picture wherever the metafile is drawn: the frame becomes the picture's own.
  if (type == "emf" && !emf_set_frame(file, w * 25.4 / kMetafileDpi, h * 25.4 / kMetafileDpi)) {
    *why = "Inkscape wrote no usable metafile header";
    remove_quiet(file);
    return false;
  }
  return true;
}

// The black and white page traced by the tracer program: for pages whose outlines are too long
// to trace in the engine.
std::optional<TTracedDrawing> traced_by_program(TPavPage& page, const std::string& unit, std::string* why) {
  const std::string stem = make_temp_name();
  ScopedFile bmp(stem + ".bmp"), dxf(stem + ".dxf");
  if (!save_black_and_white(page, bmp, why)) return std::nullopt;
  const int rc = run_and_wait(ToolCommand("tovec1.exe", {"-n", "-x", unit, "-b", "dxf", "-o", dxf.path(), bmp.path()}));
  // The tracer creates its output before it reads the picture: only a clean exit counts.
  std::optional<TTracedDrawing> d;
  if (rc == 0) d = read_traced_dxf(dxf);
  if (!d) *why = tool_missing ? "the outline tracer (potrace) is not installed" : "the outline tracer failed on the page";
  return d;
}

// Every pixel of the page is the same: a tracer finds no outline in it, and each drawing format
// would fail its own way (or write an empty drawing), so the page fails here, the same for all.
constexpr const char* kOneColour = "nothing to trace: the picture is one colour";

bool one_colour(TPxBitmap& bmp) {
  const int w = bmp.GetWidth(), h = bmp.GetHeight(), bits = bmp.GetBitCount();
  if (w <= 0 || h <= 0 || bits <= 0) return false;
  auto value = [&](const std::uint8_t* row, int x) -> std::uint64_t {
    if (bits < 8) {
      const int per = 8 / bits, shift = 8 - bits * (x % per + 1);
      return (row[x / per] >> shift) & ((1u << bits) - 1);
    }
    std::uint64_t v = 0;
    const int n = bits / 8;
    for (int k = 0; k < n && k < 8; ++k) v = v << 8 | row[std::size_t(x) * n + k];
    return v;
  };
  const std::uint64_t first = value(bmp.GetScanLine(0), 0);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = bmp.GetScanLine(y);
    for (int x = 0; x < w; ++x)
      if (value(row, x) != first) return false;
  }
  return true;
}

// vec_write_old for one page: the page traced here, then its destination format. The drawing
// routes of other formats take it as an R12 DXF; the plot's route also needs its unit.
bool traced_page(TPavConvert& c, TPavPage& page, const std::string& file, std::string* why) {
  const TMainSettings& s = *c.pSettings;
  if (const std::string e = own_extension(file); e == ".emf" || e == ".wmf") return metafile_page(page, file, why);
  if (s.ras2vec_option == 1) {
    *why = kNoCentreLineTracer;
    return false;
  }
  if (one_colour(*page.bitmap)) {
    *why = kOneColour;
    return false;
  }
  const std::string ext = own_extension(file);
  const int dpi = page_dpi(*page.params);
  const bool inches = (s.dest_ext == "dxf" && s.dxf_units == 2) || (s.dest_ext == "dwg" && s.dwg_units == 2);
  black_and_white(page);
  // The unit as its text gives it, so a drawing's numbers are those the tracer program would write.
  const std::string unit_text = drawing_unit_text(dpi, inches);
  bool too_large = false;
  std::optional<TTracedDrawing> d = trace_outlines(*page.bitmap, std::strtod(unit_text.c_str(), nullptr), why, &too_large);
  if (!d && too_large) d = traced_by_program(page, unit_text, why);
  if (!d) return false;
  // A drawing of no entity is no result (a light picture turns all white in black and white).
  if (d->polylines.empty()) {
    *why = "nothing to trace: the picture has no dark part";
    return false;
  }
  if (ext == ".dxf") {
    declare_units(*d, inches);
    if (write_traced_dxf(*d, dxf_version_of_code(s.dxf_version), file)) return true;
    *why = "the drawing could not be written";
    return false;
  }
  if (ext == ".plt") declare_units(*d, inches);
  ScopedFile dxf(make_temp_name() + ".dxf");
  if (!write_traced_dxf(*d, dxf_version_of_code(1), dxf)) {
    *why = "the traced drawing could not be written";
    return false;
  }
  if (ext == ".plt") {
    ScopedFile pdf(make_temp_name() + ".pdf");
    if (!direct_step(c, "vec2adobe", dxf, pdf, why) || !direct_step(c, "adobe2vec", pdf, file, why)) return false;
    if (s.ras2vec_option == 3) add_fill_strokes(page, file);
    return true;
  }
  return direct_step(c, "convert_vec2vec", dxf, file, why);
}

// vec_write for one page: Gerber regions from the traced picture, or the outlines as a PDF
// fitted to the page's size and carried on by the direct converter.
bool outlined_page(TPavConvert& c, TPavPage& page, const std::string& file, std::string* why) {
  const TMainSettings& s = *c.pSettings;
  const int dpi = page_dpi(*page.params);
  TPxBitmap& bmp = *page.bitmap;
  if (own_extension(file) != ".gbr" && one_colour(bmp)) {
    *why = kOneColour;
    return false;
  }
  const int wp = int(std::nearbyint(bmp.GetWidth() * 72.0 / dpi));
  const int hp = int(std::nearbyint(bmp.GetHeight() * 72.0 / (page.params->DpiY() > 0 ? page.params->DpiY() : dpi)));
  if (bmp.GetHasAlphaChannel() && !s.show_transp) {
    bmp.SetPixelFormat(px24RGB);
    bmp.RemoveAlphaChannel(true, clWhite);
  }
  const std::string stem = make_temp_name();
  ScopedFile b(stem + ".bmp");
  TPxIOParams p;
  p.Assign(*page.params);
  bmp.SetPixelFormat(px24RGB);
  p.BitsPerSample = 8;
  p.SamplesPerPixel = 3;
  if (!save_page(bmp, p, b, iofBMP, why)) return false;
  if (own_extension(file) == ".gbr") {
    bitmap_to_gerber(b, file, dpi, s.vector_zoom == 1000 && s.adobe_res == 3000);
    if (!exists_file(file)) *why = tool_missing ? "the outline tracer (potrace) is not installed" : "the page could not be traced";
    return exists_file(file);
  }
  if (s.ras2vec_option == 1) {
    *why = kNoCentreLineTracer;
    return false;
  }
  // The tracer reads black and white; its outlines go to a PDF of the page's own size.
  ScopedFile bw(stem + "_bw.bmp"), traced(stem + "_t.pdf"), fitted(stem + "_f.pdf"), plt(stem + ".plt");
  if (!black_and_white_page(page, bw, why)) return false;
  if (run_and_wait(ToolCommand("tovec1.exe", {"-b", "pdf", "-o", traced.path(), bw.path()})) != 0 || !exists_file(traced)) {
    *why = "the outline tracer failed on the page";
    return false;
  }
  TPsRun run;
  run.device = "pdfwrite";
  run.options = {"-dDEVICEWIDTHPOINTS=" + std::to_string(std::max(wp, 1)),
                 "-dDEVICEHEIGHTPOINTS=" + std::to_string(std::max(hp, 1)), "-dFIXEDMEDIA",
                 "-dCompatibilityLevel=1.4", "-dPDFFitPage"};
  run.output = fitted;
  run.input = traced;
  if (!run_ps_interpreter(run, fitted)) {
    *why = "the traced outlines could not be fitted to the page";
    return false;
  }
  return direct_step(c, "adobe2vec", fitted, plt, why) && direct_step(c, "convert_vec2vec", plt, file, why);
}

TResult vec_write_old(TPavConvert& c) {
  // A raster of heights is no picture to trace: its relief's faces are the drawing.
  if (const std::string e = own_extension(c.o_file); (e == ".dxf" || e == ".dwg") && is_elevation_raster(c.source_file()))
    return convert_tif2dxfdwg(c, c.source_file(), c.o_file);
  return write_page_files(c, [&](TPavPage& page, const std::string& file, std::string* why) {
    return traced_page(c, page, file, why);
  });
}

TResult vec_write(TPavConvert& c) {
  return write_page_files(c, [&](TPavPage& page, const std::string& file, std::string* why) {
    return outlined_page(c, page, file, why);
  });
}

TResult vec_write_new(TPavConvert& c) {
  const TMainSettings& s = *c.pSettings;
  const std::string ext = own_extension(c.o_file);
  if (ext == ".gbr" && s.gbr_type == 1) return TResult::fail("");
  if (ext == ".cgm") return TResult::fail(kNoCgmConverter);
  if (ext == ".dxf" || ext == ".dwg") return vec_write_old(c);
  if (ext == ".mif") {
    const TResult r = vec_write_old(c);
    for (const TTempFile& t : c.TempFiles) remove_quiet(std::filesystem::path(t.name).replace_extension(".mid").string());
    return r;
  }
  if (ext == ".plt" && s.ras2vec_option != 1) return vec_write_old(c);
  return vec_write(c);
}

}  // namespace

bool direct_step(TPavConvert& c, const std::string& routine, const std::string& src, const std::string& out,
                 std::string* why) {
  if (!c.direct_routine) {
    *why = routine + " is not part of this build";
    return false;
  }
  const TResult r = c.direct_routine(routine, src, out);
  if (r.ok() && exists_file(out)) return true;
  *why = r.reason.empty() ? routine + " did not convert the drawing" : r.reason;
  return false;
}

bool finish_dxf(TPavConvert& c, const std::string& dxf, const std::string& file, std::string* why) {
  const std::string folder = make_temp_name();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string normal = folder + "/1.dxf";
  std::string ignored;
  const bool normalised = direct_step(c, "convert_vec2vec", dxf, normal, &ignored);
  std::filesystem::copy_file(normalised ? normal : dxf, file, std::filesystem::copy_options::overwrite_existing, ec);
  clean_temp_tree(folder);
  if (ec) *why = "the drawing could not be copied: " + ec.message();
  return !ec;
}

std::string drawing_unit_text(int dpi, bool inches) {
  if (dpi <= 0) dpi = kDefaultDpi;
  // Exact in integers: ten-thousandths of the unit, cut.
  const long long n = (inches ? 10000LL : 254000LL) / dpi;
  const std::string frac = std::to_string(n % 10000);
  return std::to_string(n / 10000) + "." + std::string(4 - frac.size(), '0') + frac;
}

void add_vector_writers(TWriterSet& set) {
  set.emplace("vec_write_new", vec_write_new);
  set.emplace("vec_write_old", vec_write_old);
  set.emplace("vec_write", vec_write);
}

}  // namespace pav
