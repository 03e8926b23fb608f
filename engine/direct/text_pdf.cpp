/*
 * Sets plain text as PDF pages with Pango and Cairo, and extracts the text of WordPerfect
 * documents with an external tool. For a PDF, the job's settings become a page description, the
 * file is read and brought to UTF-8, and the text is cut into lines that carry their page breaks.
 * These are drawn into a part file that replaces the output only after Cairo reports success. The
 * WordPerfect route is separate: it runs its tool and judges the result by exit code and output
 * file. Failures come back as a TResult with a reason.
 */
#include "engine/direct/text_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "engine/direct/pav_direct.h"
#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "platform/text.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

namespace fs = std::filesystem;

// Larger texts are refused rather than set as tens of thousands of pages.
constexpr std::uintmax_t kMaxTextBytes = 64u << 20;

// One deleter with an overload for each handle type, so Owned picks the matching release call from
// the pointer's type. The layout is a GObject and is released by dropping its reference.
struct CairoFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_t* c) const { cairo_destroy(c); }
  void operator()(PangoLayout* l) const { g_object_unref(l); }
  void operator()(PangoFontDescription* f) const { pango_font_description_free(f); }
};
template <class T>
using Owned = std::unique_ptr<T, CairoFree>;

// A byte order mark decides first. Without one, sanitize_utf8 serves as the test: if it changes
// nothing, the bytes were valid UTF-8. Otherwise the whole text is taken as cp1252, so a single
// stray byte such as FC decides for all of it.
std::string text_as_utf8(const std::string& bytes) {
  platform::TextEncoding found = platform::TextEncoding::Utf8;
  std::size_t mark = 0;
  if (platform::detect_bom(bytes, found, mark)) return platform::decode_text(bytes, platform::TextEncoding::Utf8);
  std::string utf8 = platform::sanitize_utf8(bytes);
  return utf8 == bytes ? utf8 : platform::cp1252_to_utf8(bytes);
}

// Tabs to blanks up to the next multiple of 8 columns (a column per character), other control
// characters to blanks.
std::string expand_line(const std::string& line) {
  std::string r;
  std::size_t column = 0;
  for (unsigned char c : line) {
    if (c == '\t') {
      // From column 3 the next stop is (3 / 8 + 1) * 8 = 8, which adds 5 blanks. From column 8 it
      // is 16, so a tab adds at least one blank.
      const std::size_t to = (column / 8 + 1) * 8;
      r.append(to - column, ' ');
      column = to;
      continue;
    }
    // c is unsigned, so the bytes of multi-byte characters, 128 and above, are not taken for
    // control characters.
    r += c < 32 || c == 127 ? ' ' : char(c);
    if ((c & 0xC0) != 0x80) ++column;  // continuation bytes add no column
  }
  return r;
}

// Lines of the text, a form feed starting a new page: (line, starts a page).
struct Line {
  std::string text;
  bool new_page = false;
};

// "A\fB" gives A and then B with new_page set. The flag outlives the inner loop, so a feed at the
// end of one line still applies to the next. Several feeds in a row make one break, and a line
// that is empty without a feed is kept as a blank line.
std::vector<Line> lines_of(const std::string& utf8) {
  std::vector<Line> out;
  bool page = false;  // a form feed came: the next line starts a page
  for (const std::string& raw : platform::split_lines(utf8)) {
    std::size_t from = 0;
    for (bool more = true; more;) {
      const std::size_t ff = raw.find('\f', from);
      more = ff != std::string::npos;
      const std::string part = raw.substr(from, more ? ff - from : std::string::npos);
      // The parts a form feed leaves empty add no line (a feed at the end adds no blank page).
      if (!part.empty() || raw.find('\f') == std::string::npos) {
        out.push_back({part, page});
        page = false;
      }
      // Set after the part before the feed has been stored, so the break belongs to what follows.
      if (more) page = true, from = ff + 1;
    }
  }
  return out;
}

}  // namespace

// Paper values other than 0 keep the page size TTextPage starts with, and font sizes outside 1 to
// 200 keep its font size. The sides are swapped after the paper is chosen, so landscape works for
// both.
TTextPage text_page_of(int paper, int font_size, bool landscape) {
  TTextPage p;
  if (paper == 0) p.width = 595, p.height = 842;
  if (landscape) std::swap(p.width, p.height);
  if (font_size > 0 && font_size <= 200) p.font_size = font_size;
  p.line_height = std::nearbyint(p.font_size * 1.2);
  return p;
}

// text is set only on success and why only on failure. An empty file is read successfully and
// gives an empty text.
bool read_text_utf8(const std::string& path, std::string& text, std::string& why) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    why = "the text file cannot be read";
    return false;
  }
  // Checked before the buffer is allocated, so a huge file costs no memory.
  if (size > kMaxTextBytes) {
    why = "the text file is larger than 64 MB";
    return false;
  }
  std::string bytes(size, '\0');
  std::ifstream in(path, std::ios::binary);
  // The read must deliver all the bytes counted above; a file that cannot be opened or has become
  // shorter fails here.
  if (!in.read(bytes.data(), std::streamsize(size))) {
    why = "the text file cannot be read";
    return false;
  }
  text = text_as_utf8(bytes);
  return true;
}

