/*
 * Merges, measures and rewrites PDF files through qpdf. An editing job opens its source, changes
 * pages or document-level objects in memory and hands the document to one shared writer, which
 * puts a finished file in place of the output. qpdf reads objects and copies foreign pages late,
 * so a source document has to live until the write is over. Failures arrive as exceptions and are
 * turned into results here: false or 1 from the jobs that report them, zero or an empty value from
 * the queries.
 */
#include "engine/services/pdf_pages.h"

// The library's own smart pointers are not used here: std::shared_ptr only.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/ClosedFileInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFWriter.hh>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/atomic_file.h"

namespace pav {

namespace {

namespace fs = std::filesystem;
using Page = QPDFPageObjectHelper;

// Throws when the file is missing, damaged beyond repair or needs a password, so callers catch.
// Suppressed warnings keep qpdf from printing about files it could repair.
std::unique_ptr<QPDF> open_pdf(const std::string& path) {
  auto q = std::make_unique<QPDF>();
  q->setSuppressWarnings(true);
  q->processFile(path.c_str());
  return q;
}

// Collects a stream's decoded bytes up to a bound; past it the rest is dropped and `over` set.
class BoundedSink : public Pipeline {
 public:
  explicit BoundedSink(std::size_t max) : Pipeline("bounded", nullptr), max_(max) {}
  void write(unsigned char const* buf, size_t len) override {
    // The chunk that would cross the bound is dropped whole and all later ones with it, so data
    // stays an unbroken beginning: with a bound of 10, chunks of 8, 4 and 1 bytes leave 8.
    if (over || data.size() + len > max_) {
      over = true;
      return;
    }
    data.append(reinterpret_cast<const char*>(buf), len);
  }
  void finish() override {}
  std::string data;
  bool over = false;

 private:
  std::size_t max_;
};

std::vector<Page> pages_of(QPDF& q) { return QPDFPageDocumentHelper(q).getAllPages(); }

// Writes beside the final name and renames into place only when the whole file was written.
bool write_pdf(QPDF& q, const std::string& output) {
  platform::AtomicFile out(output);
  if (!out.ok()) return false;
  // The writer closes the stream it is given, so it gets a duplicate; the original descriptor
  // stays with `out` for the commit.
  const int fd = ::dup(out.fd());
  FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (!f) {
    // A failed fdopen does not take over the descriptor, which has to be closed here.
    if (fd >= 0) ::close(fd);
    return false;
  }
  QPDFWriter w(q);
  // The name only serves qpdf's messages; the bytes go to the stream, which the last argument
  // tells the writer to close.
  w.setOutputFile(output.c_str(), f, true);
  w.write();
  // A commit() result that tests false means success, hence the negation. An exception from
  // write() skips this line, so a partial file is not committed.
  return !out.commit();
}

// A number for a content stream: fixed notation (no exponent), no trailing zeros.
std::string pdf_number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", std::abs(v) < 1e-9 ? 0.0 : v);
  std::string s(buf);
  while (s.back() == '0') s.pop_back();
  // The zeros are stripped only down to the point, so whole numbers keep theirs: 100 prints as
  // 100.000000, becomes "100." and then 100, while 0.5 ends as 0.5.
  if (s.back() == '.') s.pop_back();
  return s;
}

// A rectangle in points. The defaults are US Letter, which stands in for a box that is missing or
// malformed.
struct Box {
  double llx = 0, lly = 0, urx = 612, ury = 792;
  double width() const { return std::abs(urx - llx); }
  double height() const { return std::abs(ury - lly); }
};

Box box_of(QPDFObjectHandle a) {
  Box b;
  if (!a.isRectangle()) return b;
  const QPDFObjectHandle::Rectangle r = a.getArrayAsRectangle();
  // PDF allows any two opposite corners, so they are sorted: [612 792 0 0] becomes 0 0 612 792.
  // Later arithmetic relies on llx and lly being the lower left.
  b.llx = std::min(r.llx, r.urx), b.lly = std::min(r.lly, r.ury), b.urx = std::max(r.llx, r.urx),
  b.ury = std::max(r.lly, r.ury);
  return b;
}

QPDFObjectHandle rect(const Box& b) {
  return QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(b.llx, b.lly, b.urx, b.ury));
}

