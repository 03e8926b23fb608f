#include "engine/direct/pdf_routes.h"

#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/direct/pav_direct.h"
#include "engine/services/content_probes.h"
#include "engine/services/file_utils.h"
#include "engine/services/image_to_pdf.h"
#include "engine/services/metadata_dumps.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/pdf_tools.h"
#include "engine/services/run_end_reason.h"
#include "engine/services/ps_interpreter.h"
#include "engine/services/svg_cleanup.h"
#include "engine/services/svg_rewrites.h"
#include "engine/services/svg_render.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "engine/services/tool_sandbox.h"
#include "engine/writers/pdf_writers.h"
#include "formats/format_sets.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

namespace fs = std::filesystem;

std::uintmax_t size_of(const std::string& f) {
  std::error_code ec;
  const std::uintmax_t n = fs::file_size(f, ec);
  return ec ? 0 : n;
}

// Done when the tool wrote the output and it is not empty; the tools here give no reason.
TResult made(const std::string& output) {
  return exists_file(output) && size_of(output) > 0 ? TResult{} : TResult::fail("");
}

// A temporary folder removed with everything in it when the scope ends.
struct TempTree {
  std::string path = make_temp_name();
  TempTree() {
    std::error_code ec;
    fs::create_directories(path, ec);
  }
  ~TempTree() { delete_tree(path); }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// The job's interpreter options, block by block, as the routes put them together.
struct Options {
  const TMainSettings& s;
  const TPavDirect& d;
  std::vector<std::string> v;

  Options& font_path() {
    const std::string p(trim_blanks(s.adobe_font_path));
    if (!p.empty()) v.push_back("-sFONTPATH=" + p);
    return *this;
  }
  Options& crop(bool on) {
    if (on) v.push_back("-dEPSCrop");
    return *this;
  }
  Options& images() {
    if (d.compress_pdf) {
      v.push_back("-dPDFSETTINGS=/ebook");
      v.push_back("-dColorImageResolution=" +
                  std::to_string(static_cast<long>(std::nearbyint(s.pdf_jpg_quality * 175.0 / 100.0))));
    } else {
      v.insert(v.end(), {"-dAutoFilterColorImages=false", "-dAutoFilterGrayImages=false",
                         "-dColorImageFilter=/FlateEncode", "-dGrayImageFilter=/FlateEncode",
                         "-dAutoFilterMonoImages=false", "-dMonoImageFilter=/CCITTFaxEncode"});
    }
    return *this;
  }
  Options& icc() {
    if (s.pdf_the_icc && !trim_blanks(s.pdf_icc).empty() && exists_file(s.pdf_icc))
      v.push_back((s.pdf_cmyk ? "-sDefaultCMYKProfile=" : "-sDefaultRGBProfile=") + s.pdf_icc);
    return *this;
  }
  Options& colour() {
    v.push_back("-dAutoRotatePages=/None");
    const char* model = s.pdf_cmyk ? "CMYK" : "RGB";
    v.push_back(std::string("-sColorConversionStrategyForImages=") + model);
    v.push_back(std::string("-sColorConversionStrategy=") + model);
    v.push_back(std::string("-dProcessColorModel=/Device") + model);
    return *this;
  }
  Options& no_rotation() {
    v.push_back("-dAutoRotatePages=/None");
    return *this;
  }
};

Options options_of(const TPavDirect& d) { return Options{*d.pSettings, d, {}}; }

// Why the interpreter made nothing: a run cut short by the user's stop says so, else `what`.
std::string interpreter_failed(const std::string& what) {
  return stop_job ? ended_early_reason("the PostScript interpreter", 0) : what;
}

bool interpret(const std::string& device, std::vector<std::string> options, const std::string& source,
               const std::string& output, const std::string& expected) {
  TPsRun run;
  run.device = device;
  run.options = std::move(options);
  run.output = output;
  run.input = source;
  return run_ps_interpreter(run, expected);
}

// The interpreter takes "%d" in an output name as the page number: a "%" of the folder or name
// itself is doubled.
std::string literal_output(const std::string& path) {
  std::string r;
  for (char c : path) r += c == '%' ? std::string("%%") : std::string(1, c);
  return r;
}

// Pages first..last (0: from the start, to the end) of the source through the device into the
// output, whose "%" are kept as they are; `resolution` above 0 sets the drawing resolution.
bool interpret_pages(const std::string& device, std::vector<std::string> options, const std::string& source,
                     const std::string& output, int first, int last, int resolution = 0) {
  TPsRun run;
  run.device = device;
  run.resolution = resolution;
  run.first_page = first;
  run.last_page = last;
  run.options = std::move(options);
  run.output = literal_output(output);
  run.input = source;
  return run_ps_interpreter(run, output);
}

bool is_postscript_ext(const std::string& ext) { return formats::holds(formats::TFormatSet::PostScriptNames, ext); }

// The source as a PDF the page routines can count and cut, into `pdf`: the PDF itself, or the
// PostScript distilled once into `scratch`. Fails when neither works.
TResult countable_pdf(const std::string& source, const std::string& scratch, std::string& pdf) {
  const std::string ext = own_extension(source);
  pdf = source;
  if (!is_postscript_ext(ext) || is_pdf_text(source)) return {};
  std::vector<std::string> o;
  if (ext == ".eps" || ext == ".epi") o.push_back("-dEPSCrop");
  pdf = scratch;
  if (interpret("pdfwrite", o, source, scratch, scratch)) return {};
  pdf.clear();
  return TResult::fail(interpreter_failed("the PostScript interpreter could not read the file"));
}

// The pages of a PDF into `n`; fails, saying why, when it has none that can be read.
TResult page_count_of_pdf(const std::string& pdf, int& n) {
  n = pdf_page_count(pdf);
  if (n > 0) return {};
  return TResult::fail(pdf_needs_password(pdf) ? "the PDF needs a password" : "the file cannot be read as a PDF");
}

int limit_of(const TMainSettings& s, int pages) { return s.pages_limit > 0 ? std::min(pages, s.pages_limit) : pages; }

// AI output: one file per page, each a PDF-generation AI (a PDF under the ".ai" name).
TResult adobe_to_ai(TPavDirect& d, const std::string& source, const std::string& output) {
  const TMainSettings& s = *d.pSettings;
  const ScopedFile distilled(make_temp_name() + ".pdf");
  std::string pdf;
  if (TResult r = countable_pdf(source, distilled, pdf); !r.ok()) return r;
  int all = 0;
  TSaid said;
  said(page_count_of_pdf(pdf, all));
  const int pages = limit_of(s, all);
  int written = 0;
  for (int n = 1; n <= pages; ++n) {
    const std::string t = make_temp_name() + ".ai";
    if (!said(pdf_page(d, pdf, t, n)).ok()) break;
    d.TempFiles.push_back({t, n - 1, {}});
    if (s.ai_preview) add_xmp_thumbnail(t);
    ++written;
  }
  if (written == 0) return said.fail();
  remove_quiet(output);
  return {};
}

}  // namespace

