// PDF, PostScript, AI and XPS documents to drawings, one drawing per page.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/direct/cad_routes.h"
#include "engine/direct/pav_direct.h"
#include "engine/direct/pdf_routes.h"
#include "engine/direct/vector_route_kinds.h"
#include "engine/direct/vector_routes.h"
#include "engine/direct/vector_standins.h"
#include "engine/services/content_probes.h"
#include "engine/services/file_utils.h"
#include "engine/services/gerber_routines.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/pdf_tools.h"
#include "engine/services/ps_interpreter.h"
#include "engine/services/svg_rewrites.h"
#include "engine/services/tool_runner.h"
#include "formats/format_sets.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

using namespace vector_route;

// Destinations that keep a page's pictures as they are; the others get them traced.
bool keeps_pictures(const std::string& de) {
  // Decides in adobe2vec whether traced_page may run: a destination in this set gets the page's
  // pictures untouched.
  return formats::holds(formats::TFormatSet::PictureKeepingDrawings, de);
}

// The page rendered at 300 dpi, its dark parts traced into outlines and the outlines fitted to
// the page's size: the page's pictures become line art the drawing formats can hold.
bool traced_page(const std::string& page, const std::string& traced) {
  const std::vector<TPdfPageSize> sizes = pdf_page_sizes(page);
  // The size in points is the target of the final fit, so a page without a usable one cannot be
  // traced; on false the caller goes on with the untraced page.
  if (sizes.empty() || sizes[0].width < 1 || sizes[0].height < 1) return false;
  const ScopedFile grey(tmp(".pgm")), outlines(tmp(".pdf"));
  TPsRun run;
  // One alpha bit switches antialiasing off for text and graphics, which gives the tracer hard
  // edges. At 300 dpi a page of 595 x 842 points becomes about 2479 x 3508 pixels.
  run.device = "pgmraw";
  run.resolution = 300;
  run.options = {"-dAutoRotatePages=/None", "-dGraphicsAlphaBits=1", "-dTextAlphaBits=1"};
  run.output = grey;
  run.input = page;
  if (!run_ps_interpreter(run, grey)) return false;
  if (run_and_wait(ToolCommand("tovec2.exe", {"-b", "pdf", "-o", outlines.path(), "--", grey.path()})) != 0 ||
      !non_empty(outlines))
    return false;
  // Adding 0.5 rounds to the nearest whole point: 595.28 x 841.89 becomes 595 x 842.
  return pdf_fit_to_points(outlines, traced, int(sizes[0].width + 0.5), int(sizes[0].height + 0.5)) == 0 &&
         non_empty(traced);
}

// One page of a PDF to one drawing file; the steps' reasons go to `said`.
void page_to_drawing(TPavDirect& d, const std::string& page, const std::string& on, const std::string& sw, TSaid& said) {
  const TMainSettings& s = *d.pSettings;
  const std::string de = own_extension(on);
  if (de == ".svg") {
    if (s.svg_units == 1) {
      const ScopedFile q(tmp(".pdf"));
      // The factor 25.4 / 72 turns points into millimetres: a page 72 points wide becomes 25.4
      // units wide. This has to happen in the PDF before the SVG is drawn from it.
      if (pdf_scale_pages(page, q, 25.4 / 72) == 0 && pdf2svg_pop(q, on).ok()) svg_pt_to_mm(on);
    } else {
      pdf2svg_pop(page, on);
    }
    // The edits below need a file with content; without one, adobe2vec finds nothing at this path
    // and counts the page as failed.
    if (!non_empty(on)) return;
    if (s.svg_remove_fill) svg_make_outline(on);
    // A stroke width passed by the caller wins over the one in the settings.
    if (!sw.empty()) svg_set_stroke_width(on, sw);
    else if (s.svg_set_sw) svg_set_stroke_width(on, s.svg_sw);
    if (s.svg_set_color) svg_add_background(on, s.svg_color_r, s.svg_color_g, s.svg_color_b);
    if (s.emf_rclbounds && d.g_ext1 == ".emf" && d.g_ext2 == ".svg") svg_remove_pt_units(on);
    return;
  }
  if (de == ".plt") {
    // scConvert gets the page's PDF through these job fields as well as its arguments. The path
    // names a temporary of the current pass, so adobe2vec clears it after the loop.
    d.adobe2plt = true;
    d.adobe2plt_pdf_file = page;
    if (said(scConvert(d, page, on)).ok() && !s.plt_hpgl2) d.change_plt_from_sc(on);
    return;
  }
  if (formats::holds(formats::TFormatSet::OgrDrawings, de)) {
    // DXF is the middle step for this whole set, even when DXF is the destination: the second step
    // then writes it in the version the settings ask for.
    const ScopedFile dxf(tmp(".dxf"));
    if (!said(convert_pdf2dxf(d, page, dxf, false)).ok()) return;
    if (de == ".dxf") said(convert_dwg_dxf(d, dxf, on, s.dxf_version));
    else said(convert_vec2vec(d, dxf, on));
    return;
  }
  // PCL, CGM, EMF, WMF, Gerber and the rest: the stand-ins' PDF half.
  said(scConvert(d, page, on));
  if (de == ".gbr" && non_empty(on)) gerber_set_generator(on);
}