// The page's own rotation, a multiple of 90 in 0..270.
int page_rotation(Page& p) {
  // /Rotate may be inherited from the page tree, so it is looked up through getAttribute and not
  // on the page alone.
  QPDFObjectHandle r = p.getAttribute("/Rotate", false);
  const long long v = r.isInteger() ? r.getIntValue() : 0;
  // Adding 360 before the second remainder makes negative turns positive: -90 gives 270 and 450
  // gives 90. A value between the quarters is rounded down, 100 to 90.
  return static_cast<int>(((v % 360) + 360) % 360) / 90 * 90;
}

// The size a viewer shows: the crop box (the media box without one), turned by /Rotate.
void shown_size(Page& p, double& w, double& h) {
  const Box b = box_of(p.getCropBox(false));
  w = b.width(), h = b.height();
  if (page_rotation(p) % 180 == 90) std::swap(w, h);
}

// Maps the page's content by x' = k x + tx, y' = k y + ty and gives it the new media box; the
// other boxes and the annotations follow the same map.
void transform_page(Page& p, QPDF& q, double k, double tx, double ty, const Box& media) {
  // The map is put in front of the old content and closed behind it by Q, so content appended to
  // the page later starts with an unscaled graphics state.
  const std::string cm = "q " + pdf_number(k) + " 0 0 " + pdf_number(k) + " " + pdf_number(tx) + " " + pdf_number(ty) + " cm\n";
  p.addPageContents(QPDFObjectHandle::newStream(&q, cm), true);
  // The leading newline keeps Q a token of its own when the content before it ends without white
  // space.
  p.addPageContents(QPDFObjectHandle::newStream(&q, "\nQ\n"), false);
  QPDFObjectHandle page = p.getObjectHandle();
  auto mapped = [&](const Box& b) {
    return Box{b.llx * k + tx, b.lly * k + ty, b.urx * k + tx, b.ury * k + ty};
  };
  // Of these boxes only the crop box is inheritable. An inherited one is mapped and stored on the
  // page itself, which leaves the ancestor's value as it was for the other pages.
  for (const char* key : {"/CropBox", "/BleedBox", "/TrimBox", "/ArtBox"}) {
    QPDFObjectHandle a = key == std::string("/CropBox") ? p.getAttribute(key, false) : page.getKey(key);
    if (a.isRectangle()) page.replaceKey(key, rect(mapped(box_of(a))));
  }
  page.replaceKey("/MediaBox", rect(media));
  // Annotations lie outside the content streams, so the cm operator does not move them and their
  // rectangles are mapped one by one. With k = 0.5 and tx = 10, a left edge at 100 moves to 60.
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (annots.isArray())
    for (QPDFObjectHandle a : annots.aitems())
      if (a.isDictionary() && a.getKey("/Rect").isRectangle()) a.replaceKey("/Rect", rect(mapped(box_of(a.getKey("/Rect")))));
}

// Runs `work` on the opened source and writes the result; false on any failure.
template <class Work>
bool rewrite(const std::string& source, const std::string& output, Work work) {
  try {
    std::unique_ptr<QPDF> q = open_pdf(source);
    // Nothing has been opened for writing yet, so work that returns false leaves an existing
    // output as it was.
    if (!work(*q)) return false;
    // The source is still open and being read during this write. Source and output may be the same
    // path because the new file is built beside the old one.
    return write_pdf(*q, output);
  } catch (const std::exception&) {
    return false;
  }
}

