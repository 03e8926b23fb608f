#include "engine/direct/vector_standins.h"

#include <filesystem>
#include <system_error>

#include "engine/direct/gis_routes.h"
#include "engine/direct/pav_direct.h"
#include "engine/direct/pdf_routes.h"
#include "engine/direct/plt_lines.h"
#include "engine/direct/plt_to_svg.h"
#include "engine/services/dxf_tool_server.h"
#include "engine/services/file_utils.h"
#include "engine/services/gdal_vector.h"
#include "engine/services/gerber_routines.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/ps_interpreter.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_sandbox.h"
#include "engine/services/traced_dxf.h"
#include "engine/services/tool_runner.h"
#include "settings/main_settings.h"
#include "formats/format_sets.h"
#include "settings/option_table.h"

namespace pav {

namespace {

namespace fs = std::filesystem;

// The Gerber board is drawn at this resolution before it is traced back into Gerber regions.
constexpr int kGerberTraceDpi = 1200;

bool non_empty(const std::string& f) { return file_made(f); }

// A path as a tool argument: a name beginning with "-" would be read as an option.
std::string path_arg(const std::string& p) { return !p.empty() && p[0] == '-' ? "./" + p : p; }

int run_tool(std::string_view program, const std::vector<std::string>& args, bool private_temp = false) {
  // The DXF tool goes through the job's server of it.
  if (program == "pavdxf.exe") return run_dxf_tool(args);
  ToolCommand c{std::string(program)};
  c.args = args;
  c.private_temp = private_temp;
  return run_and_wait(c);
}

// An outside tool on a file that came from outside, in the sandbox: it reads `in` and writes
// `out`. ogr2ogr's work is done by GDAL in an engine process of its own instead, which opens
// the source as every GIS source opens (its extension's driver, no virtual dataset, no address).
// A reason the tool gives (GDAL's, a sandbox that could not start) goes to `why`.
int run_stranger_tool(std::string_view program, const std::vector<std::string>& args, const std::string& in,
                      const std::string& out, std::string& why) {
  if (program == "ogr2ogr.exe") {
    // "-f FORMAT out in": the options are what is left without the two names.
    std::vector<std::string> options;
    for (const std::string& a : args)
      if (a != path_arg(in) && a != path_arg(out)) options.push_back(a);
    why = isolated_vector_translate(out, in, options);
    return why.empty() ? 0 : 1;
  }
  ToolCommand c{std::string(program)};
  c.args = args;
  std::string confined;
  const int rc = run_confined(c, {{in}, {out}}, confined);
  if (rc == kRunNotStarted) why = confined;
  return rc;
}

// --- Our own steps ----------------------------------------------------------------------------

// HPGL to SVG with the job's pens (black with one-colour output); the commands passed over go to
// the log's notes.
TResult own_hpgl_to_svg(TPavDirect& d, const std::string& in, const std::string& out) {
  std::vector<TPLTPens> pens = d.pSettings->plt_pens;
  if (d.sc_plt_mono)
    for (TPLTPens& p : pens) p.color = "rgb(0,0,0)";
  if (!convert_plt2svg(in, out, *d.pSettings, &pens, &d.notes).ok()) return TResult::fail("");
  if (plt_svg_draws(out)) return {};
  remove_quiet(out);
  return TResult::fail("the plot draws nothing");
}

TResult ran(bool ok) { return ok ? TResult{} : TResult::fail(""); }

// PDF to PostScript for pstoedit, in safe mode.
TResult own_ps2write(TPavDirect&, const std::string& in, const std::string& out) {
  TPsRun run;
  run.device = "ps2write";
  run.output = out;
  run.input = in;
  return ran(run_ps_interpreter(run, out));
}

// A PDF as a raster PDF (every page one image).
TResult own_pdfraster(TPavDirect&, const std::string& in, const std::string& out) {
  TPsRun run;
  run.device = "pdfimage24";
  run.resolution = 300;
  run.output = out;
  run.input = in;
  return ran(run_ps_interpreter(run, out));
}

TResult own_tif(TPavDirect&, const std::string& in, const std::string& out) {
  TPsRun run;
  run.device = "tiff24nc";
  run.resolution = 300;
  run.output = out;
  run.input = in;
  return ran(run_ps_interpreter(run, out));
}

// The first page in 1 bit at 1200 dpi, traced into Gerber regions.
TResult own_pdf_to_gerber(TPavDirect&, const std::string& in, const std::string& out) {
  const ScopedFile bmp(make_temp_name() + ".bmp");
  TPsRun run;
  run.device = "bmpmono";
  run.resolution = kGerberTraceDpi;
  run.first_page = run.last_page = 1;
  run.output = bmp;
  run.input = in;
  if (!run_ps_interpreter(run, bmp)) return TResult::fail("");
  bitmap_to_gerber(bmp, out, kGerberTraceDpi);
  return ran(non_empty(out));
}

TResult own_libre_office(TPavDirect& d, const std::string& in, const std::string& out) {
  return d.call("libre_office_to_pdf", in, out);
}

// gerbv draws an aperture of any size, and its page grows with it: a board beyond the largest
// page a PDF holds (200 inches) is refused before a later step renders or traces that page.
constexpr double kLargestPdfPagePt = 14400;

}  // namespace

TResult board_page_checked(TPavDirect&, const std::string& in, const std::string& out) {
  const std::vector<TPdfPageSize> pages = pdf_page_sizes(in);
  if (pages.empty()) return TResult::fail("");
  for (const TPdfPageSize& p : pages)
    if (!(p.width <= kLargestPdfPagePt && p.height <= kLargestPdfPagePt))
      return TResult::fail("the board is larger than the largest PDF page (200 inches)");
  replace_with(in, out);
  return ran(non_empty(out));
}

namespace {

TResult own_copy(TPavDirect&, const std::string& in, const std::string& out) {
  std::error_code ec;
  fs::copy_file(in, out, fs::copy_options::overwrite_existing, ec);
  return ran(!ec);
}

// pstoedit's formats; "-dt" draws text as outlines.
#define PSTOEDIT(fmt) {"pstoedit", {"pstoedit.exe", "-dt", "-f", fmt, "$in", "$out"}, nullptr, {}}
#define PS2WRITE {"ps2write", {}, own_ps2write, ".ps"}
#define BOARD_PAGE {"board size", {}, board_page_checked, {}}
#define OGR(fmt) {"ogr2ogr", {"ogr2ogr.exe", "-f", fmt, "$out", "$in"}, nullptr, {}}
#define TO_DXF_FIRST PS2WRITE, {"pstoedit", {"pstoedit.exe", "-dt", "-f", "dxf_s:-mm", "$in", "$out"}, nullptr, ".dxf"}

}  // namespace

VecKind vec_kind_of_name(std::string_view dx) {
  const std::string k = ";" + lower_ascii(std::string(dx)) + ";";
  if (k == ";pdfraster;") return VecKind::PdfRaster;
  const auto in = [&](formats::TFormatSet set) { return formats::set_list(set).find(k) != std::string_view::npos; };
  if (in(formats::TFormatSet::PlotterDrawings)) return VecKind::Hpgl;
  if (k == ";dxf;") return VecKind::Dxf;
  if (k == ";pdf;") return VecKind::Pdf;
  if (k == ";cgm;") return VecKind::Cgm;
  if (in(formats::TFormatSet::OfficeDrawings)) return VecKind::Office;
  if (k == ";mif;") return VecKind::Mif;
  if (k == ";pcl;") return VecKind::Pcl;
  if (k == ";emf;") return VecKind::Emf;
  if (k == ";wmf;") return VecKind::Wmf;
  if (k == ";svg;") return VecKind::Svg;
  if (k == ";dgn;") return VecKind::Dgn;
  if (k == ";shp;") return VecKind::Shp;
  if (k == ";tif;" || k == ";tiff;") return VecKind::Tif;
  if (in(formats::TFormatSet::GerberNames)) return VecKind::Gerber;
  return VecKind::Other;
}

VecKind vec_kind_of(const std::string& path) {
  std::string e = own_extension(path);
  if (!e.empty()) e.erase(0, 1);
  return vec_kind_of_name(e);
}

const std::vector<TStandin>& vector_standins() {
  using K = VecKind;
  static const std::vector<TStandin> table = {
      // To PDF.
      {K::Hpgl, K::Pdf,
       {{"hpgl to svg", {}, own_hpgl_to_svg, ".svg"}, {"librsvg", {"rsvgconvert.exe", "-f", "pdf", "-o", "$out", "$in"}}}},
      {K::Dxf, K::Pdf, {{"pavdxf", {"pavdxf.exe", "pdf", "$in", "$out"}}}},
      {K::Gerber, K::Pdf, {{"gerbv", {"gerbv.exe", "-x", "pdf", "-o", "$out", "$in"}, nullptr, ".pdf"}, BOARD_PAGE}},
      {K::Office, K::Pdf, {{"libreoffice", {}, own_libre_office, {}}}},
      {K::Cgm, K::Pdf, {{"libreoffice", {}, own_libre_office, {}}}},
      {K::Mif, K::Pdf, {{"ogr2ogr", {"ogr2ogr.exe", "-f", "DXF", "$out", "$in"}, nullptr, ".dxf"},
                        {"pavdxf", {"pavdxf.exe", "pdf", "$in", "$out"}}}},
      {K::Pdf, K::Pdf, {{"copy", {}, own_copy, {}}}},
      // From PDF.
      {K::Pdf, K::Dxf, {PS2WRITE, PSTOEDIT("dxf_s:-mm")}},
      {K::Pdf, K::Hpgl, {PS2WRITE, PSTOEDIT("hpgl")}},
      {K::Pdf, K::Pcl, {PS2WRITE, PSTOEDIT("pcl")}},
      {K::Pdf, K::Cgm, {PS2WRITE, PSTOEDIT("plot-cgm")}},
      {K::Pdf, K::Emf, {{"inkscape", {"inkscape.exe", "--pdf-page=1", "--export-type=emf", "--export-filename=$out", "$in"}}}},
      {K::Pdf, K::Wmf, {{"inkscape", {"inkscape.exe", "--pdf-page=1", "--export-type=wmf", "--export-filename=$out", "$in"}}}},
      {K::Pdf, K::Gerber, {{"gerber trace", {}, own_pdf_to_gerber, {}}}},
      {K::Pdf, K::PdfRaster, {{"pdfimage24", {}, own_pdfraster, {}}}},
      {K::Pdf, K::Tif, {{"tiff24nc", {}, own_tif, {}}}},
      {K::Pdf, K::Svg, {{"pdf2svg", {"pdf2svg.exe", "$in", "$out", "1"}}}},
      {K::Pdf, K::Dgn, {TO_DXF_FIRST, OGR("DGN")}},
      {K::Pdf, K::Shp, {TO_DXF_FIRST, OGR("ESRI Shapefile")}},
      {K::Pdf, K::Mif, {TO_DXF_FIRST, OGR("MapInfo File")}},
      // Between drawings without a PDF.
      {K::Mif, K::Dxf, {OGR("DXF")}},
      {K::Dgn, K::Dxf, {OGR("DXF")}},
      {K::Shp, K::Dxf, {OGR("DXF")}},
      {K::Dxf, K::Shp, {OGR("ESRI Shapefile")}},
      {K::Dxf, K::Mif, {OGR("MapInfo File")}},
  };
  return table;
}

#undef PSTOEDIT
#undef PS2WRITE
#undef BOARD_PAGE
#undef OGR
#undef TO_DXF_FIRST

const TStandin* find_standin(VecKind from, VecKind to) {
  for (const TStandin& s : vector_standins())
    if (s.from == from && s.to == to) return &s;
  return nullptr;
}

TResult run_standin(TPavDirect& d, const TStandin& chain, const std::string& source, const std::string& output) {
  remove_quiet(output);
  std::vector<std::unique_ptr<ScopedFile>> between;
  std::string in = source;
  for (std::size_t i = 0; i < chain.steps.size(); ++i) {
    const TStandinStep& st = chain.steps[i];
    const bool last = i + 1 == chain.steps.size();
    std::string out = output;
    if (!last) {
      between.push_back(std::make_unique<ScopedFile>(make_temp_name() + std::string(st.out_ext)));
      out = between.back()->path();
    }
    std::string why;
    if (st.own) {
      why = st.own(d, in, out).reason;
    } else {
      std::vector<std::string> args;
      for (std::size_t a = 1; a < st.argv.size(); ++a) {
        std::string v(st.argv[a]);
        if (v == "$in") v = path_arg(in);
        else if (v == "$out") v = path_arg(out);
        else if (const auto p = v.find("$out"); p != std::string::npos) v.replace(p, 4, out);
        args.push_back(v);
      }
      const int rc = st.argv[0] == "pavdxf.exe" ? run_tool(st.argv[0], args) : run_stranger_tool(st.argv[0], args, in, out, why);
      // pstoedit and ogr2ogr leave what they began on a failure: only a clean end counts.
      if (rc != 0 && (st.argv[0] == "pstoedit.exe" || st.argv[0] == "ogr2ogr.exe")) remove_quiet(out);
    }
    if (!non_empty(out)) {
      remove_quiet(out);
      return TResult::fail(!why.empty() ? why : std::string(st.label) + " made nothing from " + fs::path(source).filename().string());
    }
    in = out;
  }
  return {};
}

TResult scConvert(TPavDirect& d, const std::string& source, const std::string& output) {
  const TMainSettings& s = *d.pSettings;
  std::string dx = own_extension(output);
  if (!dx.empty()) dx.erase(0, 1);
  if (lower_ascii(dx) == "pdf" && s.rasterize_vector) dx = "pdfraster";
  const VecKind from = vec_kind_of(source), to = vec_kind_of_name(dx);
  remove_quiet(output);
  TResult r = TResult::fail("");
  if (const TStandin* direct = find_standin(from, to)) {
    r = run_standin(d, *direct, source, output);
  } else {
    // Through a PDF: the first half writes it, the second reads it.
    const TStandin* a = find_standin(from, VecKind::Pdf);
    const TStandin* b = find_standin(VecKind::Pdf, to);
    if (a && b) {
      const ScopedFile pdf(make_temp_name() + ".pdf");
      r = run_standin(d, *a, source, pdf);
      if (r.ok()) r = run_standin(d, *b, pdf, output);
    } else {
      const bool from_missing = !a && from != VecKind::Pdf;
      r = TResult::fail(missing_vector_module(from_missing ? source : output));
    }
  }
  if (!r.ok() || !non_empty(output)) {
    remove_quiet(output);
    return failure_of(r);
  }
  if (to == VecKind::Pdf) {
    // The page list, then the paper.
    if (s.multipage_loading == 1 && !s.loading_pages.empty()) {
      const ScopedFile kept(make_temp_name() + ".pdf");
      if (pdf2pdf_pages(d, output, kept, s.loading_pages).ok()) {
        remove_quiet(output);
        std::error_code ec;
        fs::copy_file(kept.path(), output, ec);
      }
    }
    // A paper code puts the drawing on that paper, fitted and centred (or keeps its own size).
    int wmm = 0, hmm = 0;
    const std::string code = std::to_string(d.sc_paper_size);
    if (d.sc_paper_size != options::kOwnSizePaper && paper_code_mm(code, wmm, hmm)) pdf_fit_to_paper(output, code, wmm, hmm, 1.0);
  }
  if (to == VecKind::Dxf && s.dxf_units == 2 && d.g_ext2 == ".dxf") {
    // The stand-ins draw in millimetres; the job asks for inches.
    const ScopedFile inches(make_temp_name() + ".dxf");
    run_tool("pavdxf.exe", {"inch", path_arg(output), path_arg(inches)});
    if (!non_empty(inches)) {
      remove_quiet(output);
      return TResult::fail("the drawing could not be written in inches");
    }
    replace_with(inches, output);
  }
  return ran(non_empty(output));
}

TResult convert_pdf2dxf(TPavDirect& d, const std::string& source, const std::string& output, bool spline) {
  const TMainSettings& s = *d.pSettings;
  const std::string de = own_extension(output);
  remove_quiet(output);
  std::string pdf = source;
  const ScopedFile from_ai(make_temp_name() + ".pdf");
  if (own_extension(source) == ".ai") {
    if (TResult r = adobe(d, source, from_ai); !r.ok()) return r;
    pdf = from_ai;
  }
  if (d.from_cdr) spline = false;
  if (d.from_vsd || d.adobe2plt) spline = true;
  // Our DXF drawings are in millimetres, whatever the unit choice (pstoedit's own unit is the
  // point); "inch" output is scaled from them.
  (void)s;
  std::string format = spline ? "dxf_s:-splineasbezier -mm" : "dxf_s:-splineaspolyline -mm";
  if (de == ".dwg") return TResult::fail(missing_vector_module(output));
  const TStandin chain{VecKind::Pdf, VecKind::Dxf,
                       {{"ps2write", {}, own_ps2write, ".ps"},
                        {"pstoedit", {"pstoedit.exe", "-dt", "-f", format, "$in", "$out"}, nullptr, {}}}};
  if (TResult r = run_standin(d, chain, pdf, output); !r.ok()) return r;
  // pstoedit writes a drawing with an empty ENTITIES section for a page it cannot follow: that is
  // no drawing, and the caller's next way must get its turn.
  if (drawing_without_entities(output)) {
    remove_quiet(output);
    return TResult::fail("pstoedit drew no entity from " + fs::path(source).filename().string());
  }
  return {};
}

bool drawing_without_entities(const std::string& file) {
  if (!file_made(file)) return true;
  return vector_feature_count(file) == 0;
}

bool file_made(const std::string& file) { return exists_file(file) && get_file_size(file) > 0; }

void replace_with(const std::string& from, const std::string& to) {
  if (!file_made(from)) return;
  std::error_code ec;
  fs::remove(to, ec);
  fs::rename(from, to, ec);
  if (ec) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    remove_quiet(from);
  }
}