// Page numbers for the error text: 2 gives "page 2", 2 and 5 give "pages 2, 5".
std::string page_list(const std::vector<int>& pages) {
  std::string r = pages.size() == 1 ? "page " : "pages ";
  for (std::size_t i = 0; i < pages.size(); ++i) r += (i ? ", " : "") + std::to_string(pages[i]);
  return r;
}

}  // namespace

// Brings the source to PDF where needed, then takes it apart page by page and hands each page to
// page_to_drawing. A single page ends up as the output alone; several become TempFiles entries,
// the first of them at the output path.
TResult adobe2vec(TPavDirect& d, const std::string& source, const std::string& output, const std::string& sw) {
  TSaid said;
  const TMainSettings& s = *d.pSettings;
  const std::string se = own_extension(source), de = own_extension(output);
  std::string w = source;
  const ScopedFile made(tmp(".pdf"));
  if (formats::holds(formats::TFormatSet::PostScriptPages, se)) {
    if (!said(adobe(d, source, made)).ok()) return said.fail();
    w = made;
  } else if (se == ".xps" || se == ".oxps") {
    if (!said(d.call("convert_xps_pdf", source, made)).ok() || !non_empty(made)) return said.fail();
    w = made;
  }
  const bool may_trace = !keeps_pictures(de) && own_extension(d.s_file) != ".svg";
  // Entries already in TempFiles belong to earlier work; cutting back to this count drops only
  // what this call added.
  const std::size_t noted = d.TempFiles.size();
  std::vector<int> failed;
  int pages = 0;
  remove_quiet(output);
  // A limit of zero or less means no limit; a limit of 3 stops after page 3.
  for (int n = 1; s.pages_limit <= 0 || n <= s.pages_limit; ++n) {
    const ScopedFile pn(tmp(".pdf"));
    // There is no page count here: the first page that cannot be extracted ends the loop. If that
    // is page 1, the count stays 0 and the call fails below.
    if (!said(pdf_page(d, w, pn, n)).ok() || !non_empty(pn)) break;
    ++pages;
    if (s.create_any_thumb && !d.thumb_file.empty() && !exists_file(d.thumb_file))
      pdf_page_to_tif(pn, d.thumb_file, 1, 36);
    std::string page = pn;
    const ScopedFile filtered(tmp(".pdf"));
    // Dropping the pictures takes precedence over tracing them. If the chosen step fails, the page
    // goes on as extracted.
    if (s.ignore_raster == 1) {
      // The pictures go; the vector content stays.
      TPsRun run;
      run.device = "pdfwrite";
      run.options = {"-dAutoRotatePages=/None", "-dFILTERIMAGE"};
      run.output = filtered;
      run.input = pn;
      if (run_ps_interpreter(run, filtered)) page = filtered;
    } else if (may_trace && pdf_has_images(pn) && traced_page(pn, filtered)) {
      page = filtered;
    }
    const std::string on = n == 1 ? output : tmp(de);
    page_to_drawing(d, page, on, sw, said);
    // An empty file is removed so that it cannot pass for a result; the page then lands in the
    // failed list.
    if (exists_file(on) && get_file_size(on) == 0) remove_quiet(on);
    if (non_empty(on)) d.TempFiles.push_back({on, n - 1, {}});
    else failed.push_back(n);
  }
  d.adobe2plt_pdf_file.clear();
  if (pages == 1) {
    d.TempFiles.resize(noted);
    return non_empty(output) ? TResult{} : said.fail();
  }
  if (pages == 0) {
    return said.fail("no page of the document could be read");
  }
  // With three pages of which the second failed, the drawings of pages 1 and 3 are deleted and the
  // reason reads "page 2 of the document could not be converted".
  if (!failed.empty()) {
    // A drawing that lacks pages is no result: what was made goes, and the log names the pages.
    for (std::size_t i = noted; i < d.TempFiles.size(); ++i) remove_quiet(d.TempFiles[i].name);
    d.TempFiles.resize(noted);
    remove_quiet(output);
    return TResult::fail(page_list(failed) + " of the document could not be converted");
  }
  return {};
}

// Success is judged by the output file, which works for several pages too: adobe2vec leaves page 1
// there, and removes it when another page failed.
TResult ai2vec(TPavDirect& d, const std::string& source, const std::string& output) {
  TSaid said;
  const ScopedFile t(tmp(".pdf"));
  if (said(adobe(d, source, t)).ok()) said(adobe2vec(d, t, output));
  return non_empty(output) ? TResult{} : said.fail();
}

}  // namespace pav