TResult document_page_count(const std::string& source, int& pages) {
  pages = 0;
  const ScopedFile distilled(make_temp_name() + ".pdf");
  std::string pdf;
  if (TResult r = countable_pdf(source, distilled, pdf); !r.ok()) return r;
  return page_count_of_pdf(pdf, pages);
}

TResult adobe(TPavDirect& d, const std::string& source_in, const std::string& output) {
  const TMainSettings& s = *d.pSettings;
  std::string source = source_in;
  const ScopedFile without_blanks(make_temp_name() + ".pdf"), cmyk_first(make_temp_name() + ".pdf");
  try {
    const std::string se = own_extension(source_in), de = own_extension(output);
    // A PDF without a readable page would come out as one blank page: it fails here.
    int count = 0;
    if (se == ".pdf")
      if (TResult r = page_count_of_pdf(source, count); !r.ok()) return r;
    // Blank pages go from a copy; the source itself is never changed.
    if (s.skip_blank && se == ".pdf" && copy_file_over(source, without_blanks)) {
      remove_blank_pdf_pages(without_blanks, s.skip_blank_accuracy);
      if (!exists_file(without_blanks)) return TResult::fail("All pages are blank.");
      source = without_blanks;
    }
    if (s.eps_cmyk && (de == ".eps" || de == ".ps")) {
      Options o = options_of(d);
      o.v = {"-dAutoFilterColorImages=false", "-dAutoFilterGrayImages=false", "-dColorImageFilter=/FlateEncode",
             "-dGrayImageFilter=/FlateEncode"};
      o.font_path().no_rotation();
      o.v.insert(o.v.end(), {"-sColorConversionStrategy=CMYK", "-dProcessColorModel=/DeviceCMYK"});
      if (interpret("pdfwrite", o.v, source, cmyk_first, cmyk_first)) source = cmyk_first;
    }
    if (de == ".ai") return adobe_to_ai(d, source, output);

    const bool crop_pdf = se == ".eps" ? s.adobe_crop_eps : formats::holds(formats::TFormatSet::PostScriptPages, se);
    const bool crop_ps = (s.adobe_crop_eps && se == ".eps") || se == ".ai";
    if (de == ".pdf") {
      Options o = options_of(d);
      o.font_path().crop(crop_pdf).images().icc().colour();
      if (!interpret("pdfwrite", o.v, source, output, output))
        return TResult::fail(interpreter_failed("the PostScript interpreter could not convert the file"));
      return {};
    }
    if (de == ".ps" && s.multipage_option != 3) {
      Options o = options_of(d);
      o.font_path().crop(crop_ps).no_rotation();
      return interpret("ps2write", o.v, source, output, output) ? TResult{} : TResult::fail("");
    }
    if (!formats::holds(formats::TFormatSet::EpsOutputs, de)) return TResult::fail("");
    // One file per page: base001.eps, base002.eps, ... (past 999 the numbers simply grow).
    const std::string base = output.substr(0, output.size() - de.size());
    Options o = options_of(d);
    o.font_path().crop(crop_ps).no_rotation();
    const std::string first = base + "001" + de;
    const bool ok = interpret("eps2write", o.v, source, literal_output(base) + "%03d" + de, first);
    std::vector<std::string> pages;
    for (int i = 1;; ++i) {
      const std::string name = base + (i < 1000 ? zero_pad(i, 3) : std::to_string(i)) + de;
      if (!exists_file(name)) break;
      pages.push_back(name);
    }
    if (!ok) {
      for (const std::string& p : pages) remove_quiet(p);
      return TResult::fail("");
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (s.eps_preview && (de == ".eps" || de == ".epi")) add_eps_tiff_preview(pages[i]);
      d.TempFiles.push_back({pages[i], static_cast<int>(i), {}});
    }
    if (pages.size() == 1 && copy_file_over(pages[0], output)) {
      remove_quiet(pages[0]);
      d.TempFiles.back().name = output;
    }
    return pages.empty() ? TResult::fail("") : TResult{};
  } catch (const std::exception& e) {
    return TResult::fail(e.what());
  }
}

