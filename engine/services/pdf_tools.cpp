/*
 * Runs PDF and PostScript conversions through the interpreter, cuts embedded documents out of
 * larger files, and finds or removes blank pages. The conversions fill a TPsRun and hand it to
 * result_of, which clears the old output and turns the outcome of the run into 0 or 1. The blank
 * tests render into a temporary fax TIFF, load its pages through TImageIO and pass each to
 * is_blank_page, which rates it with blank_score. remove_blank_pdf_pages touches the PDF only
 * after every page has been judged.
 */
#include "engine/services/pdf_tools.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "engine/services/file_utils.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/ps_interpreter.h"
#include "engine/services/temp_names.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/image_io.h"
#include "imagecore/proc/image_proc.h"
#include "platform/atomic_file.h"
#include "platform/text.h"

namespace pav {

namespace {

int cut_at_signature(const std::string& source, const std::string& output, std::string_view signature, bool to_eof) {
  const std::string d = platform::read_file_bytes(source);
  const std::size_t at = d.find(signature);
  if (at != std::string::npos && at + signature.size() < d.size()) {
    std::size_t end = d.size();
    if (to_eof) {
      // Searched from the back because a PDF with incremental updates holds several of these
      // marks, and stopping at the first would lose the later updates. With the signature at 100
      // and the last mark at 900, bytes 100 to 904 are copied. A mark in front of the signature is
      // ignored, and the copy then runs to the end of the source.
      const std::size_t eof = d.rfind("%%EOF");
      if (eof != std::string::npos && eof > at) end = eof + 5;
    }
    try {
      platform::write_file_atomic(output, std::string_view(d).substr(at, end - at));
    } catch (const std::exception&) {
      // An output that cannot be written is reported by its absence.
    }
  }
  return exists_file(output) ? 0 : 1;
}

// The fixed head of the interpreter's PDF rewrites that fit the pages onto a paper.
TPsRun pdf_refit_run(const std::string& source, const std::string& output) {
  TPsRun run;
  run.device = "pdfwrite";
  run.output = output;
  run.input = source;
  run.options = {"-q", "-dCompatibilityLevel=1.5", "-dPDFSETTINGS=/printer", "-dColorConversionStrategy=/LeaveColorUnchanged",
                 "-dSubsetFonts=true", "-dEmbedAllFonts=true"};
  return run;
}

// Fixed media makes the size set by the options win over the sizes in the document, and the fit
// option scales each page to it.
void add_fit_options(TPsRun& run) {
  for (const char* o : {"-dAutoRotatePages=/PageByPage", "-dFIXEDMEDIA", "-dPDFFitPage"}) run.options.push_back(o);
}

// The output is deleted before the run, so a failed run cannot pass off an older file as its
// result. Source and output must therefore be different files.
int result_of(const TPsRun& run, const std::string& output) {
  remove_quiet(output);
  return run_ps_interpreter(run, output) ? 0 : 1;
}

// A fax rendering of the document at the resolution, every page in one TIFF.
bool render_fax_pages(const std::string& file, const std::string& tif, int dpi, bool eps_crop) {
  TPsRun run;
  run.device = "tiffg3";
  run.resolution = dpi;
  run.output = tif;
  run.input = file;
  if (eps_crop) run.options.push_back("-dEPSCrop");
  // One alpha bit each for graphics and text switches antialiasing off.
  run.options.push_back("-dGraphicsAlphaBits=1");
  run.options.push_back("-dTextAlphaBits=1");
  return run_ps_interpreter(run, tif);
}

}  // namespace

int extract_pdf_part(const std::string& source, const std::string& output) {
  return cut_at_signature(source, output, "%PDF-", true);
}
int extract_srcdocid_part(const std::string& source, const std::string& output) {
  return cut_at_signature(source, output, "srcdocid", false);
}
int extract_ole_part(const std::string& source, const std::string& output) {
  return cut_at_signature(source, output, std::string_view("\xD0\xCF\x11\xE0\xA1", 5), false);
}

int ps_to_pdf(const std::string& source, const std::string& output, const std::string& version) {
  TPsRun run;
  run.device = "pdfwrite";
  run.output = output;
  run.input = source;
  run.options = {"-dCompatibilityLevel=" + version};
  return result_of(run, output);
}

int pdf_fit_to_points(const std::string& source, const std::string& output, int width, int height) {
  TPsRun run = pdf_refit_run(source, output);
  run.options.push_back("-dDEVICEWIDTHPOINTS=" + std::to_string(width));
  run.options.push_back("-dDEVICEHEIGHTPOINTS=" + std::to_string(height));
  add_fit_options(run);
  return result_of(run, output);
}

int pdf_set_paper_size(const std::string& source, const std::string& output, int code) {
  static const char* kNames[] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "b5", "letter", "legal", "ledger", "11x17"};
  TPsRun run = pdf_refit_run(source, output);
  // The range must match the twelve entries of kNames; any other code adds no paper option.
  if (code >= 0 && code <= 11) run.options.push_back(std::string("-sPAPERSIZE=") + kNames[code]);
  add_fit_options(run);
  return result_of(run, output);
}

