/*
 * Turns drawings into pages by trying renderers in order. vec_read sends Gerber names to gerbv
 * and, when the job applies pens, plotter names to hp2xx; whatever they do not take goes through
 * direct_route, which has a PDF made of the source and renders it with adobe_read. dxf_read uses
 * direct_route alone. The routes share the TPavRead: they may point s_file at a temporary file for
 * a while, and they leave their reasons in error_text or `why` for the reader to join.
 */
#include "engine/readers/vector_readers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/readers/adobe_read.h"
#include "engine/readers/pav_read.h"
#include "engine/readers/reader_output.h"
#include "engine/readers/tool_readers.h"
#include "engine/services/failure_reason.h"
#include "engine/services/file_utils.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/pdf_tools.h"
#include "engine/services/raster_tools.h"
#include "engine/services/run_end_reason.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_sandbox.h"
#include "formats/format_catalog.h"
#include "formats/format_sets.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/image_io.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

// Starts and ends with a semicolon because the keys looked up carry their own, as in ";gbr;". A
// new extension needs one on both sides.
constexpr const char* kGerber =
    ";grb;gbp;gpb;gko;gm2;gbo;gtp;gml;gm1;gbr;gbx;art;sol;stc;sts;plc;pls;drd;top;bot;smt;smb;sst;ssb;tap;gtl;gbl;"
    "gts;gbs;gto;drl;gm4;xln;pho;spl;";
// The plotter renderers draw at most this resolution.
constexpr int kMaxPlotDpi = 2400;

// The job's list is wrapped in semicolons so that its first and last entries can match a key such
// as ";plt;" too.
bool improved(const TMainSettings& s, const char* key) {
  return s.v2r_improve && key_in_list(key, ";" + s.v2r_formats + ";");
}

// Vector sources render at the job's PDF resolution times the zoom.
int plot_dpi(const TMainSettings& s) {
  // Multiplied as long long so that a large resolution times a large zoom cannot overflow before
  // the clamp. 300 dpi at zoom 150 gives 450; 1200 at 300 would give 3600 and is held at 2400.
  const long long dpi = static_cast<long long>(s.adobe_res) * s.vector_zoom / 100;
  return int(std::clamp<long long>(dpi, 1, kMaxPlotDpi));
}

// The plotter renderer's PNG as the one page of the source, on white.
bool take_plot(TPavRead& r, const std::string& png) {
  // No PNG, or an empty one, means the tool drew nothing. error_text is left alone, so the reason
  // the route has just set survives.
  if (get_file_size(png) <= 0) return false;
  TPageSink sink(r);
  try {
    auto page = std::make_unique<TPxBitmap>();
    {
      TImageIO io(page.get());
      io.LoadFromFile(png);
      if (io.Aborting() || page->IsEmpty()) return false;
    }
    if (page->GetHasAlphaChannel()) page->RemoveAlphaChannel(true, clWhite);
    if (page->GetPixelFormat() != px24RGB) page->SetPixelFormat(px24RGB);
    TPxIOParams p;
    if (!sink.in_list()) p.TIFF_Compression = ioTIFF_LZW;
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 3;
    // Clears what an earlier attempt may have left, since has_pages below must answer for this
    // plot only.
    remove_quiet(r.o_file);
    if (!sink.add(std::move(page), &p)) remove_quiet(r.o_file);
  } catch (...) {
    remove_quiet(r.o_file);
    if (r.pages) r.pages->clear();
    r.error_text = current_failure_reason("the plot");
  }
  return has_pages(r);
}

std::string path_arg(const std::string& p) { return !p.empty() && p[0] == '-' ? "./" + p : p; }

bool gerber_route(TPavRead& r, const TMainSettings& s) {
  const ScopedFile png(make_temp_name() + ".png");
  ToolCommand cmd("gerbv.exe", {"-x", "png", "-D", std::to_string(plot_dpi(s)), "-B", "0", "-b", "#FFFFFF", "-f",
                                "#000000FF", "-o", png.path(), path_arg(r.s_file)});
  // "%IF" includes a file by any path: the board alone is there to read.
  std::string why;
  // The exit code only supplies a reason. Whether the route worked is decided by take_plot from
  // the PNG, and a false return lets vec_read go on to the direct converter.
  const int rc = run_confined(cmd, {{r.s_file}, {png.path()}, false, kToolTimeLimitMs}, why);
  if (rc == kRunNotStarted) r.error_text = why;
  else if (rc == kRunEndedEarly) r.error_text = ended_early_reason("gerbv", kToolTimeLimitMs);
  return take_plot(r, png);
}