TResult pdf_page(TPavDirect& d, const std::string& source, const std::string& output, int page) {
  remove_quiet(output);
  const ScopedFile distilled(make_temp_name() + ".pdf");
  std::string pdf;
  if (TResult r = countable_pdf(source, distilled, pdf); !r.ok()) return r;
  int pages = 0;
  if (TResult r = page_count_of_pdf(pdf, pages); !r.ok()) return r;
  if (page < 1 || page > pages) return TResult::fail("");
  Options o = options_of(d);
  o.font_path().icc().colour();
  return interpret_pages("pdfwrite", o.v, pdf, output, page, page) ? TResult{} : TResult::fail("");
}

TResult pdf2pdf(TPavDirect& d, const std::string& source, const std::string& output) {
  const TMainSettings& s = *d.pSettings;
  const std::string orig = own_extension(d.original_filename);
  if (lower_ascii(s.orig_dest_ext) == "swf" || formats::main_extension(orig) == "dcm")
    return copy_file_over(source, output) ? TResult{} : TResult::fail("");
  try {
    const ScopedFile distilled(make_temp_name() + ".pdf");
    std::string pdf;
    if (TResult r = countable_pdf(source, distilled, pdf); !r.ok()) return r;
    int all = 0;
    if (TResult r = page_count_of_pdf(pdf, all); !r.ok()) return r;
    const int pages = limit_of(s, all);
    // The whole document goes through the interpreter once; pages are then cut in-process.
    const ScopedFile rewritten(make_temp_name() + ".pdf");
    Options o = options_of(d);
    o.font_path().images().icc().colour();
    if (!interpret_pages("pdfwrite", o.v, pdf, rewritten, pages < all ? 1 : 0, pages < all ? pages : 0))
      return TResult::fail(interpreter_failed("the PostScript interpreter could not rewrite the PDF"));
    if (pages == 1 || s.multipage_option != 3) return copy_file_over(rewritten, output) ? TResult{} : TResult::fail("");
    for (int j = 1; j <= pages; ++j) {
      const std::string p = make_temp_name() + "page_" + zero_pad(j, 10) + ".pdf";
      if (!extract_pdf_pages(rewritten, p, j, j)) break;
      d.TempFiles.push_back({p, j, {}});
    }
    return d.TempFiles.empty() ? TResult::fail("") : TResult{};
  } catch (const std::exception& e) {
    return TResult::fail(e.what());
  }
}

