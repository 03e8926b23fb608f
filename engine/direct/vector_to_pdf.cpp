// Drawings of every family to PDF, PostScript, EPS or Illustrator files.
#include <deque>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/direct/cad_routes.h"
#include "engine/direct/document_routes.h"
#include "engine/direct/pav_direct.h"
#include "engine/direct/pdf_routes.h"
#include "engine/direct/vector_route_kinds.h"
#include "engine/direct/vector_routes.h"
#include "engine/direct/vector_standins.h"
#include "engine/readers/drawing_readers.h"
#include "engine/services/file_utils.h"
#include "engine/services/metadata_dumps.h"
#include "engine/services/tool_runner.h"
#include "formats/format_sets.h"
#include "platform/atomic_file.h"
#include "platform/text.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

namespace fs = std::filesystem;
using namespace vector_route;

// The finish of a PDF made for a PS, EPS or AI destination.
TResult finish_from(TPavDirect& d, const std::string& w, const std::string& output) {
  const std::string de = own_extension(output);
  // A PDF destination was written in place, so nothing is converted and w is left alone.
  if (de == ".pdf") return non_empty(output) ? TResult{} : TResult::fail("");
  TResult r = TResult::fail("");
  if (de == ".ai") {
    std::error_code ec;
    fs::copy_file(w, output, fs::copy_options::overwrite_existing, ec);
    if (d.pSettings->ai_preview) add_xmp_thumbnail(output);
    if (non_empty(output)) r = {};
  } else {
    r = adobe(d, w, output);
  }
  // w goes whatever the result, so it must be a working file and never the output itself;
  // vec2adobe calls this only when the two differ.
  remove_quiet(w);
  // A result may lie in d.TempFiles instead of in output, so either one counts as done.
  return non_empty(output) || !d.TempFiles.empty() ? TResult{} : failure_of(r);
}

// A CorelDRAW or Corel exchange drawing through libcdr's converters: their SVG pages become the
// pages of one PDF. The last way when the office suite made nothing.
TResult corel_to_pdf(TPavDirect& d, const std::string& source, const std::string& pdf) {
  const bool cmx = own_extension(source) == ".cmx";
  const ScopedFile xhtml(tmp(".xhtml"));
  // The absolute path starts with a slash, so a name such as -x.cdr cannot be read as an option.
  ToolCommand to_xhtml(cmx ? "cmx2xhtml.exe" : "cdr2xhtml.exe", {fs::absolute(source).string()});
  to_xhtml.to(xhtml.path());
  if (run_and_wait(to_xhtml) != 0 || !non_empty(xhtml)) return TResult::fail("");
  std::vector<std::string> pages;
  try {
    pages = xhtml_svg_pages(platform::read_file_bytes(xhtml.path()));
  } catch (const std::exception&) {
    return TResult::fail("");
  }
  if (pages.empty()) return TResult::fail("");
  // A deque keeps its elements in place as it grows, and the files have to last until the
  // converter has read them. Each SVG becomes one page, in argument order: three SVGs give a
  // three-page PDF.
  std::deque<ScopedFile> svgs;
  ToolCommand to_pdf("rsvgconvert.exe", {"-f", "pdf", "-o", pdf});
  for (const std::string& page : pages) {
    svgs.emplace_back(tmp(".svg"));
    platform::write_file_atomic(svgs.back().path(), page);
    to_pdf.arg(svgs.back().path());
  }
  // The office suite may have left something under this name; it goes first so that the size test
  // below sees only this run's work.
  remove_quiet(pdf);
  if (run_and_wait(to_pdf) == 0 && non_empty(pdf)) return {};
  remove_quiet(pdf);
  return TResult::fail("");
}

}  // namespace

