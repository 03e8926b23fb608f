/*
 * Turns vector drawings into the intermediate TIFF by way of PostScript. The file's extension
 * picks the route: fig2dev writes EPS directly, while cmx2xhtml gives SVG pages that rsvg-convert
 * joins into one PostScript file. Both routes end in render_postscript, which writes o_file, and
 * the steps between them pass their data through temporary files. Failures are returned through
 * fail, which clears o_file first.
 */
#include "engine/readers/drawing_readers.h"

#include <cctype>
#include <deque>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/readers/pav_read.h"
#include "engine/services/file_utils.h"
#include "engine/services/ps_interpreter.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "engine/services/tool_sandbox.h"
#include "platform/atomic_file.h"
#include "platform/text.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

// Removing o_file first keeps a half-written picture from being taken for the result.
TResult fail(TPavRead& r, std::string why) {
  remove_quiet(r.o_file);
  return TResult::fail(std::move(why));
}

// The drawing's PostScript rendered as the intermediate TIFF at the job's resolution.
TResult render_postscript(TPavRead& r, const std::string& ps) {
  const TMainSettings& s = *r.pSettings;
  TPsRun run;
  run.device = "tiff24nc";
  // A setting of zero or less counts as unset and gives 300 dpi.
  run.resolution = s.adobe_res > 0 ? s.adobe_res : 300;
  // The page is cropped to the drawing's bounding box, and four alpha bits smooth the edges of
  // lines and text.
  run.options = {"-dEPSCrop", "-sCompression=lzw", "-dGraphicsAlphaBits=4", "-dTextAlphaBits=4"};
  if (const std::string_view fonts = trim_blanks(s.adobe_font_path); !fonts.empty())
    run.options.push_back("-sFONTPATH=" + std::string(fonts));
  run.output = r.o_file;
  run.input = ps;
  if (!run_ps_interpreter(run, r.o_file)) return fail(r, "the drawing's PostScript could not be rendered");
  return {};
}

// A Corel exchange drawing: its pages as SVG from libcdr's converter, turned into PostScript
// pages by librsvg.
TResult cmx_read(TPavRead& r, const std::string& source) {
  ScopedFile xhtml(make_temp_name() + ".xhtml");
  ToolCommand cmd("cmx2xhtml.exe", {source});
  cmd.to(xhtml.path());
  // A zero exit code alone is not enough: the output has to exist as well. tool_missing then tells
  // an absent tool from one that could not read the drawing.
  if (run_and_wait(cmd) != 0 || !exists_file(xhtml))
    return fail(r, tool_missing ? "cmx2xhtml is not installed" : "cmx2xhtml could not read the drawing");
  std::string text;
  try {
    text = platform::read_file_bytes(xhtml.path());
  } catch (const std::exception&) {
    return fail(r, "cmx2xhtml could not read the drawing");
  }
  const std::vector<std::string> pages = xhtml_svg_pages(text);
  if (pages.empty()) return fail(r, "the drawing has no pages");
  // A deque leaves its elements in place as it grows, so no ScopedFile is moved or copied, and the
  // SVG files stay until rsvg-convert has read them.
  std::deque<ScopedFile> svgs;
  ToolCommand ps_cmd("rsvgconvert.exe", {"-f", "ps"});
  for (const std::string& page : pages) {
    svgs.emplace_back(make_temp_name() + ".svg");
    platform::write_file_atomic(svgs.back().path(), page);
    // The order of the arguments is the order of the pages in the PostScript.
    ps_cmd.arg(svgs.back().path());
  }
  ScopedFile ps(make_temp_name() + ".ps");
  ps_cmd.arg("-o").arg(ps.path());
  if (run_and_wait(ps_cmd) != 0 || !exists_file(ps))
    return fail(r, tool_missing ? "rsvg-convert is not installed" : "the drawing's pages could not be turned into PostScript");
  return render_postscript(r, ps);
}