TResult pdf2pdf_with_ocr(TPavDirect& d, const std::string& source, const std::string& output) {
  const TMainSettings& s = *d.pSettings;
  remove_quiet(output);
  if (std::string why = ocr_unavailable_reason(s.searchable_pdf_lang); !why.empty()) return TResult::fail(why);
  int all = 0;
  if (TResult r = page_count_of_pdf(source, all); !r.ok()) return r;
  const int pages = limit_of(s, all);
  // One grey TIFF of every page and one recognition run over it: the language model is loaded
  // once, not once a page.
  const ScopedFolder work;
  const std::string tif = work / "pages.tif", base = work / "ocr";
  Options o = options_of(d);
  o.font_path();
  o.v.push_back("-sCompression=lzw");
  if (!interpret_pages("tiffgray", o.v, source, tif, 1, pages, s.adobe_res > 0 ? s.adobe_res : 300))
    return TResult::fail(interpreter_failed("the interpreter could not draw the pages"));
  constexpr long kPageMs = 300000;
  const int limit = int(std::min<long>(kPageMs * pages, 2000000000L));
  const int rc = run_ocr(tif, base, s.searchable_pdf_lang, limit);
  const int got = pdf_page_count(base + ".pdf");
  if (got != pages)
    return TResult::fail(rc == kRunEndedEarly ? "text recognition did not finish in time"
                         : got == 0          ? "text recognition made no PDF"
                                             : "text recognition gave " + std::to_string(got) + " of " +
                                          std::to_string(pages) + " pages");
  return copy_file_over(base + ".pdf", output) ? TResult{} : TResult::fail("");
}

TResult pdf2pdf_pages(TPavDirect& d, const std::string& pdf, const std::string& output, const std::string& list) {
  const TMainSettings& s = *d.pSettings;
  int count = 0;
  if (TResult r = page_count_of_pdf(pdf, count); !r.ok()) return r;
  std::vector<int> pages;
  for (int p = 1; p <= count; ++p) {
    if (!TMainSettings::in_list(p, list)) continue;
    if (s.pages_limit > 0 && static_cast<int>(pages.size()) >= s.pages_limit) break;
    pages.push_back(p);
  }
  if (pages.empty()) return TResult::fail("");
  return keep_pdf_pages(pdf, output, pages) && exists_file(output) ? TResult{} : TResult::fail("");
}

TResult pdf2svg_pop(const std::string& source, const std::string& output) {
  remove_quiet(output);
  run_and_wait(ToolCommand("pdf2svg.exe", {source, output, "1"}));
  if (exists_file(output) && size_of(output) < 10)
    run_and_wait(ToolCommand("inkscape.exe", {"--pdf-page=1", "--export-area-drawing", "--export-plain-svg",
                                              "--export-type=svg", "--export-filename=" + output, "--", source}));
  return made(output);
}

TResult convert_pdf2pcl(TPavDirect& d, const std::string& source, const std::string& output) {
  const TMainSettings& s = *d.pSettings;
  remove_quiet(output);
  if (pcl_device(s.pcl_mono).empty()) return TResult::fail(pcl_device_reason(s.pcl_mono));
  int pages = 0;
  if (TResult r = page_count_of_pdf(source, pages); !r.ok()) return r;
  // The printer gets pictures of the pages: every page in one run, laid out on the job's paper.
  const TempTree work;
  const std::string tif = work.file("pages.tif"), laid = work.file("pages.pdf");
  Options o = options_of(d);
  o.font_path();
  o.v.push_back("-sCompression=lzw");
  const int dpi = s.output_dpi_x > 0 ? s.output_dpi_x : 300;
  if (!interpret_pages(s.pcl_mono == 0 ? "tiff24nc" : "tiffgray", o.v, source, tif, 0, 0, dpi))
    return TResult::fail(interpreter_failed("the interpreter could not draw the PDF's pages"));
  int zoom = 0;
  if (image_to_pdf(tif, laid, 0, s.pcl_paper, 100, s.output_dpi_x, s.dpi_option == 1, s.pcl_pos, 0, zoom, pages) != 0 ||
      !exists_file(laid))
    return TResult::fail("the pages could not be laid out for printing");
  if (std::string why = pdf_to_pcl(laid, output, s); !why.empty()) return TResult::fail(why);
  return {};
}

