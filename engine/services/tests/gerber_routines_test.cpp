// Rings to Gerber regions (nesting, polarity, coordinates) from fed-in tracer lines, the whole
// trace rendered back by gerbv, and the generator comment rewrite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/services/gerber_routines.h"
#include "engine/services/line_file.h"
#include "engine/services/tests/vector_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::spit;

// One ring as a line of tracer output, closed by repeating the first corner and ending in a comma.
std::string square(int x0, int y0, int x1, int y1) {
  auto p = [](int x, int y) { return "[" + std::to_string(x) + ".0, " + std::to_string(y) + ".0]"; };
  return "      [" + p(x0, y0) + ", " + p(x1, y0) + ", " + p(x1, y1) + ", " + p(x0, y1) + ", " + p(x0, y0) + " ],";
}

// Polarity and the first point of each region, in output order.
std::vector<std::string> regions(const std::vector<std::string>& out) {
  // Relies on one line, G36, between the polarity command and the first move, hence i + 2.
  // Character 3 of the command is D for dark or C for clear.
  std::vector<std::string> r;
  for (std::size_t i = 0; i + 2 < out.size(); ++i)
    if (out[i] == "%LPD*%" || out[i] == "%LPC*%") r.push_back(out[i].substr(3, 1) + " " + out[i + 2]);
  return r;
}

TEST(GerberRings, NestingDecidesPolarity) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> regions;
  };
  // Rings at an even nesting depth are dark and those at an odd depth clear, and an outer ring
  // comes before the rings inside it even if it was read later. At 300 dpi, pixel 100 is 1/3 inch,
  // or 3333 in units of 1/10000 inch; 120 gives 4000 and 20 gives 667.
  const Case cases[] = {
      {"square with a hole", {square(0, 0, 300, 300), square(100, 100, 200, 200)}, {"D X0Y0D02*", "C X3333Y3333D02*"}},
      {"island in the hole",
       {square(120, 120, 180, 180), square(0, 0, 300, 300), square(100, 100, 200, 200)},
       {"D X0Y0D02*", "C X3333Y3333D02*", "D X4000Y4000D02*"}},
      {"two lone rings", {square(0, 0, 10, 10), square(20, 0, 30, 10)}, {"D X0Y0D02*", "D X667Y0D02*"}},
  };
  for (const Case& c : cases) {
    std::vector<MyPolygon> rings = gerber_read_rings(c.lines);
    EXPECT_EQ(regions(gerber_write_rings(rings, 300)), c.regions) << c.what;
  }
}

TEST(GerberRings, CoordinatesAndDocument) {
  std::vector<MyPolygon> rings =
      gerber_read_rings({"{ \"coordinates\": [", "   [[150.0, 300.0], [150.0, 450.0], [0.0, 450.0], [150.0, 300.0] ]"});
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0].max_x, 150.0f);
  const std::vector<std::string> out = gerber_write_rings(rings, 300);
  // Positions are pixel / 300 * 10000, so 150 gives 5000, 300 gives 10000 and 450 gives 15000. A
  // coordinate equal to the previous one is left out: x for the second point, y for the third.
  const std::vector<std::string> want{gerber_generator_comment(), "%FSLAX44Y44*%", "%MOIN*%", "%ADD10C,0.001*%",
                                      "%LNEXPORT*%", "D02*", "D10*", "%LPD*%", "G36*", "X5000Y10000D02*",
                                      "Y15000D01*", "X0D01*",
                                      "X5000Y10000D01*", "G37*", "D02M02*"};
  EXPECT_EQ(out, want);
  EXPECT_EQ(gerber_generator_comment(), "G04 Created by Pictavo (https://pictavo.example)*");
  // At 10000 dpi a pixel is one Gerber unit: halves go to the even neighbour.
  std::vector<MyPolygon> halves = gerber_read_rings({"[[2.5, 3.5], [0.5, 3.5]]"});
  const std::vector<std::string> h = gerber_write_rings(halves, 10000);
  // Index 9 is the first move, after nine leading lines: 2.5 becomes 2 and 3.5 becomes 4. In the
  // line after it 0.5 becomes 0, and the unchanged y is left out.
  EXPECT_EQ(h[9], "X2Y4D02*");
  EXPECT_EQ(h[10], "X0D01*");
}

