// Line rewrites of written SVG files: golden lines in and out, encodings and line ends kept,
// the size read-back, image extraction checked by an independent renderer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/services/base64.h"
#include "engine/services/svg_rewrites.h"
#include "engine/services/tests/vector_test_support.h"
#include "platform/text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::spit;

// Writes a small file, lets a routine rewrite it in place, and compares the bytes read back with
// golden text. The line ends become CR LF even where a routine finds nothing to change, so an
// untouched line still differs from its source in the file. Only the image extraction reads one
// file and writes another, together with the pictures it takes out. Routines given a missing file
// must not create it. Where a rewrite is meant to keep the picture, outside programs draw both
// files and compare them.
class SvgRewrites : public test::VectorFiles {
};

TEST_F(SvgRewrites, LineRoutinesGolden) {
  using Fn = std::function<void(const std::string&)>;
  struct Case {
    const char* what;
    Fn run;
    std::string in, out;
  };
  // The extra arguments are bound here, so that the table can call each routine with nothing but a
  // path.
  const Fn bg = [](const std::string& f) { svg_add_background(f, 10, 20, 30); };
  const Fn sw05 = [](const std::string& f) { svg_set_stroke_width(f, "0.5"); };
  const Fn sw1 = [](const std::string& f) { svg_set_stroke_width(f, "1"); };
  // A stroke width runs up to the next ';' and is left alone if none follows nearby; one width per
  // line is replaced. The outline needs fill:rgb on the line before it touches the stroke. A
  // colour turns black only when it is neither white nor in percent and its attribute does not end
  // the tag. From pt to mm just the unit changes, so 595pt becomes 595mm, and a file of two lines
  // is too short for it.
  const Case cases[] = {
      {"background after an indented upper-case start tag", bg, "<?xml?>\n  <SVG width=\"1\">\n</svg>\n",
       "<?xml?>\r\n  <SVG width=\"1\">\r\n<rect width=\"100%\" height=\"100%\" fill=\"rgb(10,20,30)\"/>\r\n</svg>\r\n"},
      {"no start tag: only the line ends change", bg, "<a>\n<b/>\n", "<a>\r\n<b/>\r\n"},
      {"stroke width", sw05, "<p style=\"stroke:#000;stroke-width:0.75;fill:none\"/>\n",
       "<p style=\"stroke:#000;stroke-width:0.5;fill:none\"/>\r\n"},
      {"second stroke width stays, miter limit with 1", sw1,
       "s=\"stroke-width:2;stroke-miterlimit:10;stroke-width:3;\"\n",
       "s=\"stroke-width:1;stroke-miterlimit:1;stroke-width:3;\"\r\n"},
      {"no ';' in the window: untouched", sw05, "s=\"stroke-width:0.75\"\n", "s=\"stroke-width:0.75\"\r\n"},
      {"keyword at the line's end", sw05, "x stroke-width:", "x stroke-width:\r\n"},
      {"outline", svg_make_outline, "s=\"fill:rgb(100%,100%,100%);fill-opacity:1;stroke:none;\"\n",
       "s=\"fill:none;fill-opacity:1;stroke-width:0.1;stroke:rgb(0%,0%,0%);\"\r\n"},
      {"outline leaves a line without fill:rgb", svg_make_outline, "s=\"stroke:none;\"\n", "s=\"stroke:none;\"\r\n"},
      {"colours to black", svg_colors_to_black, "<p fill=\"rgb(12,34,56)\" d=\"M0\"/>\n",
       "<p fill=\"rgb(0,0,0)\" d=\"M0\"/>\r\n"},
      {"white stays", svg_colors_to_black, "<p fill=\"rgb(255,255,255)\" d=\"M0\"/>\n",
       "<p fill=\"rgb(255,255,255)\" d=\"M0\"/>\r\n"},
      {"attribute ending the tag stays", svg_colors_to_black, "<p fill=\"rgb(12,34,56)\"/>\n",
       "<p fill=\"rgb(12,34,56)\"/>\r\n"},
      {"percentages never count", svg_colors_to_black, "<p fill=\"rgb(10%,0%,0%)\" d=\"\"/>\n",
       "<p fill=\"rgb(10%,0%,0%)\" d=\"\"/>\r\n"},
      {"pt to mm on the second line only", svg_pt_to_mm, "<?xml?>\n<svg width=\"595pt\">\n<g width=\"595pt\"/>\n",
       "<?xml?>\r\n<svg width=\"595mm\">\r\n<g width=\"595pt\"/>\r\n"},
      {"pt removed on the second line", svg_remove_pt_units, "a\n<svg width=\"5PT\" height=\"6pt\">\nc pt\n",
       "a\r\n<svg width=\"5\" height=\"6\">\r\nc pt\r\n"},
      {"two lines: saved unchanged", svg_pt_to_mm, "a\n<svg width=\"5pt\">\n", "a\r\n<svg width=\"5pt\">\r\n"},
  };
  for (const Case& c : cases) {
    const std::string f = path("g.svg");
    // The routines work in place, so the source has to be written anew for each case.
    spit(f, c.in);
    c.run(f);
    EXPECT_EQ(slurp(f), c.out) << c.what;
  }
}