namespace {

enum class PdfVersion { v14, own };

void inkscape_export(const std::string& source, const std::string& output, bool drawing_area,
                     PdfVersion version = PdfVersion::v14) {
  const std::string type = own_extension(output).substr(1);
  // Inkscape draws the pictures a drawing names, beside it or anywhere on the disk: the drawing
  // goes into the sandbox alone, as a copy, and the result comes back out.
  const ScopedFolder work;
  const std::string drawing = work / ("drawing" + own_extension(source)), made = work / ("made." + type);
  std::error_code ec;
  fs::create_directories(work / "home", ec);
  if (!copy_file_over(source, drawing)) return;
  ToolCommand c("inkscape.exe", {drawing_area ? "--export-area-drawing" : "--export-area-page"});
  if (type == "pdf" && version == PdfVersion::v14) c.arg("--export-pdf-version=1.4");
  if (type == "svg") c.arg("--export-plain-svg");
  c.arg("--export-type=" + type).arg("--export-filename=" + made).arg("--").arg(drawing);
  TToolSandbox box;
  box.writable = {work.path()};
  box.home = work / "home";
  std::string why;
  if (!sandbox_command(c, box, why)) return;
  run_and_wait(c);
  if (exists_file(made)) copy_file_over(made, output);
}

// The page is the drawing's own size: rsvg-convert reads "-w"/"-h" as pixels, so the numbers of a
// drawing sized in pt, mm or in would shrink or grow it (300pt handed in as 300 px is a page of
// 225 pt).
// The drawing comes in on standard input: without a file name, the renderer has no folder to
// take a sibling file or picture from, and draws only what the drawing itself holds.
void rsvg_pdf(const std::string& source, const std::string& output) {
  ToolCommand c("rsvgconvert.exe");
  c.arg("-f").arg("pdf").arg("-o").arg(output);
  c.from(source);
  // A drawing it gives up on (too many references) leaves the pages drawn so far: no result.
  if (run_and_wait(c) != 0) remove_quiet(output);
}

}  // namespace

TResult convert_pdf2emfwmf(TPavDirect& d, const std::string& source, const std::string& output) {
  remove_quiet(output);
  const std::string se = own_extension(source), de = own_extension(output);
  if (de != ".emf" && de != ".wmf") return TResult::fail("a page is written as EMF or WMF only");
  const ScopedFile distilled(make_temp_name() + ".pdf");
  std::string pdf = source;
  if (is_postscript_ext(se) && !is_pdf_text(source)) {
    if (TResult r = adobe(d, source, distilled); !r.ok() || !exists_file(distilled)) return failure_of(r);
    pdf = distilled;
  } else if (se == ".xps" || se == ".oxps") {
    if (TResult r = d.call("convert_xps_pdf", source, distilled); !r.ok() || !exists_file(distilled)) return failure_of(r);
    pdf = distilled;
  }
  int pages = 0;
  if (TResult r = page_count_of_pdf(pdf, pages); !r.ok()) return r;
  // Inkscape draws the first page only; pstoedit's metafiles come out empty.
  ToolCommand c("inkscape.exe", {"--pdf-page=1", "--export-type=" + de.substr(1), "--export-filename=" + output, "--", pdf});
  run_and_wait(c);
  if (size_of(output) > 0) return {};
  remove_quiet(output);
  return TResult::fail("Inkscape could not write the page as " + de.substr(1));
}

