// Clean-up of SVG sources: sizes to points, fonts, style sheets, light-dark() and the white
// background, as golden lines and as renders compared by independent tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/services/svg_cleanup.h"
#include "engine/services/tests/vector_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::spit;

// Runs the clean-up routines from one file to another inside the fixture's folder and compares the
// bytes written. The golden texts have CR LF ends although the sources are written with LF,
// because the routines rewrite the line ends too. Where a routine has nothing to do or nothing to
// read, the absence of the output file is itself the result, so a leftover out.svg has to be
// removed first. The last test chains the routines, each reading what the one before wrote, and
// lets outside programs judge the files.
class SvgCleanup : public test::VectorFiles {
};

// Lengths become points in single precision: 210mm is 210 * 72 / 25.4 = 595.27559, printed from
// the nearest float as 595.2755737305, and 8.5in is exactly 612.0.
TEST_F(SvgCleanup, NormalizeGolden) {
  const std::vector<TSVGReplaceFonts> fonts{{"Arial", "Liberation Sans"}, {"Times", "Liberation Serif"}};
  struct Case {
    std::string in, out;
    // In these rows -1 goes with a start tag that has a view box, in either spelling, and 0 with
    // all other lines.
    int result;
  };
  // Sizes are converted only beside a view box, and a fractional millimetre value such as 210.5mm
  // stays even then. In a style the font names lose their quotes, also the unlisted 'Oth', while
  // an attribute keeps the kind of quote it had. A long run of blanks before the name prevents the
  // replacement. A second style on the same line is still reached.
  const Case cases[] = {
      {"<svg width=\"210mm\" height=\"297mm\" viewBox=\"0 0 210 297\">",
       "<svg width=\"595.2755737305\" height=\"841.8897705078\" viewBox=\"0 0 210 297\">", -1},
      {"<svg width=\"36mm\" height=\"10MM\" viewBox=\"0 0 1 1\">",
       "<svg width=\"102.0472412109\" height=\"28.3464565277\" viewBox=\"0 0 1 1\">", -1},
      {"<svg width=\"210.5mm\" height=\"8.5in\" viewbox=\"0 0 1 1\">",
       "<svg width=\"210.5mm\" height=\"612.0\" viewbox=\"0 0 1 1\">", -1},
      {"<svg width=\"210mm\" height=\"297mm\">", "<svg width=\"210mm\" height=\"297mm\">", 0},
      {"<rect fill = \"TRANSPARENT\" />", "<rect fill=\"#FFFFFF\" />", 0},
      {"<text style=\"font-family:'Arial';fill:red\">It's</text>",
       "<text style=\"font-family:Liberation Sans;fill:red\">It's</text>", 0},
      {"<text font-family=\"Arial\">x</text>", "<text font-family=\"Liberation Sans\">x</text>", 0},
      {"<text font-family='Arial'>x</text>", "<text font-family='Liberation Sans'>x</text>", 0},
      {"<text style=\"font-family:'Oth', 'Times'\">", "<text style=\"font-family:Oth, Liberation Serif\">", 0},
      {"<text style=\"font-family:                    Arial\">",
       "<text style=\"font-family:                    Arial\">", 0},
      {"<t style=\"font-family:a\"/><t style=\"font-family:Times\"/>",
       "<t style=\"font-family:a\"/><t style=\"font-family:Liberation Serif\"/>", 0},
  };
  for (const Case& c : cases) {
    spit(path("in.svg"), c.in + "\n");
    EXPECT_EQ(svg_normalize(path("in.svg"), path("out.svg"), fonts), c.result) << c.in;
    EXPECT_EQ(slurp(path("out.svg")), c.out + "\r\n") << c.in;
  }
  // The word inkscape on a later line is enough to keep the millimetres in the start tag, yet the
  // result is still -1.
  spit(path("in.svg"), "<svg width=\"210mm\" height=\"297mm\" viewBox=\"0 0 210 297\">\n<!-- made with inkscape -->\n");
  EXPECT_EQ(svg_normalize(path("in.svg"), path("out.svg"), fonts), -1);
  EXPECT_EQ(slurp(path("out.svg")),
            "<svg width=\"210mm\" height=\"297mm\" viewBox=\"0 0 210 297\">\r\n<!-- made with inkscape -->\r\n");
  // The output of the call above must go first, or the check for a missing source would find the
  // old file.
  fs::remove(path("out.svg"));
  svg_normalize(path("absent.svg"), path("out.svg"), fonts);
  EXPECT_FALSE(fs::exists(path("out.svg")));
}