TResult text_file_to_pdf(const std::string& source, const std::string& output, const TTextPage& page) {
  std::string text, why;
  if (!read_text_utf8(source, text, why)) return TResult::fail(std::move(why));
  const std::vector<Line> lines = lines_of(text);

  // Written beside the output and moved into place, so a failure leaves no partial PDF.
  const ScopedFile part(output + ".part");
  {
    Owned<cairo_surface_t> surface(cairo_pdf_surface_create(part.path().c_str(), page.width, page.height));
    Owned<cairo_t> cr(cairo_create(surface.get()));
    Owned<PangoLayout> layout(pango_cairo_create_layout(cr.get()));
    Owned<PangoFontDescription> font(pango_font_description_from_string("Monospace"));
    // The absolute size is in the surface's units, which are points in a PDF. The ordinary size
    // would be scaled by Pango's font resolution and come out different.
    pango_font_description_set_absolute_size(font.get(), page.font_size * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    const double text_width = page.width - 2 * page.margin;
    // If the margins use up the page, the width falls back to one font size. A negative width
    // would switch wrapping off in Pango.
    pango_layout_set_width(layout.get(), int(std::max(text_width, page.font_size) * PANGO_SCALE));
    // Lines break between words, and inside a word only when it does not fit a line by itself.
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    const double top = page.margin, bottom = page.height - page.margin;
    double y = top;
    bool page_used = false;
    cairo_set_source_rgb(cr.get(), 0, 0, 0);
    for (const Line& l : lines) {
      // A feed before anything has been drawn is ignored, so no blank page comes first.
      if (l.new_page && page_used) {
        cairo_show_page(cr.get());
        y = top;
        page_used = false;
      }
      const std::string text = expand_line(l.text);
      pango_layout_set_text(layout.get(), text.data(), int(text.size()));
      // This is the first line's baseline. It serves for each wrapped piece too, because the fixed
      // line height sets the spacing and not Pango's own line positions.
      const double baseline = pango_layout_get_baseline(layout.get()) / double(PANGO_SCALE);
      const int count = pango_layout_get_line_count(layout.get());
      for (int i = 0; i < count; ++i) {
        // page_used lets the first line through even on a page too short for it, which would
        // otherwise be preceded by a blank page.
        if (y + page.line_height > bottom && page_used) {
          cairo_show_page(cr.get());
          y = top;
        }
        cairo_move_to(cr.get(), page.margin, y + baseline);
        pango_cairo_show_layout_line(cr.get(), pango_layout_get_line_readonly(layout.get(), i));
        y += page.line_height;
        page_used = true;
      }
    }
    // Finishing writes the remaining data and closes the file, so write errors such as a full disk
    // show in the status only after it.
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
      return TResult::fail(std::string("the PDF could not be written: ") +
                           cairo_status_to_string(cairo_surface_status(surface.get())));
    }
  }
  remove_quiet(output);
  std::error_code ec;
  fs::rename(part.path(), output, ec);
  // When the rename fails, the part file is copied over the output instead, and only a failure of
  // both is reported.
  if (ec && !copy_file_over(part, output)) return TResult::fail("the PDF could not be written");
  return {};
}

// Needs d.pSettings to be set. A .prt listing is read from a stripped temporary copy if stripping
// returns 0, and from the original otherwise. The copy's ScopedFile is declared out here so that
// it lasts until the PDF is made.
TResult text2pdf(TPavDirect& d, const std::string& source, const std::string& output) {
  const TMainSettings& s = *d.pSettings;
  std::string input = source;
  const ScopedFile listing(make_temp_name() + ".prt");
  if (own_extension(source) == ".prt" && strip_first_formfeed_line(source, listing.path()) == 0) input = listing;
  return text_file_to_pdf(input, output, text_page_of(s.txt_paper, s.txt_font_size, s.txt_landscape == 1));
}

TResult wpd2txt(TPavDirect& d, const std::string& source, const std::string& output) {
  // An old output is removed first, so a file found after the run can only come from this run.
  remove_quiet(output);
  // An absolute path does not begin with a dash, so a name such as -a.wpd cannot be read as an
  // option.
  ToolCommand c("wpd2text.exe", {fs::absolute(source).string()});
  c.to(output);
  const int rc = run_cmd_and_wait_timeout(c, kHidden, 300000);
  // Marks the failure as a missing tool, apart from a document the tool could not read.
  if (rc == kRunNotStarted) tool_missing = true;
  if (rc == 0 && exists_file(output)) return {};
  // A failed run may have left part of the text, which must not pass for a result.
  remove_quiet(output);
  return TResult::fail(rc == kRunNotStarted
                           ? "WordPerfect documents need wpd2text (package libwpd-tools), which is not installed"
                           : "the WordPerfect document could not be read");
}

}  // namespace pav