TResult convert_svg2pdf(TPavDirect& d, const std::string& source, const std::string& output) {
  remove_quiet(output);
  const std::string se = own_extension(source), de = own_extension(output);
  if (se == ".svg" && de == ".emf") {
    inkscape_export(source, output, true);
    return exists_file(output) ? TResult{} : TResult::fail("");
  }
  if (se != ".svg") {
    inkscape_export(source, output, true);
  } else if (file_mentions_inkscape(source)) {
    inkscape_export(source, output, false);
    // Inkscape 1 keeps its own SVG features in such a PDF; drawn back as plain SVG (the job's
    // fonts put in) and exported once more, the PDF holds only what it shows. pdf2svg writes
    // true points, so the sizes stay as they are.
    if (exists_file(output) && is_inkscape1_svg(source)) {
      const ScopedFile plain(make_temp_name() + ".svg"), normal(make_temp_name() + ".svg");
      if (pdf2svg_pop(output, plain).ok()) {
        svg_normalize(plain, normal, d.pSettings->svg_fonts);
        inkscape_export(exists_file(normal) ? normal.path() : plain.path(), output, false);
      }
    }
  } else if (d.from_raster) {
    inkscape_export(source, output, d.svg_without_wh);
  } else if (d.simple_conversion) {
    rsvg_pdf(source, output);
  } else {
    inkscape_export(source, output, true);
  }
  // A missing or next to empty PDF: the SVG renderer tries once more.
  if (!exists_file(output) || size_of(output) <= 999) rsvg_pdf(source, output);
  return made(output);
}

TResult convert_svg2pdf_for_dxf(const std::string& source, const std::string& output) {
  remove_quiet(output);
  // The drawing's SVG gives its size in points, which the renderer keeps; a size handed to it
  // would be taken as pixels (three quarters of a point). A small one is drawn here.
  if (svg_to_pdf_in_process(source, output)) return {};
  rsvg_pdf(source, output);
  return made(output);
}

namespace {

TResult inkscape_to(const std::string& source, const std::string& output, PdfVersion version = PdfVersion::v14,
                    bool drawing_area = true) {
  remove_quiet(output);
  // Inkscape tells a Visio stencil from a drawing by its extension only.
  const ScopedFile drawing(make_temp_name() + ".vsd");
  const bool stencil = own_extension(source) == ".vss" && copy_file_over(source, drawing);
  inkscape_export(stencil ? drawing.path() : source, output, drawing_area, version);
  return made(output);
}

}  // namespace

TResult inkscape2svg(const std::string& source, const std::string& output) { return inkscape_to(source, output); }
TResult inkscape2eps(const std::string& source, const std::string& output) { return inkscape_to(source, output); }
TResult inkscape2pdf(const std::string& source, const std::string& output) {
  return inkscape_to(source, output, PdfVersion::own);
}
TResult inkscape_page_pdf(const std::string& source, const std::string& output) {
  return inkscape_to(source, output, PdfVersion::v14, false);
}

TResult crop_pdf(TPavDirect& d, const std::string& pdf) {
  // The interpreter draws a damaged file as an empty page: only a readable PDF is cropped.
  if (pdf_page_count(pdf) == 0) return TResult::fail("");
  const ScopedFile eps(make_temp_name() + ".eps"), cropped(make_temp_name() + ".pdf");
  Options o = options_of(d);
  o.no_rotation();
  if (!interpret("eps2write", o.v, pdf, literal_output(eps), eps)) return TResult::fail("");
  if (!interpret("pdfwrite", {"-dEPSCrop"}, eps, literal_output(cropped), cropped)) return TResult::fail("");
  return copy_file_over(cropped, pdf) ? TResult{} : TResult::fail("");
}

TResult curve_pdf(TPavDirect& d, const std::string& pdf) { return pdf_text_to_curves(pdf); }

TResult pdf_text_to_curves(const std::string& pdf) {
  int pages = 0;
  if (TResult r = page_count_of_pdf(pdf, pages); !r.ok()) return r;
  const TempTree folder;
  for (int n = 1; n <= pages; ++n) {
    const std::string p = folder.file(zero_pad(n, 10) + ".pdf"), svg = folder.file(zero_pad(n, 10) + ".svg");
    if (!extract_pdf_pages(pdf, p, n, n)) return TResult::fail("");
    // The SVG renderer keeps each page at the size the SVG gives it (the page, not the drawing).
    if (pdf2svg_pop(p, svg).ok()) rsvg_pdf(svg, p + ".new");
    if (!exists_file(p + ".new") || size_of(p + ".new") == 0)
      return TResult::fail("page " + std::to_string(n) + " could not be turned into outlines");
    remove_quiet(svg);
    std::error_code ec;
    fs::rename(p + ".new", p, ec);
    if (ec) return TResult::fail("");
  }
  return merge_pdf_folder_stepwise(folder.path + "/", pdf) == 0 ? TResult{} : TResult::fail("");
}

}  // namespace pav