// Widens line widths below a minimum: the operand of "w" in content streams.
class ThinLineFilter : public QPDFObjectHandle::TokenFilter {
 public:
  explicit ThinLineFilter(double minimum) : min_(minimum) {}
  // In a content stream the operand comes before its operator, so a number is held back until the
  // next token that is neither space nor comment shows what it belongs to. With a minimum of 0.5,
  // "0.1 w" holds 0.1 and the space, meets w and comes out as "0.5 w".
  void handleToken(QPDFTokenizer::Token const& t) override {
    const auto type = t.getType();
    if (type == QPDFTokenizer::tt_integer || type == QPDFTokenizer::tt_real) {
      // Another number shows that the one held is not directly followed by w, so it goes out
      // unchanged: in "1 0 0 1 5 5 cm" each number releases the one before it.
      flush();
      number_ = t;
      have_ = true;
      return;
    }
    if (have_ && (type == QPDFTokenizer::tt_space || type == QPDFTokenizer::tt_comment)) {
      // Written at once, the space would come out ahead of the number it follows.
      held_.push_back(t);
      return;
    }
    // The limit applies to the operand as written, in user space units; the current matrix is not
    // taken into account.
    if (have_ && type == QPDFTokenizer::tt_word && t.getValue() == "w") {
      double v = 0;
      const std::string& s = number_.getValue();
      // from_chars ignores the locale, so the decimal separator is the point that PDF uses.
      std::from_chars(s.data(), s.data() + s.size(), v);
      if (v < min_) number_ = QPDFTokenizer::Token(QPDFTokenizer::tt_real, pdf_number(min_));
    }
    flush();
    writeToken(t);
  }
  // A stream may end while a number is held; without this flush it would be missing from the
  // output.
  void handleEOF() override { flush(); }

 private:
  void flush() {
    if (!have_) return;
    writeToken(number_);
    for (const auto& h : held_) writeToken(h);
    held_.clear();
    have_ = false;
  }
  double min_;
  QPDFTokenizer::Token number_;
  // Spaces and comments read since number_, in order; filled only while have_ is true.
  std::vector<QPDFTokenizer::Token> held_;
  bool have_ = false;
};

// A line width can also be set by the gs operator from /LW in a graphics state dictionary, which
// the token filter does not see. The entries are changed in place; a dictionary shared by several
// pages is met again without harm, as its width is no longer below the minimum.
void widen_graphics_states(QPDFObjectHandle resources, double minimum) {
  if (!resources.isDictionary()) return;
  QPDFObjectHandle states = resources.getKey("/ExtGState");
  if (!states.isDictionary()) return;
  for (auto& [name, gs] : states.ditems()) {
    if (!gs.isDictionary()) continue;
    QPDFObjectHandle lw = gs.getKey("/LW");
    if (lw.isNumber() && lw.getNumericValue() < minimum) gs.replaceKey("/LW", QPDFObjectHandle::newReal(minimum, 2));
  }
}

}  // namespace

// Pages are appended in the order of `inputs`. One input that cannot be opened fails the whole
// merge before anything is written. Only pages are carried over, not document-level data such as
// the inputs' bookmarks.
bool merge_pdfs(const std::vector<std::string>& inputs, const std::string& output) {
  if (inputs.empty()) return false;
  try {
    // Pages are copied lazily from their documents at the write; with many inputs each file is
    // opened only while it is read, so a thousand inputs never hold a thousand descriptors.
    const bool many = inputs.size() > 64;
    // These stay alive to the end of the function, because `out` still fetches page data from them
    // during write_pdf.
    std::vector<std::unique_ptr<QPDF>> sources;
    std::vector<std::shared_ptr<ClosedFileInputSource>> files;
    QPDF out;
    out.emptyPDF();
    QPDFPageDocumentHelper target(out);
    for (const std::string& in : inputs) {
      auto q = std::make_unique<QPDF>();
      q->setSuppressWarnings(true);
      if (many) {
        auto f = std::make_shared<ClosedFileInputSource>(in.c_str());
        // Held open while the pages are collected, which would otherwise reopen the file for
        // single reads. Afterwards it is closed again until the write asks for its data.
        f->stayOpen(true);
        q->processInputSource(f);
        for (Page& p : pages_of(*q)) target.addPage(p, false);
        f->stayOpen(false);
        files.push_back(f);
      } else {
        q->processFile(in.c_str());
        for (Page& p : pages_of(*q)) target.addPage(p, false);
      }
      sources.push_back(std::move(q));
    }
    return write_pdf(out, output);
  } catch (const std::exception&) {
    return false;
  }
}

// Returns 0 for success and 1 for failure, the reverse of merge_pdfs as a truth value. A folder
// without PDFs is a failure, since merge_pdfs refuses an empty list.
int merge_pdf_folder(const std::string& folder, const std::string& output) {
  return merge_pdfs(pdf_files_of_folder(folder, false), output) ? 0 : 1;
}