TResult uniconvertor_read(TPavRead& r, int) {
  const std::string key = extension_key(r.s_file);
  if (key == ";cmx;") return cmx_read(r, std::filesystem::absolute(r.s_file).string());
  if (key != ";xfig;") {
    return fail(r, upper_ascii(own_extension(r.s_file).substr(1)) +
                       " drawings need UniConvertor, which is not available on this system");
  }
  ScopedFile eps(make_temp_name() + ".eps");
  // An absolute path never reads as an option of the converter.
  const std::string source = std::filesystem::absolute(r.s_file).string();
  // A picture object names a file anywhere: only those beside the drawing are there to draw.
  std::string why;
  // `why` is reported only when the tool could not be started; a run that fails gets the general
  // message.
  const int rc = run_confined(ToolCommand("fig2dev.exe", {"-L", "eps", source, eps.path()}), {{source}, {eps.path()}, true}, why);
  if (rc != 0 || !exists_file(eps))
    return fail(r, rc == kRunNotStarted ? why : "fig2dev could not read the drawing");
  return render_postscript(r, eps);
}

// Runs no tool: it clears o_file and gives the reason.
TResult sketchup_3d_read(TPavRead& r, int) {
  return fail(r, "SketchUp models need a converter that is not available on this system");
}

}  // namespace

// Scans the text without an XML parser: each round finds the next svg start tag from `at`, cuts
// the page out up to its closing tag and goes on behind it. A start tag without a closing one ends
// the scan, and the pages found so far are returned.
std::vector<std::string> xhtml_svg_pages(const std::string& xhtml) {
  std::vector<std::string> pages;
  std::size_t at = 0;
  while (true) {
    // "<svg" or "<prefix:svg", followed by a blank or the tag's end.
    std::size_t open = std::string::npos, name_end = 0;
    std::string prefix;
    for (std::size_t lt = xhtml.find('<', at); lt != std::string::npos; lt = xhtml.find('<', lt + 1)) {
      std::size_t n = lt + 1;
      // Stops at the first character that cannot belong to a name. For "<svg:svg " that is the
      // colon, so p becomes "svg" and `name` points behind it; for "<svg " it is the blank, and p
      // stays empty.
      while (n < xhtml.size() && (std::isalnum(static_cast<unsigned char>(xhtml[n])) || xhtml[n] == '_' || xhtml[n] == '-'))
        ++n;
      std::string p;
      std::size_t name = lt + 1;
      if (n < xhtml.size() && xhtml[n] == ':') {
        p = xhtml.substr(lt + 1, n - lt - 1);
        name = n + 1;
      }
      // `name` is at most the text's length, which compare accepts, and a tail too short for "svg"
      // just differs. Closing tags drop out here because '/' stands where the name would.
      if (xhtml.compare(name, 3, "svg") != 0) continue;
      const std::size_t after = name + 3;
      if (after >= xhtml.size() || !(xhtml[after] == ' ' || xhtml[after] == '>' || xhtml[after] == '\n' ||
                                     xhtml[after] == '\t' || xhtml[after] == '\r'))
        continue;
      open = lt, name_end = after, prefix = p;
      break;
    }
    if (open == std::string::npos) break;
    // The closing tag has to carry the same prefix: "svg" gives "</svg:svg>", an empty one
    // "</svg>".
    const std::string close = "</" + (prefix.empty() ? std::string() : prefix + ":") + "svg>";
    const std::size_t end = xhtml.find(close, name_end);
    if (end == std::string::npos) break;
    std::string page = xhtml.substr(open, end + close.size() - open);
    // Standing alone, the page declares the namespaces it uses.
    const std::string head = page.substr(0, page.find('>'));
    std::string decl;
    // Only a declaration on the page's own root counts, hence the search in `head`; the use of
    // xlink is looked for in the whole page.
    const std::string own = prefix.empty() ? "xmlns=" : "xmlns:" + prefix + "=";
    if (head.find(own) == std::string::npos) decl += " " + own + "\"http://www.w3.org/2000/svg\"";
    if (page.find("xlink:") != std::string::npos && head.find("xmlns:xlink=") == std::string::npos)
      decl += " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
    // name_end counts from the start of the document, so taking off `open` gives the place in the
    // page. "<svg:svg" found at 100 has name_end 108 and the insertion at 8, right behind the
    // name, which is why each declaration begins with a blank.
    page.insert(name_end - open, decl);
    pages.push_back("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + page + "\n");
    at = end + close.size();
  }
  return pages;
}

void add_drawing_readers(TReaderSet& set) {
  set.emplace("uniconvertor_read", uniconvertor_read);
  set.emplace("sketchup_3d_read", sketchup_3d_read);
}

}  // namespace pav