bool hpgl_route(TPavRead& r, const TMainSettings& s) {
  // hp2xx draws the plot's own extent and no frame around it: there are no corner marks to keep
  // a page area and no margin to cut.
  const ScopedFile png(make_temp_name() + ".png");
  ToolCommand cmd("hp2xx.exe", {"-q", "-m", "png", "-t", "-d", std::to_string(plot_dpi(s)), "-p",
                                hp2xx_pen_widths(s.plt_pens), "-c", hp2xx_pen_colours(s.plt_pens), "-f", png.path(),
                                path_arg(r.s_file)});
  const int rc = run_cmd_and_wait_timeout(cmd, kHidden, kToolTimeLimitMs);
  if (rc == kRunNotStarted) r.error_text = "hp2xx is not installed";
  else if (rc == kRunEndedEarly) r.error_text = ended_early_reason("hp2xx", kToolTimeLimitMs);
  return take_plot(r, png);
}

// The direct converter's PDF of the source, rendered.
void direct_route(TPavRead& r, const TMainSettings& s, const std::string& key, std::string& why) {
  // Reports through `why` and the pages it leaves, not through a return value. It can throw, so
  // both callers wrap it in a try block.
  if (!r.direct_pdf) {
    why = "no direct converter for this source here";
    return;
  }
  const ScopedFile pdf(make_temp_name() + ".pdf");
  TPavRead::TDirectPdf call;
  call.source = r.s_file;
  call.pdf = pdf.path();
  call.path_source = r.path_source;
  call.from_raster = !r.vector2vector;
  call.rtf2tif = key == ";rtf;";
  call.notes = &r.notes;
  why = r.direct_pdf(call).reason;
  if (get_file_size(pdf.path()) <= 0) {
    if (why.empty()) why = "the direct converter made no PDF of it";
    return;
  }
  int k = 1;
  if (key == ";kml;") {
    // Only KML pages are enlarged by their own width; for other sources k stays 1 and the job's
    // zoom acts alone.
    k = kml_zoom_factor(pdf_page_size(pdf));
    if (k == 0) {
      why = "the map's PDF has no page size";
      return;
    }
  }
  TAdobeRender v = adobe_render_values(s);
  v.improve = false;
  if (improved(s, key.c_str())) {
    const ScopedFile fitted(make_temp_name() + ".pdf");
    const ScopedFile thin(make_temp_name() + ".pdf");
    // The target size is given in pixels at 300 dpi and converted to points: 2480 becomes 2480 *
    // 72 / 300 = 595.2, so 595. The thinned PDF replaces the converter's only if both steps
    // succeed; otherwise the unfitted PDF is rendered, still at 300 dpi.
    if (pdf_fit_to_points(pdf, fitted, int(std::lround(s.v2r_width * 72.0 / 300)),
                          int(std::lround(s.v2r_height * 72.0 / 300))) == 0 &&
        exists_file(fitted) && pdf_thin_lines(fitted, thin, s.v2r_line_width) == 0 && exists_file(thin)) {
      std::error_code ec;
      fs::copy_file(thin.path(), pdf.path(), fs::copy_options::overwrite_existing, ec);
    }
    v.resolution = 300;
  }
  if (exists_file(r.o_file)) return;
  v.extract_images = false;
  if (key_in_list(key, formats::set_list(formats::TFormatSet::AlphaDrawings))) v.alpha = true;
  v.color_res = 24;
  const std::string source = r.s_file;
  // adobe_read takes its input from s_file, so the PDF stands in for the source during the call
  // and the name is put back afterwards.
  r.s_file = pdf.path();
  // A KML page with factor 3 at a job zoom of 150 renders at 450.
  const long long zoom = std::clamp<long long>(static_cast<long long>(k) * s.vector_zoom, 1, 100000);
  if (adobe_read(r, int(zoom), v) != 0) why = r.error_text;
  r.s_file = source;
}