// Leaves out merged.pdf and merged2.pdf, so that earlier results under those names are not merged
// into the new one.
int merge_pdf_folder_stepwise(const std::string& folder, const std::string& output) {
  return merge_pdfs(pdf_files_of_folder(folder, true), output) ? 0 : 1;
}

// Page numbers count from 1, and the output follows the order of `pages`, not that of the source.
bool keep_pdf_pages(const std::string& source, const std::string& output, const std::vector<int>& pages) {
  try {
    std::unique_ptr<QPDF> q = open_pdf(source);
    const std::vector<Page> all = pages_of(*q);
    QPDF out;
    out.emptyPDF();
    QPDFPageDocumentHelper target(out);
    for (int n : pages) {
      // One number out of range fails the whole job before anything is written, instead of being
      // skipped.
      if (n < 1 || static_cast<std::size_t>(n) > all.size()) return false;
      target.addPage(all[static_cast<std::size_t>(n - 1)], false);
    }
    return !pages.empty() && write_pdf(out, output);
  } catch (const std::exception&) {
    return false;
  }
}

// Both ends are included: 2 to 4 keeps pages 2, 3 and 4. A `last` beyond the end of the document
// is not clipped; keep_pdf_pages rejects it.
bool extract_pdf_pages(const std::string& source, const std::string& output, int first, int last) {
  if (first < 1 || last < first) return false;
  std::vector<int> pages;
  for (int n = first; n <= last; ++n) pages.push_back(n);
  return keep_pdf_pages(source, output, pages);
}

// 0 stands for a file that cannot be opened, one needing a password included, as well as for a
// document without pages.
int pdf_page_count(const std::string& pdf) {
  try {
    std::unique_ptr<QPDF> q = open_pdf(pdf);
    return static_cast<int>(pages_of(*q).size());
  } catch (const std::exception&) {
    return 0;
  }
}

std::string pdf_xmp_packet(const std::string& pdf, std::size_t max_bytes) {
  try {
    std::unique_ptr<QPDF> q = open_pdf(pdf);
    QPDFObjectHandle meta = q->getRoot().getKey("/Metadata");
    if (!meta.isStream()) return {};
    // Decoded into a sink that gives up past the bound: a packed stream cannot grow unchecked.
    BoundedSink sink(max_bytes);
    // A packet past the bound is given up whole, so a caller never searches one that was cut
    // short.
    if (!meta.pipeStreamData(&sink, 0, qpdf_dl_generalized) || sink.over) return {};
    return sink.data;
  } catch (const std::exception&) {
    return {};
  }
}

bool pdf_claims_pdf_a(const std::string& pdf, std::size_t max_packet_bytes) {
  // Looks for the property's name in the packet's text, so any part number passes. A missing or
  // oversized packet comes back empty and fails here.
  if (pdf_xmp_packet(pdf, max_packet_bytes).find("pdfaid:part") == std::string::npos) return false;
  try {
    QPDFObjectHandle intents = open_pdf(pdf)->getRoot().getKey("/OutputIntents");
    return intents.isArray() && intents.getArrayNItems() > 0;
  } catch (const std::exception&) {
    return false;
  }
}

// An encrypted file that opens with the empty password needs none and gives false. So does a file
// that fails to open for another reason, so false does not prove it readable.
bool pdf_needs_password(const std::string& pdf) {
  try {
    open_pdf(pdf);
    return false;
  } catch (const QPDFExc& e) {
    return e.getErrorCode() == qpdf_e_password;
  } catch (const std::exception&) {
    return false;
  }
}

double pdf_page_size(const std::string& pdf) {
  try {
    std::unique_ptr<QPDF> q = open_pdf(pdf);
    std::vector<Page> pages = pages_of(*q);
    if (pages.empty()) return 0;
    double w = 0, h = 0;
    shown_size(pages[0], w, h);
    // The width of page 1 as shown, in millimetres to one decimal: 612 points become 2159 tenths,
    // then 215.9.
    return std::nearbyint(w * 254.0 / 72.0) / 10.0;
  } catch (const std::exception&) {
    return 0;
  }
}