// Picks a route by the source's extension, trying the branches in order. A branch that returns
// ends the search; EMF, WMF, STL and DGN can fall through to later branches when their own first
// converter does not succeed. temp is only handed on to convert_dwg2pdf.
TResult vec2adobe(TPavDirect& d, const std::string& source, const std::string& output, bool temp) {
  const TMainSettings& s = *d.pSettings;
  const std::string se = own_extension(source), de = own_extension(output), key = key_of(source);
  const bool pdf_out = de == ".pdf";
  // For a.dxf to a.eps the routes fill a temporary PDF that finish() turns into the EPS; for a.pdf
  // they write the output directly.
  const std::string w = pdf_out ? output : tmp(".pdf");
  TSaid said;
  auto finish = [&] { return pdf_out ? (non_empty(output) ? TResult{} : said.fail()) : said.result(finish_from(d, w, output)); };
  if (se == ".pcl" && formats::holds(formats::TFormatSet::PdfAndPostScript, de))
    return said.result(d.call("convert_pcl_pdf", source, output));
  if (se == ".emf" || se == ".wmf") {
    said(d.call("convert_emf2pdf", source, w));
    if (non_empty(w) && finish().ok()) return {};
  }
  if (in(";wpg;", key) || in(kDrawing, key)) {
    if (in(";wpg;", key) || in(kVisio, key)) {
      said(d.call("libre_office_to_pdf", source, w));
    } else if (se == ".cdr" || se == ".cmx") {
      // The last way writes straight into the working PDF, which is the output for a PDF.
      const bool office = said(d.call("libre_office_to_pdf", source, w)).ok() && non_empty(w);
      if (!office && corel_to_pdf(d, source, w).ok()) said.clear();  // the office suite's failure is passed over
      else if (!office && said.last().empty()) said(TResult::fail("neither the office suite nor libcdr could read the drawing"));
    } else {
      said(convert_svg2pdf(d, source, w));
    }
    if (!non_empty(w)) return said.fail();
    return finish();
  }
  if (in(kGis, key)) {
    if (!said(d.call("convert_gis2pdf", source, w)).ok()) return said.fail();
    return finish();
  }
  if (se == ".stl" || se == ".dgn") {
    const ScopedFile t(tmp(".dxf"));
    // Both kinds go through a DXF that lives to the end of this block. Only a failure to make it
    // falls through; once it exists, a failed PDF step is final.
    const bool made = (se == ".stl" ? said(d.call("convert_stl2dxf", source, t)) : said(convert_dgn2dwgdxf(d, source, t))).ok();
    if (made) {
      if (said(convert_dwg2pdf(d, t, w, temp, false)).ok()) return finish();
      return said.fail();
    }
  }
  if (formats::holds(formats::TFormatSet::AutocadDrawings, se)) {
    said(convert_dwg2pdf(d, source, w, temp, true));
    if (!non_empty(w)) return said.fail();
    return finish();
  }
  if (in(kPlotter, key) || key == ";cgm;" || in(kGerber, key)) {
    // These two fields of d carry the job's grey and paper settings into scConvert, and are put
    // back to false and -1 so that a later call does not inherit them.
    d.sc_plt_mono = s.dxf_dwg_gray;
    d.sc_paper_size = s.pdf_paper;
    said(scConvert(d, source, w));
    d.sc_plt_mono = false;
    d.sc_paper_size = -1;
    if (!non_empty(w) && in(kGerber, key)) said(convert_gbr2pdf(d, source, w));
    if (!non_empty(w)) return said.fail();
    return finish();
  }
  // The last resort: a source that got this far is redrawn as a DXF, which is then printed.
  const ScopedFile t(tmp(".dxf"));
  if (said(convert_vec2vec(d, source, t)).ok()) said(convert_dwg2pdf(d, t, w, false, false));
  if (!non_empty(w)) return said.fail();
  return finish();
}

TResult pages2adobe(TPavDirect& d, const std::string& source, const std::string& output) {
  return through_pages_pdf(d, source, output, [&](const std::string& pdf, const std::string& o) { return adobe(d, pdf, o); });
}

}  // namespace pav
