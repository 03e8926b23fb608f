#include "engine/readers/adobe_read.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>

#include "engine/readers/pav_read.h"
#include "engine/services/file_utils.h"
#include "engine/services/metadata_dumps.h"
#include "engine/services/page_list.h"
#include "engine/services/pdf_pages.h"
#include "engine/services/pdf_tools.h"
#include "engine/services/run_end_reason.h"
#include "engine/services/ps_interpreter.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "formats/format_sets.h"
#include "imagecore/codecs/common/codec_rows.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/io/global_settings.h"
#include "imagecore/io/image_io.h"
#include "imagecore/proc/image_proc.h"
#include "platform/ini.h"
#include "settings/main_settings.h"

namespace pav {

namespace fs = std::filesystem;

namespace {

// Pages a PostScript document may write in one run: a page loop stops there.
constexpr int kPageBound = 2000;
// Embedded pictures taken from one PDF at most.
constexpr int kMaxExtracted = 1000;
// The colour test's run was stopped at the time limit.
constexpr int kDepthTimedOut = -1;

std::string five_digits(int n) { return zero_pad(n, 5); }

// A path handed to a tool that reads options first: never taken for an option.
std::string path_arg(const std::string& p) { return !p.empty() && p[0] == '-' ? "./" + p : p; }

// The folder of a file with a trailing "/", for --permit-file-read.
std::string folder_of(const std::string& file) {
  std::string d = fs::path(file).parent_path().string();
  return d.empty() || d.back() == '/' ? d : d + "/";
}

// The file fontconfig gives for Arial (Liberation Sans where it is installed): the font that
// stands in for CID fonts a document does not embed. Looked up once, on a thread of its own from
// the first ask (start_cid_substitute_lookup at the start of a job), so that fontconfig reading
// its whole configuration overlaps the job's other first steps.
const std::shared_future<std::string>& arial_substitute_lookup() {
  static const std::shared_future<std::string> file = std::async(std::launch::async, [] {
    const ScopedFile out(make_temp_name() + ".txt");
    ToolCommand cmd("fc-match.exe", {"-f", "%{file}", "Arial"});
    cmd.to(out.path());
    run_cmd_and_wait_timeout(cmd, kHidden, 20000);
    std::ifstream in(out.path(), std::ios::binary);
    std::string line;
    std::getline(in, line);
    return exists_file(line) ? line : std::string();
  }).share();
  return file;
}
const std::string& arial_substitute() { return arial_substitute_lookup().get(); }

// Font options: the CID substitute, the extra font folder, and read permission for both (safe
// mode reads nothing else outside the document).
std::vector<std::string> font_options(const TAdobeRender& v, bool cid_substitute) {
  std::vector<std::string> o;
  if (cid_substitute && !arial_substitute().empty()) {
    const std::string& f = arial_substitute();
    o.push_back("-sCIDFSubstPath=" + folder_of(f));
    o.push_back("-sCIDFSubstFont=" + fs::path(f).filename().string());
    o.push_back("--permit-file-read=" + folder_of(f));
  }
  const std::string fp(trim_blanks(v.font_path));
  if (!fp.empty()) {
    o.push_back("-sFONTPATH=" + fp);
    o.push_back("--permit-file-read=" + (fp.back() == '/' ? fp : fp + "/"));
  }
  return o;
}

std::vector<std::string> aa_options(bool graphics, bool text) {
  return {std::string("-dGraphicsAlphaBits=") + (graphics ? "4" : "1"),
          std::string("-dTextAlphaBits=") + (text ? "4" : "1")};
}

// The interpreter's own complaint, from its captured messages, for the log.
std::string interpreter_reason(const std::string& messages, int rc, const TAdobeRender& v) {
  if (rc == kRunNotStarted) return "the PostScript/PDF interpreter (Ghostscript) is not installed";
  if (rc == kRunEndedEarly) {
    return ended_early_reason("the interpreter", v.time_limit_ms > 0 ? v.time_limit_ms : ps_time_limit_ms());
  }
  std::ifstream in(messages, std::ios::binary);
  std::string line;
  for (int n = 0; n < 400 && std::getline(in, line); ++n) {
    line = std::string(trim_blanks(line));
    if (line.find("Error") != std::string::npos || line.find("error") != std::string::npos)
      return "the interpreter could not render the document: " + line.substr(0, 200);
  }
  return "the interpreter could not render the document";
}

// The depth of step 6: the job's fixed depth, or what the colour test finds on the pages asked
// for (the first one only unless the setting says all); the test may lower q.
int fixed_or_found_depth(const std::string& file, const std::vector<int>& pages, int& q, const TAdobeRender& v) {
  if (v.color_res != 0 && v.color_res != 2) return v.color_res;
  TDepthProbe probe;
  probe.pages = pages;
  probe.time_limit_ms = v.time_limit_ms;
  const bool all = v.color_res == 2;
  const int depth = postscript_color_depth(file, true, q, all, probe);
  // A document that does not end is not given a second full run.
  return probe.timed_out ? kDepthTimedOut : depth;
}

// The TIFF device of a depth; LZW except for the fax-coded 1-bit pages.
void tiff_device(int depth, TPsRun& run) {
  switch (depth) {
    case 1: run.device = "tiffg4"; return;
    case 8: run.device = "tiffgray"; break;
    case 32: run.device = "tiff32nc"; break;
    default: run.device = "tiff24nc"; break;
  }
  run.options.push_back("-sCompression=lzw");
}

int fail(TPavRead& r, const std::string& why) {
  r.error_text = why;
  remove_quiet(r.o_file);
  return 1;
}

// Runs the interpreter; when its output is missing (or, for `expect_pages`, short of pages)
// the call fails with the interpreter's reason.
int render(TPavRead& r, TPsRun& run, const ScopedFolder& work, const TAdobeRender& v, int expect_pages) {
  run.messages = work / "messages.txt";
  run.time_limit_ms = v.time_limit_ms;
  const int rc = run_ps(run);
  const std::string out = run.output.find("%05d") == std::string::npos ? run.output : work / "00001.png";
  if (rc == kRunEndedEarly || !exists_file(out) || get_file_size(out) <= 0) {
    remove_quiet(run.output);
    return fail(r, interpreter_reason(run.messages, rc, v));
  }
  if (expect_pages > 0) {
    TImageIO counter;
    const int got = counter.TIFFImageCountOfFile(out);
    if (got != expect_pages)
      return fail(r, "the interpreter rendered " + std::to_string(got) + " of " + std::to_string(expect_pages) +
                         " pages: " + interpreter_reason(run.messages, rc, v));
  }
  return 0;
}

int join_rendered(TPavRead& r, const ScopedFolder& work, bool keep_alpha, int depth) {
  if (join_png_pages(work / "", r.o_file, keep_alpha, depth) != 0)
    return fail(r, "the rendered pages could not be joined");
  return 0;
}

// With transparency: PNG pages joined; else straight into o_file by the TIFF device of the depth
// (`expect_pages` above 0: that many pages must come out).
int render_at_depth(TPavRead& r, TPsRun& run, const ScopedFolder& work, const TAdobeRender& v, int depth,
                    int expect_pages) {
  if (v.alpha) {
    run.device = "pngalpha";
    run.output = work / "%05d.png";
    if (render(r, run, work, v, 0) != 0) return 1;
    return join_rendered(r, work, true, depth);
  }
  tiff_device(depth, run);
  run.output = r.o_file;
  return render(r, run, work, v, expect_pages);
}

// Fails the call when a page asked for would be larger than a page may be at q dpi.
int check_page_sizes(TPavRead& r, const std::vector<TPdfPageSize>& sizes, const std::vector<int>& pages, int q) {
  for (int n : pages) {
    const TPdfPageSize& s = sizes[std::size_t(n - 1)];
    const double w = s.width * q / 72.0, h = s.height * q / 72.0;
    if (w < 1 || h < 1 || w * h > double(kPxMaxDecodePixels) || w > 1e6 || h > 1e6)
      return fail(r, "page " + std::to_string(n) + " would be " + std::to_string(std::llround(w)) + " x " +
                         std::to_string(std::llround(h)) + " pixels at " + std::to_string(q) +
                         " dpi, more than a page may have");
  }
  return 0;
}

// The resolution the colour test leaves: a page's width plus height, measured in pixels of its
// 16-dpi preview and scaled to q, stays within 70000 pixels (pages it looks at: the first, or all).
int colour_test_resolution(const std::vector<TPdfPageSize>& sizes, const std::vector<int>& pages, int q, bool all) {
  for (std::size_t i = 0; i < pages.size() && (all || i == 0); ++i) {
    const TPdfPageSize& s = sizes[std::size_t(pages[i] - 1)];
    const long long preview = std::llround(s.width * 16 / 72.0) + std::llround(s.height * 16 / 72.0);
    const long long k = preview * q / 16;
    if (k > 70000) q = int(std::nearbyint(q * 70000.0 / double(k)));
  }
  return q;
}

// True when a pixel of the page is plainly in colour: its channels further apart than the
// interpreter's own rounding of a grey (2 levels).
bool has_colour(TPxBitmap& page) {
  if (page.GetPixelFormat() != px24RGB) return !page.IsGrayScale();
  const int w = page.GetWidth(), h = page.GetHeight();
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* p = page.GetScanLine(y);
    int coloured = 0;
    for (int x = 0; x < w; ++x, p += 3) {
      const int hi = std::max(std::max(p[0], p[1]), p[2]), lo = std::min(std::min(p[0], p[1]), p[2]);
      coloured |= hi - lo > 2;
    }
    if (coloured) return true;
  }
  return false;
}

// The first page is grey: the caller settles the depth with the colour test.
constexpr int kGreyPages = 2;

// One interpreter run drawing 24-bit pages, uncompressed, a file a page, and the decoding of
// those files in order: a page's file is complete once the next one exists or the run has ended.
// Destroying it stops the run.
struct TPageRun {
  ScopedFolder work{make_temp_name()};
  TPsRun run;
  TAdobeRender v;
  int count = 0;
  int got = 0;  // pages decoded
  std::atomic<bool> ended{false}, enough{false};
  int rc = kRunNotStarted;
  std::string thrown;
  std::thread interpreter;

