/*
 * Makes PDF, AI, PCL and searchable PDF files from the job's raster, and the PDF from which EPS
 * and PS are converted. make_pdf wraps the raster pages; Ghostscript then changes colours, splits
 * pages or writes the printer job, while the searchable road sends one grey page at a time through
 * tesseract and merges the results. Tools mostly write into temporary places, and move_into brings
 * a finished file to its final name. Success is judged mainly by a non-empty file being there,
 * with the exit code often serving just to word the reason.
 */
#include "engine/writers/pdf_writers.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "engine/services/file_utils.h"
#include "engine/services/image_to_pdf.h"
#include "engine/services/page_list.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/ps_interpreter.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/image_io.h"
#include "imagecore/proc/image_proc.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

// Five minutes, counted per page, so a long document is not stopped for its total length.
constexpr int kOcrPageMs = 300000;

// A tool can create its output and then fail, so an empty file counts as no file.
bool non_empty(const std::string& p) { return exists_file(p) && get_file_size(p) > 0; }

// Moves a finished file into place; false (and the file gone) when that fails.
bool move_into(const std::string& from, const std::string& to) {
  std::error_code ec;
  // A rename cannot cross file systems; the copy below covers that case and overwrites ec with its
  // own outcome. The source is removed even when the copy fails, so a caller cannot try again from
  // it.
  fs::rename(from, to, ec);
  if (ec) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    remove_quiet(from);
  }
  return !ec && exists_file(to);
}

// The colour options of a pdfwrite run: CMYK or RGB throughout, the job's profile as the
// default of that space when it asks for one, images kept lossless (JPEG ones pass unchanged).
// With `as_written`, pages keep their orientation and the job's extra font folder is used.
std::vector<std::string> pdfwrite_options(const TMainSettings& s, bool cmyk, bool as_written = true) {
  // Automatic filter choice has to be off, or pdfwrite may pick JPEG for an image by itself and
  // ignore the Flate filters named here.
  std::vector<std::string> o = {"-dAutoFilterColorImages=false", "-dAutoFilterGrayImages=false",
                                "-dColorImageFilter=/FlateEncode", "-dGrayImageFilter=/FlateEncode",
                                "-dPassThroughJPEGImages=true"};
  if (as_written) o.insert(o.begin(), "-dAutoRotatePages=/None");
  const std::string space = cmyk ? "CMYK" : "RGB";
  o.push_back("-sColorConversionStrategyForImages=" + space);
  o.push_back("-sColorConversionStrategy=" + space);
  o.push_back("-dProcessColorModel=/Device" + space);
  if (s.pdf_the_icc && exists_file(s.pdf_icc)) {
    o.push_back((cmyk ? "-sDefaultCMYKProfile=" : "-sDefaultRGBProfile=") + s.pdf_icc);
    // In its safer mode Ghostscript opens just the files it was permitted to read, so naming the
    // profile is not enough.
    o.push_back("--permit-file-read=" + s.pdf_icc);
  }
  const std::string fonts(trim_blanks(s.adobe_font_path));
  if (as_written && !fonts.empty()) {
    o.push_back("-sFONTPATH=" + fonts);
    // A permission covers the contents of a folder when the path ends in a slash, so "/data/fonts"
    // is passed as "/data/fonts/".
    o.push_back("--permit-file-read=" + (fonts.back() == '/' ? fonts : fonts + "/"));
  }
  return o;
}