TEST_F(SvgCleanup, StyleMovesBehindTheStartTag) {
  struct Case {
    const char* what;
    std::string in, out;
  };
  // The rest of the start tag's line moves behind the style block: it is empty in the first case,
  // hence the blank line, and <rect/> in the second. The lines of the style are joined into one,
  // and what follows </style> on its line is kept.
  const Case cases[] = {
      {"after the shapes, tag on several lines",
       "<?xml?>\n\n<svg\n width=\"10\">\n<rect class=\"a\"/>\n<style type=\"text/css\">\n.a {fill:red}\n</style>\n</svg>\n",
       "<?xml?>\r\n<svg\r\n width=\"10\">\r\n<style type=\"text/css\">.a {fill:red}</style>\r\n\r\n<rect class=\"a\"/>\r\n"
       "</svg>\r\n"},
      {"opened and closed on one line", "<svg><rect/>\n<style type=\"text/css\">.a{}</style><g/>\n</svg>\n",
       "<svg>\r\n<style type=\"text/css\">.a{}</style>\r\n<rect/>\r\n<g/>\r\n</svg>\r\n"},
  };
  for (const Case& c : cases) {
    spit(path("in.svg"), c.in);
    svg_move_style_to_top(path("in.svg"), path("out.svg"));
    EXPECT_EQ(slurp(path("out.svg")), c.out) << c.what;
  }
  // A style that is not closed, or one without the type attribute, gives no output file at all.
  for (const char* in : {"<svg>\n<style type=\"text/css\">\n.a{}\n</svg>\n", "<svg>\n<style>.a{}</style>\n"}) {
    fs::remove(path("out.svg"));
    spit(path("in.svg"), in);
    svg_move_style_to_top(path("in.svg"), path("out.svg"));
    EXPECT_FALSE(fs::exists(path("out.svg"))) << in;
  }
  // UTF-16 text is searched as text, not as bytes, and goes back into the same encoding with the
  // new line ends.
  spit(path("in.svg"), platform::encode_text("<svg>\n<text>Größe</text>\n<style type=\"text/css\">.a{}</style>\n",
                                             platform::TextEncoding::Utf16LE));
  svg_move_style_to_top(path("in.svg"), path("out.svg"));
  EXPECT_EQ(slurp(path("out.svg")),
            platform::encode_text("<svg>\r\n<style type=\"text/css\">.a{}</style>\r\n\r\n<text>Größe</text>\r\n",
                                  platform::TextEncoding::Utf16LE));
}

TEST_F(SvgCleanup, LightDarkResolvesToTheLightValue) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Only a comma at the call's own depth separates the two values, so those inside rgb(1, 2, 3) do
  // not count, and blanks around the chosen value are dropped. A call with one value or without
  // its closing bracket stays as written, but the search goes on behind a closed one.
  for (const Case& c : {Case{"fill: light-dark( #000 , rgb(1, 2, 3) );", "fill: #000;"},
                        Case{"light-dark(light-dark(red, blue), green)", "red"},
                        Case{"a LIGHT-DARK(x,y) b light-dark(p,q)", "a x b p"},
                        Case{"light-dark(red) light-dark(a,b)", "light-dark(red) a"},
                        Case{"light-dark(red, blue", "light-dark(red, blue"},
                        Case{"x light-dark(", "x light-dark("}}) {
    std::string out;
    resolve_light_dark(c.in, out);
    EXPECT_EQ(out, c.out) << c.in;
  }
  // 200000 nested calls make about 2.8 million characters. One stack frame per level could exhaust
  // the stack, and a fresh scan per level would take quadratic time.
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "light-dark(";
  deep += "z";
  for (int i = 0; i < 200000; ++i) deep += ",q)";
  std::string out;
  resolve_light_dark(deep, out);
  EXPECT_EQ(out, "z");
}