// Returns 0 with pages made, or kReadFailed with the joined reasons in error_text and no o_file
// left behind. The improve setting for ";gbr;" or ";plt;" turns the matching plotter route off, so
// those sources go straight to the PDF route, where they can be fitted and thinned.
int vec_read(TPavRead& r, int) {
  const TMainSettings& s = *r.pSettings;
  const std::string key = extension_key(r.s_file);
  const std::string source = r.s_file;
  r.error_text.clear();
  try {
    if (!improved(s, ";gbr;") && key_in_list(key, kGerber) && gerber_route(r, s)) return 0;
    std::string why;
    std::string dwg;
    if (key == ";cal;") {
      // CALS rasters that no raster reader took go to the CAD converters as drawings.
      dwg = make_temp_name() + ".dwg";
      std::error_code ec;
      fs::copy_file(r.s_file, dwg, fs::copy_options::overwrite_existing, ec);
      if (!ec) r.s_file = dwg;
    }
    const ScopedFile dwg_guard(dwg);
    if (!improved(s, ";plt;") && formats::is_plotter_name(key) && s.plt_apply_pens && hpgl_route(r, s)) {
      r.s_file = source;
      return 0;
    }
    // Kept aside because adobe_read may overwrite error_text, and the final message should still
    // tell why the plotter tool failed.
    const std::string plot_reason = r.error_text;
    try {
      // The key is taken again from s_file: a CALS source now goes by its ".dwg" copy and must be
      // treated as that, not as ";cal;".
      direct_route(r, s, extension_key(r.s_file), why);
    } catch (...) {
      why = current_failure_reason();
    }
    // s_file may still name the DWG copy, or the temporary PDF if rendering threw. The steps below
    // and the caller need the real source.
    r.s_file = source;
    // Last resort for RTF: with no printed page, the pictures inside the document become the
    // output. Its own failure is appended to `why` rather than replacing it.
    if (!exists_file(r.o_file) && key == ";rtf;") {
      try {
        rtf_wmf_to_tif(source, r.o_file, s.vector_zoom);
      } catch (...) {
        why += (why.empty() ? "" : "; ") + current_failure_reason("the pictures of the document");
      }
      if (!exists_file(r.o_file)) why += why.empty() ? "the document holds no pictures" : "; it holds no pictures either";
    }
    if (exists_file(r.o_file)) {
      r.error_text.clear();
      return 0;
    }
    // Both attempts are told in the order they ran, for example "hp2xx is not installed; the
    // direct converter made no PDF of it".
    r.error_text = plot_reason.empty() ? why : plot_reason + "; " + why;
  } catch (...) {
    r.s_file = source;
    r.error_text = current_failure_reason();
  }
  remove_quiet(r.o_file);
  return kReadFailed;
}

// A DWG or DXF drawing drawn as the direct converter lays it out in PDF (the DXF in the version
// it reads, a DWG only where a DWG converter is installed), then rendered.
int dxf_read(TPavRead& r, int) {
  std::string why;
  try {
    direct_route(r, *r.pSettings, extension_key(r.s_file), why);
  } catch (...) {
    why = current_failure_reason();
  }
  if (exists_file(r.o_file)) {
    r.error_text.clear();
    return 0;
  }
  remove_quiet(r.o_file);
  r.error_text = why.empty() ? "the drawing could not be drawn" : why;
  return kReadFailed;
}

}  // namespace

std::string hp2xx_pen_widths(const std::vector<TPLTPens>& pens) {
  std::string out = "11111111";
  for (const TPLTPens& p : pens) {
    if (p.num < 1 || p.num > 8) continue;
    std::string w = p.width;
    // strtod would stop at a decimal comma and read "0,5" as 0.
    std::replace(w.begin(), w.end(), ',', '.');
    char* end = nullptr;
    const double mm = std::strtod(w.c_str(), &end);
    if (end == w.c_str() || !(mm > 0)) continue;
    out[std::size_t(p.num - 1)] = char('0' + std::clamp(int(std::lround(mm * 10)), 1, 9));
  }
  return out;
}

// Picks the colour with the smallest squared RGB distance. "RGB(200,30,30)" is 55² + 30² + 30² =
// 4825 from red and 41800 from black, so the pen gets '2'. Pen 8 starts at colour 1 again, as the
// table has seven entries.
std::string hp2xx_pen_colours(const std::vector<TPLTPens>& pens) {
  // hp2xx's colours 1 to 7: black, red, green, blue, cyan, magenta, yellow.
  static const int rgb[7][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
  std::string out = "12345671";
  for (const TPLTPens& p : pens) {
    if (p.num < 1 || p.num > 8) continue;
    int c[3] = {0, 0, 0};
    // Blanks in the pattern match any run of spaces or none, and lower-casing lets "RGB" through.
    // Text without three numbers leaves the pen's default.
    if (std::sscanf(lower_ascii(p.color).c_str(), " rgb ( %d , %d , %d )", &c[0], &c[1], &c[2]) != 3) continue;
    int best = 0;
    long best_d = -1;
    for (int i = 0; i < 7; ++i) {
      long d = 0;
      for (int k = 0; k < 3; ++k) d += long(c[k] - rgb[i][k]) * (c[k] - rgb[i][k]);
      // The strict comparison keeps the earlier colour on a tie: grey 128,128,128 is 48642 from
      // cyan, magenta and yellow alike and becomes cyan.
      if (best_d < 0 || d < best_d) best = i, best_d = d;
    }
    out[std::size_t(p.num - 1)] = char('1' + best);
  }
  return out;
}

// Whole-number division brings a small page up towards 100 mm without passing it: 30 mm gives 3,
// 60 mm gives 1. The width is rounded first, so 0.4 mm counts as no size and returns 0, which also
// keeps the division from meeting a zero.
int kml_zoom_factor(double width_mm) {
  const long long p = std::llround(width_mm);
  if (p <= 0) return 0;
  return p >= 100 ? 1 : int(100 / p);
}

void add_vector_readers(TReaderSet& set) {
  set.emplace("vec_read", vec_read);
  set.emplace("dxf_read", dxf_read);
}

}  // namespace pav