TEST(GerberRings, MalformedLinesNeitherStallNorCount) {
  // The first, second and last lines hold no pair. In the third, reading goes on past the inner
  // closing bracket and reaches [4, 5].
  const std::vector<MyPolygon> rings =
      gerber_read_rings({"[[", "[[]]", "[[1], [12,], ] [4, 5]", "  [[a, b], [1000, 2]]", "[[ x"});
  ASSERT_EQ(rings.size(), 2u);  // rings without a point are dropped
  ASSERT_EQ(rings[0].points.size(), 2u);  // "[1]" is no pair; "[12,]" is one with a 0 part
  EXPECT_EQ(rings[0].points[0].x, 12.0f);
  EXPECT_EQ(rings[0].points[1].y, 5.0f);
  // [a, b] counts as a point although it holds no numbers, which puts the 1000 at index 1.
  ASSERT_EQ(rings[1].points.size(), 2u);
  EXPECT_EQ(rings[1].points[1].x, 1000.0f);
}

class GerberFiles : public test::VectorFiles {
};

TEST_F(GerberFiles, TracedImageRendersLikeTheSource) {
  if (!test::have_tools({"convert", "potrace", "gerbv", "compare"}))
    PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, potrace and gerbv";
  const std::string bmp = path("art.bmp");
  // A frame, its white opening and a disc inside that give dark, clear and dark rings on three
  // nesting levels; the bar at the top is a lone ring.
  ASSERT_EQ(test::run_argv({"convert", "-size", "300x200", "xc:white", "-fill", "black", "-draw",
                            "rectangle 20,20 280,180", "-fill", "white", "-draw", "rectangle 60,50 240,150",
                            "-fill", "black", "-draw", "circle 150,100 150,130", "-draw", "rectangle 250,5 290,12",
                            "-type", "bilevel", "BMP3:" + bmp}),
            0);
  const std::string gbr = path("art.gbr");
  EXPECT_EQ(bitmap_to_gerber(bmp, gbr, 300), 0);
  ASSERT_TRUE(fs::exists(gbr));
  EXPECT_FALSE(fs::exists(path("art.ply")));
  ASSERT_EQ(test::run_argv({"gerbv", "-x", "png", "-D", "300", "-B", "0", "-b", "#FFFFFF", "-f", "#000000FF", "-o",
                            path("g.png"), gbr}),
            0);
  // gerbv draws without a border here, so the white margin of the source is trimmed too and both
  // pictures cover just the ink.
  ASSERT_EQ(test::run_argv({"convert", bmp, "-trim", "+repage", path("ref.png")}), 0);
  const std::string size = test::shell_output("identify -format '%wx%h' '" + path("ref.png") + "'");
  // The ! forces the exact reference size even if the proportions differ slightly, and the second
  // threshold removes the greys that resizing brings in.
  ASSERT_EQ(test::run_argv({"convert", path("g.png"), "-flatten", "-colorspace", "Gray", "-threshold", "50%",
                            "-resize", size + "!", "-threshold", "50%", path("g2.png")}),
            0);
  // compare prints its metric on the error stream, which has to be redirected to be captured.
  const std::string ae = test::shell_output("(compare -metric AE '" + path("g2.png") + "' '" + path("ref.png") +
                                            "' null: 2>&1)");
  const std::size_t x = size.find('x');
  const double pixels = std::atof(size.c_str()) * std::atof(size.c_str() + x + 1);
  // One percent of the pixels may differ: a trimmed picture of about 271 x 176 allows some 477.
  EXPECT_LE(std::atof(ae.c_str()), 0.01 * pixels) << ae << " of " << size;
}

TEST_F(GerberFiles, GeneratorCommentAndMissingTrace) {
  // The generator line is recognised despite its leading blanks, and lines that are empty or hold
  // just white space are dropped.
  spit(path("f.gbr"), "  G04 Created by GerbView*  \n\n%FSLAX44Y44*%\n\t\nD02M02*\n");
  EXPECT_EQ(gerber_set_generator(path("f.gbr")), 0);
  EXPECT_EQ(slurp(path("f.gbr")), gerber_generator_comment() + "\r\n%FSLAX44Y44*%\r\nD02M02*\r\n");
  // Of two comments in a row, the first is replaced and the second stays.
  spit(path("f.gbr"), "G04 Example Imaging Products RS-274X Output*\nG04 kept*\n");
  gerber_set_generator(path("f.gbr"));
  EXPECT_EQ(slurp(path("f.gbr")), gerber_generator_comment() + "\r\nG04 kept*\r\n");
  EXPECT_EQ(gerber_set_generator(path("absent.gbr")), 1);
  // Not an image the tracer reads: no Gerber file.
  spit(path("bad.bmp"), "BM nothing");
  bitmap_to_gerber(path("bad.bmp"), path("bad.gbr"), 300);
  EXPECT_FALSE(fs::exists(path("bad.gbr")));
}

}  // namespace
}  // namespace pav