  ~TPageRun() {
    enough = true;
    if (interpreter.joinable()) interpreter.join();
  }
  void start() {
    run.device = "tiff24nc";
    // Strips of 64 KB rather than the device's 8 KB: a tenth of the interpreter's system calls,
    // while the decoder's strip buffers, filled afresh for its first batch only, stay small.
    run.options.push_back("-dMaxStripSize=65536");
    run.output = work / "%05d.tif";
    run.messages = work / "messages.txt";
    run.time_limit_ms = v.time_limit_ms;
    run.stop = &enough;
    interpreter = std::thread([this] {
      try {
        rc = run_ps(run);
      } catch (const std::exception& e) {
        thrown = e.what();
      }
      ended = true;
    });
  }
  std::string page_file(int n) const { return work / (five_digits(n) + ".tif"); }
  // The next page, decoded; false when there is none (the run ended, `stop` turned true) or it
  // cannot be read (`why`).
  bool next(TPavPage& page, std::string& why, const std::atomic<bool>* stop) {
    for (;;) {
      if (stop && *stop) return false;
      const bool done = ended.load();
      if (done || exists_file(page_file(got + 2))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string file = page_file(got + 1);
    if (!exists_file(file)) return false;
    page.bitmap = std::make_unique<TPxBitmap>();
    TImageIO io(page.bitmap.get());
    {
      // The interpreter draws in sRGB and tags its pages with its own sRGB profile: taking them
      // through it again would cost time and change nothing.
      TPxCMSScope cms(false);
      io.LoadFromFileFormat(file, iofTIFF);
    }
    remove_quiet(file);
    if (io.Aborting() || page.bitmap->IsEmpty()) {
      why = "rendered page " + std::to_string(got + 1) + " could not be read" +
            (io.ErrorText().empty() ? std::string() : ": " + io.ErrorText());
      return false;
    }
    page.params = std::make_unique<TPxIOParams>();
    page.params->Assign(io.Params());
    ++got;
    return true;
  }
  // After the last page (or a failure `why`): the run's end, and its reason when it did not
  // give every page.
  std::string finish(std::string why) {
    if (!why.empty()) enough = true;
    if (interpreter.joinable()) interpreter.join();
    if (why.empty() && !thrown.empty()) why = thrown;
    if (why.empty() && (rc == kRunEndedEarly || got == 0)) why = interpreter_reason(run.messages, rc, v);
    if (why.empty() && got != count)
      why = "the interpreter rendered " + std::to_string(got) + " of " + std::to_string(count) +
            " pages: " + interpreter_reason(run.messages, rc, v);
    return why;
  }
};

// The pages of one interpreter run at 24 bits decoded straight into r.pages: no working TIFF is
// coded and decoded again. The first page is taken here; the others reach the list while the
// interpreter still draws, so the steps after the read (the writer) go on with the pages already
// there. A page that cannot be had fails whoever asks for it with the reason. When the depth is
// to be found, a first page in colour settles it (24 bits, as rendered); a grey one stops the run
// at once and gives kGreyPages, and the colour test decides (for every page, where asked, only
// then: a document that stays grey would otherwise be drawn twice in full).
int render_into_page_list(TPavRead& r, const TPsRun& run, const TAdobeRender& v, int count) {
  const bool find_depth = v.color_res == 0 || v.color_res == 2;
  TPavPageList& list = *r.pages;
  list.clear();
  auto pages = std::make_shared<TPageRun>();
  pages->run = run;
  pages->v = v;
  pages->count = count;
  pages->start();
  TPavPage first;
  std::string why;
  if (pages->next(first, why, nullptr)) {
    if (find_depth && !has_colour(*first.bitmap)) return kGreyPages;
    if (count == 1) why = pages->finish({});
  } else {
    why = pages->finish(why);
  }
  // The pages after the first, decoded on a thread of their own as the interpreter draws them.
  auto the_rest = [pages](TPavPageFeed& feed) {
    std::string why;
    while (pages->got < pages->count) {
      TPavPage page;
      if (!pages->next(page, why, &feed.stopped())) break;
      if (!feed.deliver(std::move(page))) break;
    }
    // Pages no longer wanted: the run is stopped as `pages` goes.
    if (feed.stopped()) return std::string("the pages were no longer wanted");
    return pages->finish(why);
  };
  if (why.empty() && !(count == 1 ? list.add(std::move(first)) : list.feed(count, std::move(first), the_rest)))
    why = list.error();
  if (!why.empty()) {
    list.clear();
    return fail(r, why);
  }
  return 0;
}

// Every page of a PDF, or the listed ones, in one interpreter run.
int render_pdf_pages(TPavRead& r, int q, const TAdobeRender& v, const ScopedFolder& work) {
  const std::vector<TPdfPageSize> sizes = pdf_page_sizes(r.s_file);
  if (sizes.empty()) return fail(r, "the PDF cannot be opened (damaged, encrypted or without pages)");
  const std::vector<int> pages = pages_to_render(int(sizes.size()), v);
  if (pages.empty())
    return fail(r, "the page list \"" + v.pages + "\" names no page of this " + std::to_string(sizes.size()) +
                       "-page document");
  auto interpreter_run = [&](int dpi) {
    TPsRun run;
    run.resolution = dpi;
    run.input = r.s_file;
    run.options = font_options(v, true);
    for (auto& o : aa_options(v.aa, v.aa)) run.options.push_back(o);
    run.options.push_back("-sPageList=" + ps_page_list(pages));
    return run;
  };
  const bool find_depth = v.color_res == 0 || v.color_res == 2;
  if (v.into_page_list && r.pages && !v.alpha && (find_depth || v.color_res == 24)) {
    const int dpi = find_depth ? colour_test_resolution(sizes, pages, q, v.color_res == 2) : q;
    if (check_page_sizes(r, sizes, pages, dpi) != 0) return 1;
    const int rc = render_into_page_list(r, interpreter_run(dpi), v, int(pages.size()));
    if (rc != kGreyPages) return rc;
  }
  const int depth = fixed_or_found_depth(r.s_file, pages, q, v);
  if (depth == kDepthTimedOut) return fail(r, interpreter_reason({}, kRunEndedEarly, v));
  if (check_page_sizes(r, sizes, pages, q) != 0) return 1;
  TPsRun run = interpreter_run(q);
  return render_at_depth(r, run, work, v, depth, int(pages.size()));
}

// ".001", ".cal" and the documents other readers made: PNG pages with their transparency, cut to
// the page's bounding box, joined at the depth found.
int render_other_document(TPavRead& r, int q, const TAdobeRender& v, const ScopedFolder& work) {
  const int depth = fixed_or_found_depth(r.s_file, {}, q, v);
  if (depth == kDepthTimedOut) return fail(r, interpreter_reason({}, kRunEndedEarly, v));
  TPsRun run;
  run.device = "pngalpha";
  run.resolution = q;
  run.input = r.s_file;
  run.options = {"-dEPSCrop"};
  for (auto& o : font_options(v, false)) run.options.push_back(o);
  for (auto& o : aa_options(true, v.aa)) run.options.push_back(o);
  run.first_page = 1;
  run.last_page = r.only_first_page ? 1 : (v.pages_limit > 0 ? std::min(v.pages_limit, kPageBound) : kPageBound);
  run.output = work / "%05d.png";
  if (render(r, run, work, v, 0) != 0) return 1;
  return join_rendered(r, work, v.alpha, depth);
}

// Illustrator, ".pdp", and the first page of a PDF.
int render_single(TPavRead& r, int q, const TAdobeRender& v, const ScopedFolder& work, const std::string& ext) {
  int depth = fixed_or_found_depth(r.s_file, {}, q, v);
  if (depth == kDepthTimedOut) return fail(r, interpreter_reason({}, kRunEndedEarly, v));
  if (v.aa && depth == 1) depth = 8;
  TPsRun run;
  run.resolution = q;
  run.input = r.s_file;
  run.options = font_options(v, true);
  if (ext != ".ai") run.options.push_back("-dEPSCrop");
  for (auto& o : aa_options(v.aa, v.aa)) run.options.push_back(o);
  run.first_page = 1;
  run.last_page = r.only_first_page ? 1 : kPageBound;
  return render_at_depth(r, run, work, v, depth, 0);
}

// The numbers of the pictures "pdfimages -list" names as images (soft masks and stencils left
// out), in order.
std::vector<int> listed_images(const std::string& list_file) {
  std::vector<int> nums;
  std::ifstream in(list_file, std::ios::binary);
  std::string line;
  bool body = false;
  while (std::getline(in, line) && int(nums.size()) < kMaxExtracted) {
    if (!body) {
      body = line.rfind("----", 0) == 0;
      continue;
    }
    std::istringstream fields(line);
    std::string page, num, type;
    if (!(fields >> page >> num >> type)) continue;
    const auto n = platform::parse_int32(num);
    if (n && *n >= 0 && type == "image") nums.push_back(*n);
  }
  return nums;
}

int extract_images(TPavRead& r, const TAdobeRender& v, const ScopedFolder& work) {
  const std::string list = work / "list.txt";
  ToolCommand ls("extract.exe", {"-list", path_arg(r.s_file)});
  ls.to(list);
  const int limit = v.time_limit_ms > 0 ? v.time_limit_ms : ps_time_limit_ms();
  if (run_cmd_and_wait_timeout(ls, kHidden, limit) == kRunNotStarted)
    return fail(r, "pdfimages (poppler-utils) is not installed");
  const std::vector<int> nums = listed_images(list);
  if (nums.empty()) return fail(r, "the PDF holds no embedded pictures");
  ToolCommand cmd("extract.exe", {"-j", path_arg(r.s_file), work / "tmp"});
  if (run_cmd_and_wait_timeout(cmd, kHidden, limit) == kRunEndedEarly)
    return fail(r, "pdfimages did not finish in time and was stopped");
  remove_quiet(r.o_file);
  int written = 0;
  for (int n : nums) {
    char base[32];
    std::snprintf(base, sizeof base, "tmp-%03d", n);
    std::string file;
    for (std::string_view ext : formats::set_members(formats::TFormatSet::GhostscriptPageFiles))
      if (exists_file(work / (base + ("." + std::string(ext))))) {
        file = work / (base + ("." + std::string(ext)));
        break;
      }
    if (file.empty()) continue;
    TPxBitmap image;
    TImageIO io(&image);
    io.LoadFromFile(file);
    remove_quiet(file);
    if (io.Aborting() || image.IsEmpty()) continue;
    io.Params().TIFF_Compression = image.GetPixelFormat() == px1g ? ioTIFF_G4FAX : ioTIFF_LZW;
    if (written == 0) {
      io.SaveToFile(r.o_file);
    } else {
      io.Params().SetImageIndex(written);
      io.InsertToFileTIFF(r.o_file);
    }
    if (io.Aborting()) return fail(r, "writing picture " + std::to_string(written + 1) + ": " + io.ErrorText());
    ++written;
  }
  if (written == 0 || !exists_file(r.o_file)) return fail(r, "none of the PDF's embedded pictures could be read");
  return 0;
}

// The refitted and line-widened copy of a vector source; q becomes 300 whether it was made or not.
void improve_source(TPavRead& r, int& q, const TAdobeRender& v, const std::string& ext) {
  if (r.read_temp || !v.improve || ext.size() < 2) return;
  if (!key_in_list(";" + ext.substr(1) + ";", ";" + v.improve_formats + ";")) return;
  q = 300;
  const ScopedFile fitted(make_temp_name() + ".pdf");
  if (pdf_fit_to_points(r.s_file, fitted, int(std::lround(v.improve_width * 72.0 / 300)),
                        int(std::lround(v.improve_height * 72.0 / 300))) != 0 ||
      !exists_file(fitted))
    return;
  const std::string thin = make_temp_name() + ".pdf";
  if (pdf_thin_lines(fitted, thin, v.improve_line_width) == 0 && exists_file(thin)) {
    r.s_file = thin;
    r.improve_temp_pdf = thin;
  }
}

}  // namespace

TAdobeRender adobe_render_values(const TMainSettings& s) {
  TAdobeRender v;
  v.resolution = s.adobe_res;
  v.color_res = s.adobe_color_res;
  v.alpha = s.adobe_alpha;
  v.aa = s.adobe_aa;
  v.extract_images = s.adobe_extract_images;
  v.font_path = s.adobe_font_path;
  v.pages_limit = s.pages_limit;
  v.page_list = s.multipage_loading == 1;
  v.pages = s.loading_pages;
  v.improve = s.v2r_improve;
  v.improve_formats = s.v2r_formats;
  v.improve_width = s.v2r_width;
  v.improve_height = s.v2r_height;
  v.improve_line_width = s.v2r_line_width;
  return v;
}

void start_cid_substitute_lookup() { arial_substitute_lookup(); }

bool is_pdf(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return false;
  return line.size() > 4 && lower_ascii(line.substr(0, 4)) == "%pdf";
}

std::vector<int> pages_to_render(int count, const TAdobeRender& v) {
  std::vector<int> pages;
  for (int n = 1; n <= count; ++n) {
    if (v.pages_limit > 0 && n > v.pages_limit) break;
    if (v.page_list && !TMainSettings::in_list(n, v.pages)) continue;
    pages.push_back(n);
  }
  return pages;
}

namespace {

int join_pages(const std::string& prefix, const std::string& ext, const std::string& output, bool keep_alpha,
               int depth) {
  int written = 0;
  for (int n = 1; n <= 100000; ++n) {
    const std::string file = prefix + five_digits(n) + ext;
    if (!exists_file(file)) break;
    try {
      TPxBitmap page;
      TImageIO io(&page);
      io.LoadFromFile(file);
      if (io.Aborting() || page.IsEmpty()) continue;
      if (!keep_alpha && page.GetHasAlphaChannel()) page.RemoveAlphaChannel(true, clWhite);
      const bool alpha = keep_alpha && page.GetHasAlphaChannel();
      TPxIOParams& p = io.Params();
      p.TIFF_PhotometInterpret = ioTIFF_RGB;
      TImageProc proc;
      proc.SetAttachedPxBitmap(&page);
      if (alpha) {
        if (page.GetPixelFormat() != px24RGB) page.SetPixelFormat(px24RGB);
        p.BitsPerSample = 8, p.SamplesPerPixel = 4;
      } else if (depth == 1) {
        proc.ConvertToBWThreshold(-1);
        p.BitsPerSample = 1, p.SamplesPerPixel = 1;
      } else if (depth == 8) {
        proc.ConvertToGray();
        p.BitsPerSample = 8, p.SamplesPerPixel = 1;
      } else if (depth == 32) {
        page.SetPixelFormat(pxCMYK);
        p.TIFF_PhotometInterpret = ioTIFF_CMYK;
        p.BitsPerSample = 8, p.SamplesPerPixel = 4;
      } else if (depth == 24) {
        if (page.GetPixelFormat() != px24RGB) page.SetPixelFormat(px24RGB);
        p.BitsPerSample = 8, p.SamplesPerPixel = 3;
      }
      if (ext == ".png") p.TIFF_Compression = ioTIFF_UNCOMPRESSED;
      else if (page.GetPixelFormat() == px1g) p.TIFF_Compression = ioTIFF_G4FAX;
      else p.TIFF_Compression = ioTIFF_LZW;
      if (written == 0) {
        remove_quiet(output);
        io.SaveToFile(output);
      } else {
        p.SetImageIndex(written);
        io.InsertToFileTIFF(output);
      }
      if (!io.Aborting()) ++written;
    } catch (const std::exception&) {
      // A page that cannot be read or converted is left out; the others still join.
    }
  }
  return exists_file(output) ? 0 : 1;
}

}  // namespace

int join_png_pages(const std::string& prefix, const std::string& output, bool keep_alpha, int depth) {
  return join_pages(prefix, ".png", output, keep_alpha, depth);
}

int join_tif_pages(const std::string& prefix, const std::string& output, bool keep_alpha, int depth) {
  return join_pages(prefix, ".tif", output, keep_alpha, depth);
}

namespace {

// The rendering steps below note their reason in r.error_text as they fail (0, else non-zero);
// adobe_read hands it up as the result.
int render_source(TPavRead& r, int vector_zoom, const TAdobeRender& v) {
  int q = int(std::int64_t(vector_zoom) * v.resolution / 100);
  if (q < 1) q = 72;
  r.improve_temp_pdf.clear();
  std::string ext = lower_ascii(fs::path(r.s_file).extension().string());
  improve_source(r, q, v, ext);
  if (!r.improve_temp_pdf.empty()) ext = ".pdf";
  const ScopedFolder work(make_temp_name());
  try {
    if (ext == ".pdf" && v.extract_images) return extract_images(r, v, work);
    if (ext == ".nva") return fail(r, ".nva documents cannot be read here (their conversion script is not available)");
    if (ext == ".pdf" && !r.only_first_page) return render_pdf_pages(r, q, v, work);
    if (formats::holds(formats::TFormatSet::PdfBasedDocuments, ext)) return render_single(r, q, v, work, ext);
    return render_other_document(r, q, v, work);
  } catch (const std::exception& e) {
    return fail(r, e.what());
  }
}

}  // namespace

TResult adobe_read(TPavRead& r, int vector_zoom, const TAdobeRender& v) {
  if (render_source(r, vector_zoom, v) == 0) return {};
  return TResult::fail(r.error_text);
}

void add_adobe_readers(TReaderSet& set) {
  set.emplace("adobe_read", [](TPavRead& r, int zoom) {
    TAdobeRender v = adobe_render_values(*r.pSettings);
    v.into_page_list = true;
    return adobe_read(r, zoom, v);
  });
}

}  // namespace pav