TEST_F(SvgRewrites, HeaderRewriteAndLetterFit) {
  const std::string f = path("t.svg");
  spit(f,
       "<?xml version=\"1.0\" standalone=\"no\"?>\n<svg width=\"1\">\n<rect style=\"fill:#ffffff\"/>\n"
       "<path style=\"fill:#12ab34; stroke:none; x:none;\" d=\"M0 0\"/>\n</svg>\n");
  // The first two lines are replaced whole, and the white rectangle leaves an empty line. In the
  // path each "none" takes the fill colour #12ab34, whatever property it belongs to, as the
  // made-up x shows.
  svg_rewrite_header(f, 612, 792, 1000, 1294);
  const std::string tag612 = svg_start_tag(612, 792, "0 0 1000 1294");
  EXPECT_EQ(slurp(f), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + tag612 +
                          "\r\n\r\n<path style=\"fill:#12ab34; stroke:#12ab34; x:#12ab34;\" d=\"M0 0\"/>\r\n</svg>\r\n");
  // The tag builder also makes the expected texts in this test, so its own result is checked once
  // against literal text.
  EXPECT_EQ(tag612,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"612pt\" "
            "height=\"792pt\" viewBox=\"0 0 1000 1294\" version=\"1.1\">");

  // The page size goes into the tag before the call, the drawing's size into the call, and box is
  // the view box expected afterwards.
  struct Fit {
    int page_w, page_h, w, h;
    const char* box;
  };
  // The drawing is scaled to the page and centred. For 1000 by 500 on 612 by 792 the width
  // decides: 500 * 0.612 = 306 high, and (792 - 306) / 2 = 243 is left above. For 500 by 1000 on
  // the same page the height decides: 396 wide, with (612 - 396) / 2 = 108 on the left.
  for (const Fit& c : {Fit{612, 792, 1000, 500, "0 243 612 306"}, Fit{792, 612, 1000, 500, "0 108 792 396"},
                       Fit{612, 792, 500, 1000, "108 0 396 792"}, Fit{792, 612, 500, 1000, "243 0 306 612"}}) {
    spit(f, "<?xml?>\n" + svg_start_tag(c.page_w, c.page_h, "0 0 1 1") + "\n</svg>\n");
    svg_fit_to_letter(f, c.w, c.h);
    EXPECT_EQ(slurp(f), "<?xml?>\r\n" + svg_start_tag(c.w, c.h, c.box) + "\r\n</svg>\r\n") << c.box;
  }
  // A start tag without a height is not fitted, only the line ends change.
  spit(f, "a\n<svg width=\"612pt\">\nb\n");
  svg_fit_to_letter(f, 1000, 500);
  EXPECT_EQ(slurp(f), "a\r\n<svg width=\"612pt\">\r\nb\r\n");
}