std::vector<TPdfPageSize> pdf_page_sizes(const std::string& pdf) {
  std::vector<TPdfPageSize> sizes;
  try {
    std::unique_ptr<QPDF> q = open_pdf(pdf);
    for (Page& p : pages_of(*q)) {
      // Sizes are in points and come from the media box, whereas pdf_page_size measures the crop
      // box; the two can differ for the same page.
      const Box m = box_of(p.getMediaBox(false));
      TPdfPageSize s{m.width(), m.height()};
      if (page_rotation(p) % 180 == 90) std::swap(s.width, s.height);
      sizes.push_back(s);
    }
  } catch (const std::exception&) {
    // A failure halfway through empties the list, so a caller never takes the sizes of some pages
    // for those of all.
    sizes.clear();
  }
  return sizes;
}

int pdf_rotate_pages(const std::string& source, const std::string& output, int mode) {
  return rewrite(source, output, [mode](QPDF& q) {
           for (Page& p : pages_of(q)) {
             // Modes 1 to 3 turn each page by a fixed angle, clockwise when positive. Modes 4 and
             // 5 decide per page below, and any other mode writes the pages unturned.
             int turn = mode == 1 ? 90 : mode == 2 ? -90 : mode == 3 ? 180 : 0;
             if (mode == 4 || mode == 5) {
               double w = 0, h = 0;
               shown_size(p, w, h);
               // Judged by the size as shown, so a page already turned by /Rotate counts as the
               // reader sees it. The strict comparisons leave square pages alone.
               if (mode == 4 && w > h) turn = -90;
               if (mode == 5 && w < h) turn = 90;
             }
             // The angle is added to the page's present rotation: 90 on a page already at 90 gives
             // 180.
             if (turn != 0) p.rotatePage(turn, true);
           }
           return true;
         })
             ? 0
             : 1;
}

int pdf_scale_pages(const std::string& source, const std::string& output, double factor) {
  // Written as a negation so that NaN, for which each comparison is false, is refused along with
  // zero and negative factors.
  if (!(factor > 0) || !std::isfinite(factor)) return 1;
  return rewrite(source, output, [factor](QPDF& q) {
           for (Page& p : pages_of(q)) {
             const Box m = box_of(p.getMediaBox(false));
             // Content and box are both scaled about the origin, so they stay matched when the box
             // does not start there: [10 10 110 210] by 2 becomes [20 20 220 420].
             transform_page(p, q, factor, 0, 0, Box{m.llx * factor, m.lly * factor, m.urx * factor, m.ury * factor});
           }
           return true;
         })
             ? 0
             : 1;
}

bool paper_code_mm(const std::string& code, int& width_mm, int& height_mm) {
  struct Paper {
    const char* code;
    int w, h;
  };
  // Every entry is upright, width below height in millimetres; the landscape swap below relies on
  // that.
  static constexpr Paper kPapers[] = {{"0", 841, 1189}, {"1", 594, 841}, {"2", 420, 594},  {"3", 297, 420},
                                      {"4", 210, 297},  {"5", 148, 210}, {"6", 105, 148},  {"7", 176, 250},
                                      {"8", 216, 279},  {"9", 216, 356}, {"10", 279, 432}, {"11", 279, 432},
                                      {"13", 432, 559}, {"14", 559, 864}, {"15", 864, 1118}};
  // A leading "!" asks for landscape: "!4" looks up 4 and gives 297 x 210. An unknown code returns
  // false and leaves both outputs untouched.
  const bool landscape = !code.empty() && code[0] == '!';
  const std::string size = landscape ? code.substr(1) : code;
  for (const Paper& p : kPapers) {
    if (size != p.code) continue;
    width_mm = landscape ? p.h : p.w;
    height_mm = landscape ? p.w : p.h;
    return true;
  }
  return false;
}