// Every page of a PDF as its own file, in one pdfwrite run: TempFiles gets (file, page) for
// each. The number of files made.
int split_pages(TPavConvert& c, const std::string& pdf, bool cmyk, const std::string& ext) {
  const ScopedFolder work(make_temp_name());
  TPsRun run;
  run.device = "pdfwrite";
  run.options = pdfwrite_options(*c.pSettings, cmyk);
  // Ghostscript fills in the page number from 1, giving 00001.pdf, 00002.pdf and so on. The
  // zero_pad width in the loop below must stay equal to this pattern.
  run.output = work / "%05d.pdf";
  run.input = pdf;
  run.messages = work / "messages.txt";
  run_ps(run);
  c.TempFiles.clear();
  // The number of pages is not asked for: the first missing or empty file ends the loop. File
  // 00003.pdf is listed as page 2, because TempFiles counts from 0.
  for (int n = 1;; ++n) {
    const std::string page = work / (zero_pad(n, 5) + ".pdf");
    if (!non_empty(page)) break;
    const std::string name = make_temp_name() + ext;
    if (move_into(page, name)) c.TempFiles.push_back({name, n - 1, {}});
  }
  return int(c.TempFiles.size());
}

// Every page of a LaserJet job starts with the driver's offset registration (ESC &l-180u36Z);
// each one becomes the job's own, so all pages print at the same place. False when the copy
// could not be written.
bool set_page_offsets(const std::string& source, const std::string& target, int x, int y) {
  // The sequence is 11 bytes long. Its replacement may be shorter or longer, as x = 10 and y = -20
  // give "10u-20Z", so the job is copied to a second file and not patched in place.
  static const std::string find = "\x1b&l-180u36Z";
  const std::string put = "\x1b&l" + std::to_string(x) + "u" + std::to_string(y) + "Z";
  std::ifstream in(source, std::ios::binary);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!in || !out) return false;
  std::vector<char> block(1 << 20);
  std::string pending;  // the tail that may begin a registration cut by the block's end
  for (;;) {
    // The last read is usually short and sets the fail bit, so gcount tells how much arrived and
    // bad() alone counts as an error. A read of 0 bytes ends the loop.
    in.read(block.data(), std::streamsize(block.size()));
    const std::size_t got = std::size_t(in.gcount());
    if (in.bad()) return false;
    pending.append(block.data(), got);
    std::string done;
    std::size_t from = 0;
    for (std::size_t at; (at = pending.find(find, from)) != std::string::npos; from = at + find.size())
      done.append(pending, from, at - from).append(put);
    // Up to 10 bytes, one less than the sequence, are held back for the next block. If a block
    // ends in ESC and "&l-18", that tail waits until "0u36Z" arrives and the whole is found. The
    // count never reaches back before `from`, or bytes already replaced would be written again. At
    // the end of the file nothing is held back.
    const std::size_t keep = got == 0 ? 0 : std::min(pending.size() - from, find.size() - 1);
    done.append(pending, from, pending.size() - from - keep);
    pending.erase(0, pending.size() - keep);
    out.write(done.data(), std::streamsize(done.size()));
    if (!out) return false;
    if (got == 0) break;
  }
  // Closing flushes the last buffered bytes, so a full disk may show up just here; the stream is
  // tested afterwards.
  out.close();
  return bool(out);
}


// The PDF (or CMYK PDF) of the intermediate raster, as adobe_write and pcl_write make it.
struct TPdfMaking {
  // The defaults are in use: pcl_write keeps compression 0 (lossless) and quality 100, and
  // adobe_write keeps position 3.
  int compression = 0, paper = 0, quality = 100, position = 3, orientation = 0;
};

bool make_pdf(TPavConvert& c, const std::string& output, const TPdfMaking& m) {
  const TMainSettings& s = *c.pSettings;
  int zoom = 0, pages = 0;
  // The pages are turned upright as every other writer gets them: a source's own file by its
  // orientation tag, the page list's working file (pages as decoded) as it is.
  const bool upright = !c.pages || c.s_file == c.pages->source_file();
  const int r = image_to_pdf(c.s_file, output, m.compression, m.paper, m.quality, s.output_dpi_x, s.dpi_option == 1,
                             m.position, m.orientation, zoom, pages, upright);
  // The zoom and page count go back to the job object even when the PDF failed.
  c.swf_zoom = zoom;
  c.result_pages = pages;
  return r == 0 && non_empty(output);
}