TEST_F(SvgRewrites, SizeParsingAndReadBack) {
  struct Case {
    const char* line;
    const char* w;
    const char* h;
  };
  // Units are dropped and x="0px" is not taken for a size. Both values are set or neither: a
  // height alone, or numbers without quotes, leave the caller's strings as they were.
  for (const Case& c : {Case{"<svg width=\"210mm\" height=\"297mm\">", "210", "297"},
                        Case{"<svg x=\"0px\" y=\"0px\" width=\"595.3px\" height=\"841.9px\">", "595.3", "841.9"},
                        Case{"<svg width=210 height=297>", "keep", "keep"},
                        Case{"<svg height=\"5\">", "keep", "keep"}}) {
    std::string w = "keep", h = "keep";
    svg_parse_size(c.line, w, h);
    EXPECT_EQ(w, c.w) << c.line;
    EXPECT_EQ(h, c.h) << c.line;
  }
  const std::string f = path("s.svg");
  // Attribute names match in either case and a comma counts as the decimal point. Halves go to the
  // even number, so 12.5 gives 12 and 7,5 gives 8. The rectangle's 99 must not replace the size
  // found in the start tag.
  spit(f, "<?xml?>\n<svg WIDTH=\"12.5\" height=\"7,5\">\n<rect width=\"99\" height=\"99\"/>\n");
  int w = 0, h = 0;
  svg_get_size(f, w, h);
  EXPECT_EQ(w, 12);
  EXPECT_EQ(h, 8);
  spit(f, "<svg>\n");
  // The variables still hold 12 and 8 here, so -1 shows that both are overwritten when no size is
  // found.
  svg_get_size(f, w, h);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
  svg_get_size(path("missing.svg"), w, h);
  EXPECT_EQ(w, -1);
}

TEST_F(SvgRewrites, EncodingsAndLineEndsSurvive) {
  const std::string in = "<?xml?>\n<svg>\n<text style=\"stroke-width:3;\">Größe</text>\n";
  const std::string want = "<?xml?>\r\n<svg>\r\n<text style=\"stroke-width:1;\">Größe</text>\r\n";
  const std::string f = path("e.svg");
  // Both kinds of line end must give the same bytes; a CR already there is not doubled.
  for (const std::string& ends : {std::string("\n"), std::string("\r\n")}) {
    std::string text = in;
    if (ends == "\r\n") text = "<?xml?>\r\n<svg>\r\n<text style=\"stroke-width:3;\">Größe</text>\r\n";
    spit(f, text);
    svg_set_stroke_width(f, "1");
    EXPECT_EQ(slurp(f), want);  // no mark: the UTF-8 bytes stay as they are
  }
  // The same text in UTF-16 is changed as text and written back in its own encoding, umlauts
  // included.
  spit(f, platform::encode_text(in, platform::TextEncoding::Utf16LE));
  svg_set_stroke_width(f, "1");
  EXPECT_EQ(slurp(f), platform::encode_text(want, platform::TextEncoding::Utf16LE));
}

TEST_F(SvgRewrites, HostileInputsEndAndMissingFilesStay) {
  const std::string f = path("big.svg");
  // The line has more than 10 million characters and its keyword is the very last thing on it, so
  // a look for the value must stop at the end of the text. The other two lines break off inside a
  // colour and before a closing quote.
  std::string line(10 << 20, 'a');
  line += "stroke-width:";
  spit(f, line + "\n" + "fill:rgb(" + "\n=\"rgb(1,2,3)\n");
  svg_set_stroke_width(f, "2");
  svg_make_outline(f);
  svg_colors_to_black(f);
  // Three routines in a row leave the words alone; the CR is added by the first and not again by
  // the others.
  EXPECT_EQ(slurp(f), line + "\r\nfill:rgb(\r\n=\"rgb(1,2,3)\r\n");
  svg_set_stroke_width(path("none.svg"), "1");
  svg_add_background(path("none.svg"), 0, 0, 0);
  EXPECT_FALSE(fs::exists(path("none.svg")));
  // The file holds no SVG by now, and the optimiser answers 0 for it as for a missing one.
  EXPECT_EQ(svg_optimize_file(f), 0);
}