int pdf_fit_to_paper(const std::string& pdf, const std::string& paper_code, int page_width_mm, int page_height_mm,
                     double factor) {
  int wmm = 0, hmm = 0;
  // An unknown paper, a size that is not positive or an unusable factor leaves the file as it is
  // and still returns 0.
  if (!paper_code_mm(paper_code, wmm, hmm) || page_width_mm <= 0 || page_height_mm <= 0 || !(factor > 0)) return 0;
  // The scale on top of the fit, from the drawing's own size and the factor.
  const float sx = static_cast<float>(wmm) / static_cast<float>(page_width_mm) / static_cast<float>(factor);
  const float sy = static_cast<float>(hmm) / static_cast<float>(page_height_mm) / static_cast<float>(factor);
  // `extra` is 1 when the factor is just the scale at which the drawing fits the paper: 420 x 594
  // mm on 210 x 297 at 0.5 gives sx = sy = 1. At factor 1 the ratios are 0.5, and the page is
  // enlarged to twice the fit.
  const double extra = 1.0 / std::min(sx, sy);
  const double W = wmm * 72.0 / 25.4, H = hmm * 72.0 / 25.4;
  // The rewrite lands beside the file and replaces it only when complete.
  rewrite(pdf, pdf, [&](QPDF& q) {
    for (Page& p : pages_of(q)) {
      const Box m = box_of(p.getMediaBox(false));
      // The paper is laid out as the page is shown: a turned page gets the turned paper.
      const bool turned = page_rotation(p) % 180 == 90;
      const double pw = turned ? H : W, ph = turned ? W : H;
      // An empty media box would make the divisions below divide by zero; such a page stays
      // unchanged.
      if (m.width() <= 0 || m.height() <= 0) continue;
      const double k = std::min(pw / m.width(), ph / m.height()) * extra;
      // The offsets centre the scaled page and cancel the old box's origin. A 612 x 792 page on
      // upright A4 with extra 1 gets k of about 0.973, no side margin and about 35.8 points below
      // and above.
      transform_page(p, q, k, (pw - k * m.width()) / 2 - k * m.llx, (ph - k * m.height()) / 2 - k * m.lly,
                     Box{0, 0, pw, ph});
      QPDFObjectHandle page = p.getObjectHandle();
      // Has to follow transform_page, which stores mapped boxes on the page; left there, a crop
      // box would limit the view to the old page's area instead of the sheet.
      for (const char* key : {"/CropBox", "/BleedBox", "/TrimBox", "/ArtBox"}) page.removeKey(key);
    }
    return true;
  });
  return 0;
}

int pdf_thin_lines(const std::string& source, const std::string& output, int width_tenths) {
  // Tenths become units, 3 giving 0.3. Rounding to two decimals matches the precision
  // widen_graphics_states writes.
  const double minimum = std::nearbyint(width_tenths / 10.0 * 100.0) / 100.0;
  return rewrite(source, output, [minimum](QPDF& q) {
           for (Page& p : pages_of(q)) {
             // Each stream gets a filter object of its own, because a filter holds tokens between
             // calls and must not mix two streams.
             p.addContentTokenFilter(std::make_shared<ThinLineFilter>(minimum));
             widen_graphics_states(p.getAttribute("/Resources", false), minimum);
             // Form XObjects have their own content and resources, which the page's filter does
             // not reach; true includes nested forms. A form used on several pages gets several
             // filters, of which the later ones find nothing left to widen.
             p.forEachFormXObject(true, [minimum](QPDFObjectHandle& form, QPDFObjectHandle&, std::string const&) {
               form.addTokenFilter(std::make_shared<ThinLineFilter>(minimum));
               widen_graphics_states(form.getDict().getKey("/Resources"), minimum);
             });
           }
           return true;
         })
             ? 0
             : 1;
}

bool pdf_add_page_bookmarks(const std::string& source, const std::string& output,
                            const std::vector<std::string>& titles) {
  return rewrite(source, output, [&](QPDF& q) {
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(q).getAllPages();
    // Titles are paired with pages in order. Surplus titles are ignored and surplus pages get no
    // bookmark; with no pair at all, no output is written.
    const std::size_t n = std::min(pages.size(), titles.size());
    if (n == 0) return false;
    QPDFObjectHandle outlines = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
    std::vector<QPDFObjectHandle> items;
    for (std::size_t i = 0; i < n; ++i) {
      QPDFObjectHandle item = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
      // A text string: PDFDocEncoding where it suffices, UTF-16 with a byte-order mark otherwise.
      item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(titles[i]));
      item.replaceKey("/Parent", outlines);
      QPDFObjectHandle dest = QPDFObjectHandle::newArray();
      dest.appendItem(pages[i].getObjectHandle());
      dest.appendItem(QPDFObjectHandle::newName("/Fit"));
      item.replaceKey("/Dest", dest);
      items.push_back(item);
    }
    // Linked in a second pass, since /Next needs an item that does not exist yet while the first
    // loop runs. The items are indirect objects, so they can refer to each other in both
    // directions.
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) items[i].replaceKey("/Prev", items[i - 1]);
      if (i + 1 < n) items[i].replaceKey("/Next", items[i + 1]);
    }
    outlines.replaceKey("/First", items.front());
    outlines.replaceKey("/Last", items.back());
    // A positive count marks the outline as open; the list is flat, so it equals the number of
    // items.
    outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(n)));
    QPDFObjectHandle root = q.getRoot();
    root.replaceKey("/Outlines", outlines);
    root.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
    return true;
  });
}

