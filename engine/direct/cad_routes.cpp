#include "engine/direct/cad_routes.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/direct/pav_direct.h"
#include "engine/direct/pdf_routes.h"
#include "engine/direct/vector_standins.h"
#include "engine/services/dxf_routines.h"
#include "engine/services/file_utils.h"
#include "engine/services/gdal_vector.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/pdf_tools.h"
#include "engine/services/svg_rewrites.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "engine/services/traced_dxf.h"
#include "settings/main_settings.h"
#include "settings/option_table.h"

namespace pav {

namespace {

namespace fs = std::filesystem;

constexpr int kTries = 5;
constexpr auto kPause = std::chrono::milliseconds(100);
// Drawings larger than this (millimetres) are drawn at a size the SVG tool handles well.
constexpr int kLargeDrawing = 5000;

bool non_empty(const std::string& f) { return file_made(f); }
bool is_dwg(const std::string& f) { return own_extension(f) == ".dwg"; }

TResult no_dwg() { return TResult::fail(missing_vector_module("x.dwg")); }

// Halves to even, as the drawing sizes are rounded.
long round_even(double v) { return std::lrint(v); }

void replace_by(const std::string& from, const std::string& to) { replace_with(from, to); }

// The DGN v8 file is an OLE compound document; OGR reads version 7 only.
bool is_ole_file(const std::string& f) {
  std::ifstream in(f, std::ios::binary);
  unsigned char b[4] = {};
  in.read(reinterpret_cast<char*>(b), 4);
  return in.gcount() == 4 && b[0] == 0xD0 && b[1] == 0xCF && b[2] == 0x11 && b[3] == 0xE0;
}

struct Size {
  int w = 0, h = 0;
};

// The drawing's size in millimetres: the DXF itself, or (when it cannot tell) the copy the DXF
// tool writes of it.
constexpr const char* kNoLayoutWriter = "missing module: dwf (paper layouts are drawn through DWF)";

TResult measure(TPavDirect& d, const std::string& source, int units_choice, Size& s) {
  s = {};
  std::string text;
  if (own_extension(source) == ".dxf") dxf_drawing_size(source, s.w, s.h, text, 1.0f, units_choice);
  if (s.w > 0 && s.h > 0) return {};
  const ScopedFolder g;
  const std::string copy = g / "qvp123.dxf";
  if (TResult r = convert_dwg_dxf(d, source, copy, 4); !r.ok()) {
    s = {};
    return r;
  }
  dxf_drawing_size(copy, s.w, s.h, text, 1.0f, units_choice);
  if (s.w > 0 && s.h > 0) return {};
  s = {};
  // Read, but with nothing that spans an area: there is no page to draw it on.
  return TResult::fail("the drawing is empty or has no width and height");
}

// The longer side becomes n, the other in proportion, halves to even.
Size scaled_to(Size s, int n) {
  const int longer = std::max(s.w, s.h);
  if (longer <= 0) return s;
  return {int(round_even(double(s.w) * n / longer)), int(round_even(double(s.h) * n / longer))};
}

long points_of(int mm) { return round_even(mm * 72.0 / 25.4); }

// The SVG pass and the PDF made from it.
TResult draw_through_svg(TPavDirect& d, const std::string& source, const std::string& output, Size s,
                      const std::string& line_scale) {
  const ScopedFile svg(make_temp_name() + ".svg");
  // A pen plot draws what the page holds: a page painted white would become one filled area.
  const VecKind to = vec_kind_of_name(d.g_ext2.empty() ? std::string() : d.g_ext2.substr(1));
  const bool clear_page = to == VecKind::Hpgl || to == VecKind::Pcl;
  retry_until_made(svg, [&] {
    return pavdxf_svg(source, svg, points_of(s.w), points_of(s.h), line_scale, clear_page);
  });
  if (!non_empty(svg)) return TResult::fail("the drawing could not be drawn");
  if (d.pSettings->dxf_dwg_gray) svg_colors_to_black(svg);
  return convert_svg2pdf_for_dxf(svg, output);
}

}  // namespace

bool retry_until_made(const std::string& expected, const std::function<int()>& attempt) {
  for (int i = 0; i < kTries; ++i) {
    if (i > 0) std::this_thread::sleep_for(kPause);
    const int rc = attempt();
    if (non_empty(expected)) return true;
    if (stop_tools || (rc > 0 && rc < 128)) break;
  }
  return false;
}

std::string drawing_line_scale(int line_width) {
  const float v = static_cast<float>(line_width) / 10000.0f;
  char b[64];
  std::snprintf(b, sizeof b, "%.15g", static_cast<double>(v));
  return b;
}

std::string metafile_line_scale(int line_width) {
  const long v = 3L * line_width;
  char b[64];
  std::snprintf(b, sizeof b, "%ld.%02ld", v / 100, std::labs(v % 100));
  return b;
}

TResult convert_dwg_dxf(TPavDirect& d, const std::string& source, const std::string& output, int version) {
  if (!exists_file(source)) return TResult::fail("");
  if (is_dwg(source) || is_dwg(output)) return no_dwg();
  remove_quiet(output);
  // The tracer's drawings are written again here; the DXF tool reads every other drawing.
  if (const std::optional<TTracedDrawing> traced = read_traced_dxf(source))
    if (write_traced_dxf(*traced, dxf_version_of_code(version), output)) return {};
  retry_until_made(output, [&] { return pavdxf_version(source, output, version); });
  if (!non_empty(output)) {
    remove_quiet(output);
    return TResult::fail("the drawing could not be read");
  }
  return {};
}

TResult convert_dgn2dwgdxf(TPavDirect& d, const std::string& source, const std::string& output) {
  if (is_ole_file(source)) return TResult::fail("missing module: dgn8 (only DGN version 7 drawings can be read here)");
  const ScopedFile dxf(make_temp_name() + ".dxf");
  const TStandin* chain = find_standin(VecKind::Dgn, VecKind::Dxf);
  if (!chain) return TResult::fail("");
  TResult r = run_standin(d, *chain, source, dxf);
  if (!r.ok()) return r;
  // GDAL's DXF header says inches; the DGN's own units are not carried over, so the drawing's
  // numbers are taken as they are.
  dxf_set_unitless(dxf);
  if (d.g_ext2 != ".dxf" && d.g_ext2 != ".dwg") {
    std::error_code ec;
    fs::copy_file(dxf.path(), output, fs::copy_options::overwrite_existing, ec);
  } else {
    r = convert_dwg_dxf(d, dxf, output, d.pSettings->dxf_version);
  }
  return non_empty(output) ? TResult{} : failure_of(r);
}

TResult convert_dwf2pdf(TPavDirect& d, const std::string& source, const std::string& output) {
  // DWFx is an XPS package; classic DWF vectors have no reader here.
  if (own_extension(source) == ".dwfx" && d.has("convert_xps_pdf")) {
    d.call("convert_xps_pdf", source, output);
    if (non_empty(output)) return {};
  }
  return TResult::fail(missing_vector_module(source));
}

TResult convert_one_layer_dwg2pdf(TPavDirect& d, const std::string& source, const std::string& output, bool temp,
                              bool pages, int layout, int line_width) {
  const TMainSettings& s = *d.pSettings;
  int paper = s.pdf_paper;
  const int orientation = d.g_ext2 == ".pdf" ? s.pdf_orientation : 0;
  if (d.g_ext2 == ".ai") paper = s.ai_paper;
  if (d.g_ext1 == ".shp" && paper == options::kOwnSizePaper) paper = options::kA4Paper;
  if (d.from_raster) paper = options::kOwnSizePaper;
  double scale = 1.0;
  std::string line_scale = drawing_line_scale(line_width);
  remove_quiet(output);

  // Paper layouts come from the DWF writer, which has no Linux build.
  if (pages && layout == 2 && !temp) return TResult::fail(kNoLayoutWriter);
  TSaid said;
  if (!temp) {
    Size measured;
    if (TResult r = measure(d, source, s.dxf_dwg_loading_units, measured); !r.ok()) return r;
    Size size = measured;
    if (size.w > kLargeDrawing || size.h > kLargeDrawing) {
      d.width_for_plt = float(size.w);
      d.height_for_plt = size.h;
      size = scaled_to(size, 300);
    }
    scale = 1.02;
    if (said(draw_through_svg(d, source, output, size, line_scale)).ok() && paper != options::kOwnSizePaper) {
      pdf_fit_to_paper(output, (orientation == 0 ? "!" : "") + std::to_string(paper), size.w, size.h, 1.02);
      scale = 1.0;
    }
  } else {
    Size measured;
    if (TResult r = measure(d, source, own_extension(source) == ".dxf" ? d.dxf_units : s.dxf_dwg_loading_units, measured);
        !r.ok())
      return r;
    Size size = measured;
    d.width_for_plt = float(size.w);
    d.height_for_plt = size.h;
    const std::string dest = lower_ascii(s.dest_ext);
    const bool metafile = dest == "wmf" || dest == "emf";
    if (size.w > kLargeDrawing || size.h > kLargeDrawing || metafile) {
      const int n = metafile ? 1500 : 300;
      if (metafile) line_scale = metafile_line_scale(line_width);
      size = scaled_to(size, n);
      const double margin = std::max(measured.w, measured.h) * 0.5 / (n - 1);
      d.width_for_plt = float(measured.w + round_even(2 * margin));
      d.height_for_plt = int(measured.h + round_even(2 * margin));
    } else {
      scale = 1.02;
    }
    said(draw_through_svg(d, source, output, size, line_scale));
  }
  if (!non_empty(output)) {
    remove_quiet(output);
    return said.fail();
  }
  if (scale != 1.0) {
    const ScopedFile t(make_temp_name() + ".pdf");
    if (pdf_scale_pages(output, t, scale) == 0) replace_by(t, output);
  }
  if (temp && d.has("curve_pdf")) said(d.call("curve_pdf", output, output));
  if (non_empty(output) && get_file_size(output) < 1000) remove_blank_pdf_pages(output, 100);
  return non_empty(output) ? TResult{} : said.fail();
}

TResult convert_dwg2pdf(TPavDirect& d, const std::string& source, const std::string& output, bool temp, bool pages) {
  const TMainSettings& s = *d.pSettings;
  const std::string se = own_extension(source);
  if (se == ".dwf" || se == ".dwfx") return convert_dwf2pdf(d, source, output);
  if (is_dwg(source)) return no_dwg();
  const int layout = s.dxf_dwg_layout, line = s.dxf_dwg_line;
  // Model space and paper layouts in one PDF need the layouts' DWF writer: without it the model
  // space alone is drawn, once, below.
  if (temp || !s.dxf_dwg_extract_layers) {
    TResult r = convert_one_layer_dwg2pdf(d, source, output, temp, pages, layout, line);
    if (!r.ok() && layout == 1) {
      // The layouts' second try must not hide why the model space could not be drawn.
      const std::string first = r.reason;
      r = convert_one_layer_dwg2pdf(d, source, output, temp, pages, 2, line);
      if (!r.ok() && r.reason.rfind(kNoLayoutWriter, 0) == 0)
        r = TResult::fail(first.empty() ? "the drawing has nothing that could be drawn" : first);
    }
    return r.ok() && non_empty(output) ? TResult{} : failure_of(r);
  }
  // One page per layer, each with its bookmark.
  const ScopedFolder f;
  std::vector<std::string> names;
  dxf_list_layers(source, names);
  std::vector<std::string> marks;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A layer without entities gets neither a page nor a bookmark: GDAL's cut of the layer tells.
    const ScopedFile cut(make_temp_name() + ".dxf");
    if (dxf_extract_layer(source, cut, names[i]) != 0 || !exists_file(cut) || vector_feature_count(cut) == 0) continue;
    // The page is the whole drawing with the other layers switched off: it keeps the drawing's
    // extents and units (GDAL's cut says inches, and spans the layer alone).
    const ScopedFile one(make_temp_name() + ".dxf");
    if (dxf_show_only_layer(source, one, names[i]) != 0 || !exists_file(one)) continue;
    const std::string page = f / (zero_pad(int(marks.size() + 1), 10) + ".pdf");
    if (convert_one_layer_dwg2pdf(d, one, page, true, false, layout, line).ok()) marks.push_back(names[i]);
  }
  if (marks.empty()) return TResult::fail("no layer of the drawing could be drawn");
  merge_pdf_folder_stepwise(f.path() + "/", output);
  if (!non_empty(output)) return TResult::fail("");
  const ScopedFile marked(make_temp_name() + ".pdf");
  if (pdf_add_page_bookmarks(output, marked, marks)) replace_by(marked, output);
  if (pages && s.multipage_loading == 1 && !s.loading_pages.empty()) {
    const ScopedFile kept(make_temp_name() + ".pdf");
    if (pdf2pdf_pages(d, output, kept, s.loading_pages).ok()) replace_by(kept, output);
  }
  return non_empty(output) ? TResult{} : TResult::fail("");
}

}  // namespace pav