std::string missing_vector_module(const std::string& file) {
  std::string e = lower_ascii(own_extension(file));
  if (!e.empty()) e.erase(0, 1);
  if (e == "dwg") return "missing module: dwg (Debian 12 has no library that reads or writes DWG)";
  if (e == "dwf" || e == "dwfx") return "missing module: dwf (no DWF converter is packaged for Debian)";
  if (e == "skp" || e == "skb") return "missing module: skp (no SketchUp reader is packaged for Linux)";
  if (e == "swf") return "missing module: swf (no SWF writer is packaged for Debian)";
  return "missing module: " + (e.empty() ? std::string("vector") : e) + " (no " + upper_ascii(e) +
         " converter is packaged for Debian)";
}

std::string_view dxf_version_name(int code) { return dxf_version_of_code(code); }

int pavdxf_version(const std::string& source, const std::string& output, int code) {
  remove_quiet(output);
  return run_tool("pavdxf.exe", {"version", std::to_string(code), path_arg(source), path_arg(output)});
}

int pavdxf_svg(const std::string& source, const std::string& output, long width_pt, long height_pt,
               const std::string& line_scale, bool clear_page) {
  remove_quiet(output);
  std::vector<std::string> args{"svg", path_arg(source), path_arg(output), std::to_string(width_pt),
                                std::to_string(height_pt), line_scale};
  if (clear_page) args.push_back("clear");
  return run_tool("pavdxf.exe", args);
}

}  // namespace pav