namespace {

std::string xml_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control characters have no place in XML 1.0; a line break or tab stays.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t') out += c;
    }
  }
  return out;
}

// "D:YYYYMMDDHHmmSS+HH'mm'" (any tail missing) as an XMP date; empty when it is no PDF date.
std::string xmp_date(const std::string& pdf_date) {
  std::string d = pdf_date.rfind("D:", 0) == 0 ? pdf_date.substr(2) : pdf_date;
  std::size_t n = 0;
  while (n < d.size() && n < 14 && std::isdigit(static_cast<unsigned char>(d[n]))) ++n;
  // Without a four-digit year there is no date, and the caller leaves the property out.
  if (n < 4) return {};
  // Missing parts as the PDF date format defines them: January the first, midnight.
  const std::string digits = d.substr(0, n) + std::string("00000101000000").substr(n);
  std::string iso = digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2) + "T" +
                    digits.substr(8, 2) + ":" + digits.substr(10, 2) + ":" + digits.substr(12, 2);
  const std::string zone = d.substr(n);
  if (zone.empty() || zone[0] == 'Z') return iso + "Z";
  if ((zone[0] == '+' || zone[0] == '-') && zone.size() >= 3 && std::isdigit(static_cast<unsigned char>(zone[1])) &&
      std::isdigit(static_cast<unsigned char>(zone[2]))) {
    std::string mm = "00";
    // The minutes follow an apostrophe, so they sit at 4 and 5: +01'30' becomes +01:30, and a bare
    // +01 becomes +01:00.
    if (zone.size() >= 6 && std::isdigit(static_cast<unsigned char>(zone[4])) && std::isdigit(static_cast<unsigned char>(zone[5])))
      mm = zone.substr(4, 2);
    return iso + zone.substr(0, 3) + ":" + mm;
  }
  return iso + "Z";
}

// The XMP packet of a PDF/A file with the Info dictionary's entries, as PDF/A maps them.
std::string pdfa_packet(QPDFObjectHandle info, int part) {
  // A missing or non-string entry yields an empty text, for which the property is left out of the
  // packet.
  auto text = [&](const char* key) {
    QPDFObjectHandle v = info.getKey(key);
    return v.isString() ? xml_escaped(v.getUTF8Value()) : std::string();
  };
  auto alt = [](const std::string& v) {
    return "<rdf:Alt><rdf:li xml:lang=\"x-default\">" + v + "</rdf:li></rdf:Alt>";
  };
  std::string x = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                  "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                  "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
                  "<pdfaid:part>" + std::to_string(part) + "</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"
                  "</rdf:Description>\n<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                  "<dc:format>application/pdf</dc:format>";
  if (const std::string t = text("/Title"); !t.empty()) x += "<dc:title>" + alt(t) + "</dc:title>";
  // The whole author string becomes one entry of the ordered list, even if it names several
  // people.
  if (const std::string a = text("/Author"); !a.empty()) x += "<dc:creator><rdf:Seq><rdf:li>" + a + "</rdf:li></rdf:Seq></dc:creator>";
  if (const std::string d = text("/Subject"); !d.empty()) x += "<dc:description>" + alt(d) + "</dc:description>";
  x += "</rdf:Description>\n<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">";
  if (const std::string k = text("/Keywords"); !k.empty()) x += "<pdf:Keywords>" + k + "</pdf:Keywords>";
  if (const std::string p = text("/Producer"); !p.empty()) x += "<pdf:Producer>" + p + "</pdf:Producer>";
  x += "</rdf:Description>\n<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">";
  if (const std::string c = text("/Creator"); !c.empty()) x += "<xmp:CreatorTool>" + c + "</xmp:CreatorTool>";
  const std::pair<const char*, const char*> dates[] = {{"/CreationDate", "xmp:CreateDate"}, {"/ModDate", "xmp:ModifyDate"}};
  for (const auto& [key, tag] : dates)
    if (QPDFObjectHandle v = info.getKey(key); v.isString())
      if (const std::string iso = xmp_date(v.getStringValue()); !iso.empty())
        x += std::string("<") + tag + ">" + iso + "</" + tag + ">";
  if (QPDFObjectHandle v = info.getKey("/ModDate"); v.isString())
    if (const std::string iso = xmp_date(v.getStringValue()); !iso.empty()) x += "<xmp:MetadataDate>" + iso + "</xmp:MetadataDate>";
  x += "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
  return x;
}

}  // namespace