// Serves PDF and AI, told apart by o_file's extension, and also the PDF step of postscript_route,
// where o_file is a temporary .pdf. An RGB file is written directly; a CMYK one is first made as a
// lossless RGB PDF and then converted by Ghostscript. Splitting into pages comes last, on the
// finished colours.
TResult adobe_write(TPavConvert& c) {
  const TMainSettings& s = *c.pSettings;
  const bool ai = own_extension(c.o_file) == ".ai";
  const bool cmyk = ai ? s.ai_cmyk : s.pdf_cmyk;
  TPdfMaking m;
  // Comic-book pages are photographs: DCT whatever the job says.
  m.compression = key_in_list(extension_key(c.file_name), ";cbr;cbz;") ? 4 : s.pdf_compression;
  m.paper = s.pdf_paper;
  m.quality = s.pdf_jpg_quality;
  m.orientation = s.pdf_orientation;
  // An old file of this name must go first, or the checks for an existing output would take it for
  // the new one.
  remove_quiet(c.o_file);
  if (!cmyk) {
    if (!make_pdf(c, c.o_file, m)) return TResult::fail("the pages could not be written as a PDF");
  } else {
    // Lossless first, so the colour conversion works on the pixels as they are.
    m.compression = 0;
    m.quality = 100;
    const ScopedFile rgb(make_temp_name() + ".pdf");
    if (!make_pdf(c, rgb, m)) return TResult::fail("the pages could not be written as a PDF");
    const ScopedFolder work(make_temp_name());
    TPsRun run;
    run.device = "pdfwrite";
    run.options = pdfwrite_options(s, true);
    run.output = work / "cmyk.pdf";
    run.input = rgb;
    run.messages = work / "messages.txt";
    const int rc = run_ps(run);
    if (!non_empty(run.output) || !move_into(run.output, c.o_file))
      return TResult::fail(rc == kRunNotStarted ? "the PostScript/PDF interpreter (Ghostscript) is not installed"
                                          : "the interpreter could not convert the PDF to CMYK");
  }
  const int pages = pdf_page_count(c.o_file);
  // AI files hold one page, so they are split whatever multipage_option says. A PDF is split under
  // option 3, but not on its way to PostScript, where the converter needs the whole document. A
  // three-page AI job ends as three temporary files for pages 0, 1 and 2, without o_file.
  if ((ai || (s.multipage_option == 3 && !c.to_eps)) && pages > 1) {
    if (split_pages(c, c.o_file, cmyk, ai ? ".ai" : ".pdf") > 0) {
      remove_quiet(c.o_file);
      return {};
    }
    // split_pages has emptied TempFiles, so the unsplit document is listed again and stays the
    // result.
    c.TempFiles = {{c.o_file, 0, {}}};
  }
  return exists_file(c.o_file) ? TResult{} : TResult::fail("the PDF was not written");
}

TResult pcl_write(TPavConvert& c) {
  const TMainSettings& s = *c.pSettings;
  // Tested before the layout, so that an undefined device number such as 4 costs no work.
  if (pcl_device(s.pcl_mono).empty()) return TResult::fail(pcl_device_reason(s.pcl_mono));
  TPdfMaking m;
  m.paper = s.pcl_paper;
  m.position = s.pcl_pos;
  const ScopedFile pdf(make_temp_name() + ".pdf");
  if (!make_pdf(c, pdf, m)) return TResult::fail("the pages could not be laid out for printing");
  const std::string why = pdf_to_pcl(pdf, c.o_file, s);
  return why.empty() ? TResult{} : TResult::fail(why);
}