int pdf_page_to_tif(const std::string& pdf, const std::string& output, int page, int dpi) {
  TPsRun run;
  run.device = "tiff24nc";
  run.resolution = dpi;
  run.first_page = run.last_page = page;
  run.output = output;
  run.input = pdf;
  run.options = {"-sCompression=lzw"};
  return result_of(run, output);
}

int pdf_page_count_by_render(const std::string& file) {
  const ScopedFile tif(make_temp_name() + ".tif");
  // Ten dpi is enough because only the number of images matters. A failed render counts as one
  // page, unlike pdf_page_count, which gives 0.
  if (!render_fax_pages(file, tif, 10, true)) return 1;
  try {
    TImageIO io;
    return std::max(1, io.TIFFImageCountOfFile(tif));
  } catch (const std::exception&) {
    return 1;
  }
}

// The product is built in ten multiplications and ten divisions, so no power function is needed. p
// = 0 gives 100, the highest score; p = 1 gives 400 * 0.98^10 - 300, about 27; p = 2 gives -34; an
// even split gives -300.
int blank_score(double pb, double pw) {
  const double p = pb < pw ? pb : pw;
  double v = 400 * (50 - p);
  for (int i = 0; i < 9; ++i) v *= 50 - p;
  for (int i = 0; i < 10; ++i) v /= 50;
  return static_cast<int>(std::nearbyint(v - 300));
}

bool is_blank_page(TPxBitmap& image, int accuracy) {
  try {
    const int w = image.GetWidth(), h = image.GetHeight();
    if (w <= 0 || h <= 0) return false;
    // The test works on a copy, so the caller's image is never touched.
    TPxBitmap work;
    work.Assign(&image);
    TImageProc proc;
    proc.SetAttachedPxBitmap(&work);
    proc.Contrast(100);
    proc.ConvertToBWThreshold(-1);
    TPxHistogram hist;
    proc.GetHistogram(hist);
    // Taken as double so that width times height cannot overflow an int.
    const double area = static_cast<double>(w) * h;
    // The rarer colour counts, so a nearly all-black page is as blank as a nearly all-white one.
    // On 595 x 842 pixels, 5010 black ones are 1 percent: the score is 27, blank for an accuracy
    // up to 27.
    return blank_score(hist[0].gray / area * 100, hist[255].gray / area * 100) >= accuracy;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// The page of a rendered TIFF is blank; false when it cannot be read.
bool tiff_page_is_blank(TImageIO& io, TPxBitmap& page, const std::string& tif, int index, int accuracy, bool& read) {
  io.Params().SetImageIndex(index);
  io.LoadFromFileTIFF(tif);
  read = !io.Aborting() && !page.IsEmpty();
  return read && is_blank_page(page, accuracy);
}

}  // namespace

bool pdf_page_is_blank(const std::string& pdf, int accuracy) {
  const ScopedFile tif(make_temp_name() + ".tif");
  if (!render_fax_pages(pdf, tif, 72, false)) return false;
  try {
    TPxBitmap page;
    TImageIO io(&page);
    bool read = false;
    return tiff_page_is_blank(io, page, tif, 0, accuracy, read);
  } catch (const std::exception&) {
    return false;
  }
}

void remove_blank_pdf_pages(const std::string& pdf, int accuracy) {
  const int pages = pdf_page_count(pdf);
  if (pages <= 0) return;
  const ScopedFile tif(make_temp_name() + ".tif");
  if (!render_fax_pages(pdf, tif, 72, false)) return;
  std::vector<int> kept;
  try {
    TPxBitmap page;
    TImageIO io(&page);
    // TIFF images are matched to PDF pages by position, so differing counts would remove the wrong
    // pages.
    if (io.TIFFImageCountOfFile(tif) != pages) return;
    for (int i = 0; i < pages; ++i) {
      bool read = false;
      if (!tiff_page_is_blank(io, page, tif, i, accuracy, read)) {
        // A single unreadable page ends the whole job with the PDF unchanged.
        if (!read) return;
        // TIFF images count from 0, PDF pages from 1.
        kept.push_back(i + 1);
      }
    }
  } catch (const std::exception&) {
    return;
  }
  // With page 2 of 3 blank, `kept` is {1, 3} and the file is rewritten; when nothing was blank it
  // is not written at all.
  if (kept.empty()) {
    remove_quiet(pdf);
  } else if (static_cast<int>(kept.size()) < pages) {
    keep_pdf_pages(pdf, pdf, kept);
  }
}

}  // namespace pav