int pdf_set_document_info(const std::string& source, const std::string& output, const TPdfDocInfo& info) {
  static const char* const kCopied[] = {"/Title", "/Author", "/Subject", "/Keywords"};
  std::vector<std::pair<std::string, QPDFObjectHandle>> copied;
  if (!info.copy_from.empty()) {
    try {
      // This document is closed before the target is opened, so its values are copied out as text
      // and rebuilt as strings that do not depend on it.
      std::unique_ptr<QPDF> from = open_pdf(info.copy_from);
      QPDFObjectHandle d = from->getTrailer().getKey("/Info");
      if (d.isDictionary())
        for (const char* k : kCopied)
          if (QPDFObjectHandle v = d.getKey(k); v.isString()) copied.emplace_back(k, QPDFObjectHandle::newUnicodeString(v.getUTF8Value()));
    } catch (const std::exception&) {
      // A source that cannot be read has nothing to give: the job's own values still go in.
    }
  }
  return rewrite(source, output, [&](QPDF& q) {
           QPDFObjectHandle trailer = q.getTrailer();
           QPDFObjectHandle old = trailer.getKey("/Info");
           // Later steps win: kept entries come first, copied ones only fill gaps, the job's
           // values replace either, and creator and producer are set last. Without keep_existing
           // the old entries are dropped.
           QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
           if (info.keep_existing && old.isDictionary())
             for (const std::string& k : old.getKeys()) d.replaceKey(k, old.getKey(k));
           for (const auto& [k, v] : copied)
             if (!d.hasKey(k)) d.replaceKey(k, v);
           for (const auto& [k, v] : info.values) d.replaceKey(k, QPDFObjectHandle::newUnicodeString(v));
           d.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString(info.creator));
           d.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString(info.producer));
           // An empty date adds none; dates kept from the old dictionary then remain.
           if (!info.date.empty()) {
             d.replaceKey("/CreationDate", QPDFObjectHandle::newString(info.date));
             d.replaceKey("/ModDate", QPDFObjectHandle::newString(info.date));
           }
           trailer.replaceKey("/Info", q.makeIndirectObject(d));
           // The old packet would contradict the new dictionary, so it goes even when no new one
           // follows. A PDF/A file therefore needs pdfa_part set here, or it loses its
           // identification.
           q.getRoot().removeKey("/Metadata");
           if (info.pdfa_part > 0) {
             // Built from the finished dictionary, so the packet and /Info carry the same values.
             QPDFObjectHandle xmp = QPDFObjectHandle::newStream(&q, pdfa_packet(d, info.pdfa_part));
             xmp.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
             xmp.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
             q.getRoot().replaceKey("/Metadata", xmp);
           }
           return true;
         })
             ? 0
             : 1;
}

std::string pdf_date_now() {
  const std::time_t t = std::time(nullptr);
  std::tm u{};
  // UTC, to match the Z in the format; gmtime_r fills a local structure, so threads do not share a
  // result.
  gmtime_r(&t, &u);
  char buf[32];
  std::strftime(buf, sizeof buf, "D:%Y%m%d%H%M%SZ", &u);
  return buf;
}

}  // namespace pav