TEST_F(SvgCleanup, BackgroundRectangleGoes) {
  // The white rectangle of 40 by 20 matches the size 40px by 20px with the unit left aside. It
  // leaves an empty line, and the second white one stays because a single rectangle is removed per
  // run.
  spit(path("in.svg"),
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40px\" height=\"20px\">\n"
       "<rect x=\"1\" width=\"10\" height=\"10\" fill=\"red\"/>\n"
       "<rect width=\"40\" height=\"20\" fill=\"white\"/>\n"
       "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n</svg>\n");
  svg_remove_background(path("in.svg"), path("out.svg"));
  EXPECT_EQ(slurp(path("out.svg")),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40px\" height=\"20px\">\r\n"
            "<rect x=\"1\" width=\"10\" height=\"10\" fill=\"red\"/>\r\n\r\n"
            "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\r\n</svg>\r\n");
  std::string w, h;
  // An unreadable file counts as full size in both directions.
  svg_read_size_text(path("absent.svg"), w, h);
  EXPECT_EQ(w + " " + h, "100% 100%");
}

// The rewrites of a well-formed source stay well-formed and draw the same picture.
TEST_F(SvgCleanup, RewritesRenderAlikeAndStayWellFormed) {
  if (!test::have_tools({"rsvg-convert", "compare", "xmllint", "convert"}))
    PAV_SKIP_WITHOUT_TOOL() << "needs rsvg-convert, ImageMagick and xmllint";
  // Each element gives one step work: the white rectangle, a class whose style stands last, a
  // light-dark() value with inner commas, and a quoted font name beside an apostrophe in the text.
  const std::string src =
      "<?xml version=\"1.0\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"40\" viewBox=\"0 0 60 40\">\n"
      "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      "<rect class=\"a\" x=\"5\" y=\"5\" width=\"20\" height=\"20\"/>\n"
      "<circle cx=\"40\" cy=\"20\" r=\"10\" style=\"fill:light-dark(rgb(0, 128, 0), black)\"/>\n"
      "<text x=\"2\" y=\"38\" font-family=\"'DejaVu Sans'\" font-size=\"8\">It's</text>\n"
      "<style type=\"text/css\">\n.a { fill: rgb(200,0,0); }\n</style>\n"
      "</svg>\n";
  spit(path("src.svg"), src);
  // The font is replaced by itself, so the rewriting runs but the letters drawn must not change.
  const std::vector<TSVGReplaceFonts> fonts{{"DejaVu Sans", "DejaVu Sans"}};
  svg_normalize(path("src.svg"), path("n.svg"), fonts);
  // This step writes a file only when it finds a style to move, so the next one depends on the
  // style block in the source.
  svg_move_style_to_top(path("n.svg"), path("m.svg"));
  svg_resolve_light_dark(path("m.svg"), path("l.svg"));
  // The renderer may not know light-dark(): the resolved file is compared with the source
  // written with the light colour.
  std::string light = src;
  const std::string call = "light-dark(rgb(0, 128, 0), black)";
  // The call must be spelled exactly as in the source: a failed find gives npos, and replace then
  // throws.
  light.replace(light.find(call), call.size(), "rgb(0, 128, 0)");
  spit(path("light.svg"), light);
  for (const char* f : {"n.svg", "m.svg", "l.svg"}) {
    EXPECT_EQ(test::run_argv({"xmllint", "--noout", path(f)}), 0) << f;
    // 40 dB allows a root mean square error of 1% of the full range.
    EXPECT_GE(test::render_psnr(root, path(f == std::string("l.svg") ? "light.svg" : "src.svg"), path(f)), 40.0) << f;
  }
  // Without the white rectangle the background is transparent: the corner's alpha is 0.
  svg_remove_background(path("l.svg"), path("b.svg"));
  EXPECT_EQ(test::run_argv({"xmllint", "--noout", path("b.svg")}), 0);
  ASSERT_EQ(test::run_argv({"rsvg-convert", "-o", path("b.png"), path("b.svg")}), 0);
  // Column 59 is the last of 60, and no other shape reaches that corner: the circle ends at x =
  // 50.
  EXPECT_EQ(test::shell_output("convert '" + path("b.png") + "' -format '%[fx:p{59,0}.a]' info:"), "0");
}

}  // namespace
}  // namespace pav