// Loads one page at a time, saves it as a grey TIFF and lets tesseract make a PDF of it. Under
// multipage_option 3 those PDFs are the result, listed in TempFiles; otherwise they are collected
// in the work folder and merged into pdf_file. A page that fails ends the whole job.
TResult to_pdf_with_ocr(TPavConvert& c, const std::string& source, const std::string& pdf_file) {
  const TMainSettings& s = *c.pSettings;
  if (std::string why = ocr_unavailable_reason(s.searchable_pdf_lang); !why.empty()) return TResult::fail(why);
  const ScopedFolder work(make_temp_name());
  const bool per_page = s.multipage_option == 3;
  // Convert has already listed o_file for this option, and that file is not made here.
  if (per_page) c.TempFiles.clear();
  const TPavHeader h = read_header(source);
  const int count = h.pages > 0 ? h.pages : 1;
  for (int v = 0; v < count; ++v) {
    // With ten digits the names sort in page order: page 2 comes before page 10. The base has no
    // extension because tesseract adds ".pdf" itself.
    const std::string base = work / ("page_" + zero_pad(v + 1, 10));
    {
      // The inner scope frees the decoded page before text recognition starts.
      TPxBitmap page;
      TImageIO io(&page);
      io.Params().SetImageIndex(v);
      io.LoadFromFile(source);
      if (io.Aborting() || page.IsEmpty()) return TResult::fail("page " + std::to_string(v + 1) + " cannot be read: " + io.ErrorText());
      // Transparency has to go before the grey conversion, as the page is saved with a single
      // sample per pixel.
      if (page.GetHasAlphaChannel()) page.RemoveAlphaChannel(true, clWhite);
      TImageProc proc;
      proc.SetAttachedPxBitmap(&page);
      proc.ConvertToGray();
      io.Params().BitsPerSample = 8;
      io.Params().SamplesPerPixel = 1;
      io.Params().TIFF_Compression = ioTIFF_LZW;
      // The index still points at page v of the source, while the new TIFF holds one page.
      io.Params().SetImageIndex(0);
      io.SaveToFile(base + ".tif");
      if (io.Aborting()) return TResult::fail("page " + std::to_string(v + 1) + " cannot be prepared: " + io.ErrorText());
    }
    const int rc = run_ocr(base + ".tif", base, s.searchable_pdf_lang, kOcrPageMs);
    // Removed on failure too, and before the merge, so the page images do not pile up in the
    // folder.
    remove_quiet(base + ".tif");
    if (!non_empty(base + ".pdf"))
      return TResult::fail("text recognition made no PDF of page " + std::to_string(v + 1) +
                         (rc == kRunEndedEarly ? " (stopped: it took too long)" : ""));
    if (per_page) {
      const std::string name = make_temp_name() + ".pdf";
      if (!move_into(base + ".pdf", name)) return TResult::fail("the PDF of page " + std::to_string(v + 1) + " could not be kept");
      c.TempFiles.push_back({name, v, {}});
    }
  }
  if (per_page) return {};
  // The merged file lies beside the work folder, not in it, so it cannot be picked up as one of
  // the pages being merged.
  const std::string merged = work.path() + ".pdf";
  const ScopedFile merged_guard(merged);
  if (merge_pdf_folder_stepwise(work.path() + "/", merged) != 0 || !non_empty(merged))
    return TResult::fail("the recognised pages could not be merged");
  remove_quiet(pdf_file);
  if (!move_into(merged, pdf_file)) return TResult::fail("the searchable PDF could not be written");
  return {};
}

// EPS, PS and EPI: the PDF of this unit, then the direct converter's PostScript conversion.
TResult postscript_route(TPavConvert& c) {
  const std::string target = c.o_file;
  const ScopedFile pdf(make_temp_name() + ".pdf");
  // adobe_write writes to c.o_file, so the temporary name is lent to it and the target put back
  // before the result is looked at. to_eps keeps the PDF in one piece, and stays set until the
  // next Convert.
  c.o_file = pdf.path();
  c.to_eps = true;
  const TResult r = adobe_write(c);
  c.o_file = target;
  if (!r.ok()) return r;
  TTempFiles files;
  // Without a converter the route fails with a reason, since calling an empty std::function would
  // throw.
  const TResult rd = c.postscript_from_pdf ? c.postscript_from_pdf(pdf.path(), target, files)
                                           : TResult::fail("no PDF to PostScript converter was handed to the writer");
  const std::string& why = rd.reason;
  // The converter writes one file a page and lists them; one page keeps the asked name.
  if (rd.ok() && files.empty() && non_empty(target)) files.push_back({target, 0, {}});
  // One missing or empty page spoils the set: the files made are then removed, so a partial
  // document is not reported as written.
  const bool whole =
      rd.ok() && !files.empty() && std::all_of(files.begin(), files.end(), [](const TTempFile& f) { return non_empty(f.name); });
  if (!whole) {
    remove_quiet(target);
    for (const TTempFile& f : files) remove_quiet(f.name);
    return TResult::fail(why.empty() ? "the PDF could not be converted to " + own_extension(target) : why);
  }
  // The entry Convert or adobe_write left in TempFiles is replaced by the converter's own list.
  c.TempFiles.clear();
  for (const TTempFile& f : files) c.TempFiles.push_back({f.name, f.page, {}});
  return {};
}