TEST_F(SvgRewrites, OptimisedFileIsSmallerAndDrawsTheSame) {
  // Traced layers as the tracer writes them: absolute polygons, one path per colour.
  const std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" "
      "width=\"40\" height=\"30\" viewBox=\"0 0 40 30\">\n"
      "<path fill=\"#ff0000\" d=\"M 0.000000 0.000000 L 40.000000 0.000000 L 40.000000 30.000000 L 0.000000 "
      "30.000000 Z\"/>\n"
      "<path fill=\"#0000ff\" d=\"M 10.000000 10.000000 L 30.000000 10.000000 L 30.000000 20.000000 L 10.000000 "
      "20.000000 Z\"/>\n</svg>\n";
  const std::string f = path("traced.svg");
  spit(f, svg);
  // A result of 1 means the file was replaced by its optimised form.
  EXPECT_EQ(svg_optimize_file(f), 1);
  const std::string out = slurp(f);
  // Coordinates such as 40.000000 carry digits that say nothing, so less than half the size is
  // within reach without moving a point.
  EXPECT_LT(out.size(), svg.size() / 2) << out;
  EXPECT_EQ(svg_optimize_file(path("absent.svg")), 0);
  EXPECT_FALSE(fs::exists(path("absent.svg")));
  // The skip stands behind the checks that need no tools, so those run on each machine.
  if (!test::have_tools({"rsvg-convert", "compare", "xmllint"}))
    PAV_SKIP_WITHOUT_TOOL() << "needs rsvg-convert, ImageMagick and xmllint";
  // The optimiser has overwritten its input, so the source is written again under another name for
  // the comparison.
  spit(path("source.svg"), svg);
  EXPECT_EQ(test::run_argv({"xmllint", "--noout", f}), 0);
  // The bound of 60 dB is a root mean square error of 0.1% of the full range, stricter than for
  // the extracted images because only the notation may change.
  EXPECT_GE(test::render_psnr(root, path("source.svg"), f), 60.0);
}

TEST_F(SvgRewrites, EmbeddedImagesMoveIntoLinkedFiles) {
  if (!test::have_tools({"convert", "rsvg-convert", "compare", "xmllint"}))
    PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, rsvg-convert and xmllint";
  ASSERT_EQ(test::run_argv({"convert", "-size", "20x10", "xc:red", path("red.png")}), 0);
  ASSERT_EQ(test::run_argv({"convert", "-size", "20x10", "xc:blue", path("blue.jpg")}), 0);
  const std::string red = base64_encode(slurp(path("red.png")));
  const std::string blue = base64_encode(slurp(path("blue.jpg")));
  // The first two images hold the same bytes on purpose: each still gets a file of its own,
  // numbered by its place in the drawing. The third shows that image/jpeg leads to the ending jpg.
  const std::string svg =
      "<?xml version=\"1.0\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" "
      "height=\"30\">\n"
      "<image x=\"0\" y=\"0\" width=\"20\" height=\"10\" xlink:href=\"data:image/png;base64," + red + "\"/>\n"
      "<image x=\"20\" y=\"0\" width=\"20\" height=\"10\" xlink:href=\"data:image/png;base64," + red + "\"/>\n"
      "<image x=\"0\" y=\"10\" width=\"20\" height=\"10\" xlink:href=\"data:image/jpeg;base64," + blue + "\"/>\n"
      "</svg>\n";
  const std::string src = path("result.svg");
  spit(src, svg);
  fs::create_directories(root / "out");
  // The target lies in another folder than the source and gives the pictures their names: a.svg
  // leads to a_image_1.png beside it, linked without a folder.
  const std::string dest = path("out/a.svg");
  EXPECT_EQ(svg_extract_images(src, dest), 1);
  const std::string out = slurp(dest);
  EXPECT_NE(out.find("xlink:href=\"a_image_1.png\"/>"), std::string::npos) << out;
  EXPECT_NE(out.find("xlink:href=\"a_image_2.png\"/>"), std::string::npos);
  EXPECT_NE(out.find("xlink:href=\"a_image_3.jpg\"/>"), std::string::npos);
  // Equal bytes show that the data is decoded from base64 and stored as it was, not encoded as a
  // picture again.
  EXPECT_EQ(slurp(path("out/a_image_1.png")), slurp(path("red.png")));
  EXPECT_EQ(slurp(path("out/a_image_3.jpg")), slurp(path("blue.jpg")));
  // The source keeps its embedded images, which the comparison below relies on.
  EXPECT_EQ(slurp(src), svg);
  EXPECT_EQ(test::run_argv({"xmllint", "--noout", dest}), 0);
  // The links are resolved from the target's folder when it is drawn, so a picture that is absent
  // or misnamed would lower the value.
  EXPECT_GE(test::render_psnr(root, src, dest), 40.0);
}

}  // namespace
}  // namespace pav