// One page of a PDF through pdfwrite with these options; nothing for a page it does not have.
int one_pdf_page(const std::vector<std::string>& options, const std::string& source, const std::string& output,
                 int page) {
  // Pages count from 1 here: for a five-page source, 0 and 6 both return 1. The old output is
  // removed before that test, so a refused page leaves no stale file behind.
  remove_quiet(output);
  const int count = pdf_page_count(source);
  if (page < 1 || page > count) return 1;
  const ScopedFolder work(make_temp_name());
  TPsRun run;
  run.device = "pdfwrite";
  run.options = options;
  run.first_page = run.last_page = page;
  run.output = work / "page.pdf";
  run.input = source;
  run.messages = work / "messages.txt";
  // Here the exit code counts as well: a file left by a run that reported an error is not kept.
  if (run_ps(run) != 0 || !non_empty(run.output)) return 1;
  return move_into(run.output, output) ? 0 : 1;
}

}  // namespace

// Returns 0 when the page was written and 1 otherwise. The page keeps its orientation, and
// pdf_cmyk picks the colour space.
int pdf_page(TPavConvert& c, const std::string& source, const std::string& output, int page) {
  return one_pdf_page(pdfwrite_options(*c.pSettings, c.pSettings->pdf_cmyk), source, output, page);
}

// Differs from pdf_page in following eps_cmyk and in passing neither the fixed orientation nor the
// extra font folder.
int pdf_page_for_eps(TPavConvert& c, const std::string& source, const std::string& output, int page) {
  return one_pdf_page(pdfwrite_options(*c.pSettings, c.pSettings->eps_cmyk, false), source, output, page);
}

std::string pcl_device_reason(int pcl_mono) {
  return "PCL device " + std::to_string(pcl_mono) + " is not one of 0-3 (colour or mono PCL XL, LaserJet 4, 3)";
}

// Returns an empty string on success, else the reason, with the output removed.
std::string pdf_to_pcl(const std::string& pdf, const std::string& output, const TMainSettings& s) {
  const std::string device = pcl_device(s.pcl_mono);
  if (device.empty()) return pcl_device_reason(s.pcl_mono);
  remove_quiet(output);
  TPsRun run;
  run.device = device;
  run.output = output;
  run.input = pdf;
  const int rc = run_ps(run);
  if (!non_empty(output)) {
    remove_quiet(output);
    return rc == kRunNotStarted ? "the PostScript/PDF interpreter (Ghostscript) is not installed"
                                : "the interpreter could not write the PCL job";
  }
  // Just the two LaserJet devices, 2 and 3, are treated; the PCL XL jobs of devices 0 and 1 stay
  // as Ghostscript wrote them.
  if (s.pcl_mono == 2 || s.pcl_mono == 3) {
    // The LaserJet jobs carry the driver's offset registration; the job's own offsets replace it.
    const int x = s.pcl_mono == 2 ? s.pcl4_x : s.pcl3_x, y = s.pcl_mono == 2 ? s.pcl4_y : s.pcl3_y;
    // set_page_offsets reads one file while writing another, so the shifted job needs a name of
    // its own before it replaces the output.
    const ScopedFile shifted(make_temp_name() + ".pcl");
    if (!set_page_offsets(output, shifted.path(), x, y) || !non_empty(shifted) || !move_into(shifted, output)) {
      remove_quiet(output);
      return "the PCL job's offsets could not be set";
    }
  }
  return {};
}

// An empty name means there is no such device; pcl_write and pdf_to_pcl both test for it.
std::string pcl_device(int pcl_mono) {
  switch (pcl_mono) {
    case 0: return "pxlcolor";
    case 1: return "pxlmono";
    case 2: return "ljet4";
    case 3: return "ljet3";
    default: return {};
  }
}

std::string check_ocr_languages(const std::string& setting, const std::string& installed_list) {
  // The heading tesseract prints above its list lands in this set too. It does no harm: it
  // contains blanks, which a code that passes the letter test below cannot.
  std::set<std::string> installed;
  {
    std::istringstream in(installed_list);
    std::string line;
    while (std::getline(in, line)) installed.insert(std::string(trim_blanks(line)));
  }
  if (setting.empty()) return "no OCR language is set";
  std::size_t start = 0;
  // The limit is inclusive so that a trailing "+" is noticed: "eng+" leaves an empty code at
  // position 4, which is refused. "eng+deu" gives "eng" and "deu", then start becomes 8, past the
  // length of 7, and the loop ends.
  while (start <= setting.size()) {
    const std::size_t plus = std::min(setting.find('+', start), setting.size());
    const std::string code = setting.substr(start, plus - start);
    bool ok = !code.empty();
    // Debian's language packs are named by lower-case letters and "_" only (chi_sim, deu).
    for (unsigned char ch : code) ok = ok && ((ch >= 'a' && ch <= 'z') || ch == '_');
    if (!ok) return "the OCR language setting \"" + setting + "\" is not a list of codes joined by \"+\"";
    if (!installed.count(code)) {
      // Package names use "-" where codes use "_": chi_sim becomes tesseract-ocr-chi-sim.
      std::string package = "tesseract-ocr-" + code;
      for (char& ch : package)
        if (ch == '_') ch = '-';
      return "the OCR language \"" + code + "\" is not installed (package " + package + ")";
    }
    start = plus + 1;
  }
  return {};
}

// The names must match those dispatch_writer returns, because run_named looks writers up by them.
void add_pdf_writers(TWriterSet& set) {
  set.emplace("adobe_write", adobe_write);
  set.emplace("pcl_write", pcl_write);
  set.emplace("postscript_route", postscript_route);
  set.emplace("to_pdf_with_ocr", [](TPavConvert& c) { return to_pdf_with_ocr(c, c.s_file, c.o_file); });
}

namespace {

std::string installed_ocr_languages() {
  const ScopedFile out(make_temp_name() + ".txt");
  ToolCommand cmd("tesseract.exe", {"--list-langs"});
  cmd.to(out.path());
  // Both streams are collected, as tesseract may print its list on either one.
  cmd.stderr_to_stdout = true;
  if (run_cmd_and_wait_timeout(cmd, kHidden, 30000) == kRunNotStarted) return {};
  std::ifstream in(out.path(), std::ios::binary);
  std::stringstream b;
  b << in.rdbuf();
  return b.str();
}

}  // namespace

// Runs tesseract at each call, so to_pdf_with_ocr asks once per document, before its page loop.
std::string ocr_unavailable_reason(const std::string& setting) {
  const std::string installed = installed_ocr_languages();
  if (installed.empty()) return "text recognition needs tesseract (package tesseract-ocr), which is not installed";
  return check_ocr_languages(setting, installed);
}

int run_ocr(const std::string& tif, const std::string& base, const std::string& lang, int timeout_ms) {
  ToolCommand cmd("tesseract.exe", {tif, base, "-l", lang, "pdf"});
  // Keeps tesseract to one thread, so that several jobs at once do not compete for the processor
  // cores.
  cmd.env.push_back("OMP_THREAD_LIMIT=1");
  return run_cmd_and_wait_timeout(cmd, kHidden, timeout_ms);
}

}  // namespace pav
