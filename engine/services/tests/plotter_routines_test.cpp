// The engine's own HPGL: raster columns as strokes (rendered back by hp2xx), corner marks, the
// cutting-plotter translation, and the hatch-pattern test of the source typing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/services/line_file.h"
#include "engine/services/plotter_routines.h"
#include "engine/services/source_type.h"
#include "engine/services/temp_names.h"
#include "imagecore/container/startup.h"
#include "engine/services/tests/vector_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::spit;

class PlotterRoutines : public test::VectorFiles {
 protected:
  static void SetUpTestSuite() { PxInitialize(); }
};

std::vector<std::string> lines_of(const std::string& file) {
  const auto f = load_line_file(file);
  return f ? f->lines : std::vector<std::string>{};
}

TEST_F(PlotterRoutines, RasterStrokesRenderLikeTheSource) {
  if (!test::have_tools({"convert", "hp2xx", "compare"})) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and hp2xx";
  // 1181 x 591 at 300 dpi (100 mm wide); the corner dots keep the white margin from being cropped.
  const std::string img = path("scan.png");
  ASSERT_EQ(test::run_argv({"convert", "-size", "1181x591", "xc:white", "-fill", "black", "-draw",
                            "rectangle 0,0 3,3", "-draw", "rectangle 1177,587 1180,590", "-draw",
                            "rectangle 100,30 1000,58", "-draw", "circle 600,350 600,450", "-units",
                            "PixelsPerInch", "-density", "300", img}),
            0);
  spit(path("p.plt"), "IN;\r\nSP1;\r\n");
  EXPECT_EQ(bitmap_to_hpgl_lines(path("p.plt"), img), 1);
  const std::vector<std::string> l = lines_of(path("p.plt"));
  ASSERT_GT(l.size(), 3u);
  EXPECT_EQ(l[0], "IN;");
  EXPECT_EQ(l.back(), "PU");
  // Column 0 starts at the top row of a 2002-unit plot; column 3999 ends dark at the bottom.
  EXPECT_EQ(l[2], "PU0,2001");
  EXPECT_EQ(l[l.size() - 2], "PD3999,0");
  // The band (rows 30..58 of 591) at column 2000: one stroke from about 1901 down to 1801.
  std::vector<std::string> col;
  for (const std::string& s : l)
    if (s.rfind("PU2000,", 0) == 0 || s.rfind("PD2000,", 0) == 0) col.push_back(s);
  ASSERT_GE(col.size(), 2u);
  const int top = std::atoi(col[0].c_str() + 7), bottom = std::atoi(col[1].c_str() + 7);
  EXPECT_NEAR(top, 1901, 4);
  EXPECT_NEAR(bottom, 1801, 4);

  // hp2xx at one pixel per plotter unit against the source resampled to 4000 x 2002.
  ASSERT_EQ(test::run_argv({"hp2xx", "-q", "-m", "pbm", "-t", "-d", "1016", "-f", path("r.pbm"), path("p.plt")}), 0);
  ASSERT_EQ(test::run_argv({"convert", img, "-filter", "Triangle", "-resize", "4000x2002!", "-threshold", "50%",
                            path("ref.pbm")}),
            0);
  ASSERT_EQ(test::run_argv({"convert", path("r.pbm"), "-resize", "4000x2002!", "-threshold", "50%", path("r2.pbm")}), 0);
  const std::string ae = test::shell_output("(compare -metric AE '" + path("r2.pbm") + "' '" + path("ref.pbm") +
                                            "' null: 2>&1)");
  EXPECT_LE(std::atof(ae.c_str()), 0.02 * 4000 * 2002) << ae;
}

TEST_F(PlotterRoutines, WhiteOrUnreadableImagesAddNoStrokes) {
  if (!test::have_tools({"convert"})) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
  ASSERT_EQ(test::run_argv({"convert", "-size", "50x20", "xc:white", "-density", "300", path("w.png")}), 0);
  spit(path("p.plt"), "IN;\n");
  bitmap_to_hpgl_lines(path("p.plt"), path("w.png"));
  EXPECT_EQ(lines_of(path("p.plt")), (std::vector<std::string>{"IN;", "PU"}));
  // 2000 x 2000 pixels at 10 dpi would be a 203200-unit square plot: beyond the image size gate.
  ASSERT_EQ(test::run_argv({"convert", "-size", "2000x2000", "xc:black", "-units", "PixelsPerInch", "-density", "10", "-compress", "Group4",
                            path("huge.tif")}),
            0);
  spit(path("q.plt"), "IN;\n");
  EXPECT_EQ(bitmap_to_hpgl_lines(path("q.plt"), path("huge.tif")), 1);
  spit(path("bad.png"), "\x89PNG\r\n\x1a\n garbage");
  EXPECT_EQ(bitmap_to_hpgl_lines(path("q.plt"), path("bad.png")), 1);
  EXPECT_EQ(slurp(path("q.plt")), "IN;\n");
}

TEST_F(PlotterRoutines, CornerMarksAndCutterTextGolden) {
  spit(path("c.plt"), "IN;\nIP0,0,10000,7000;\nSP1;\nPU100,100;\nPU5,5;\n");
  hpgl_add_corner_marks(path("c.plt"));
  EXPECT_EQ(lines_of(path("c.plt")),
            (std::vector<std::string>{"IN;", "IP0,0,10000,7000;", "SP1;", "PU-50,-50;PD-50,-50;",
                                      "PU10050,7050;PD10050,7050;", "PU100,100;", "PU5,5;"}));
  spit(path("c.plt"), "IN;IP0,0,10000,7000;\nPU1,1;\n");
  hpgl_add_corner_marks(path("c.plt"));
  EXPECT_EQ(lines_of(path("c.plt")), (std::vector<std::string>{"IN;IP0,0,10000,7000;", "PU1,1;"}));

  spit(path("a.uc"), "START_PLOT\n0 pendown\n1000 250 acut\n0 penup\n0 0 acut\n2 pendown\nx y acut\n");
  EXPECT_EQ(uc_to_hpgl(path("a.uc"), path("a.plt")), 1);
  EXPECT_EQ(slurp(path("a.plt")), "IN\r\nPU\r\nPA\r\nLT\r\nSP1;\r\nPD4064,1016;\r\nPU0,0;\r\nSP3;\r\nPDx,y;\r\n");
  spit(path("b.uc"), "plot\n0 pendown\n");
  EXPECT_EQ(uc_to_hpgl(path("b.uc"), path("b.plt")), 1);
  EXPECT_FALSE(fs::exists(path("b.plt")));
  // The source typing hands the readers the translated plot.
  const std::string w = prepare_source_file(path("a.uc"), ".png");
  EXPECT_EQ(fs::path(w).extension(), ".plt");
  EXPECT_EQ(slurp(w), slurp(path("a.plt")));
}

TEST_F(PlotterRoutines, HatchPatternTest) {
  struct Case {
    std::string text;
    bool cad;
  };
  const Case cases[] = {
      {"*ANSI31, ANSI Iron, Brick, Stone masonry\n45, 0,0, 0,.125\n", true},
      {"; comment\n   *BOX, squares\n", true},
      {"pattern 1\n0 0 1\n", false},
      {"*" + std::string(1100, 'x') + "\n", false},  // a name line of 1024 characters or more is skipped
  };
  for (const Case& c : cases) {
    spit(path("h.pat"), c.text);
    EXPECT_EQ(pat_is_cad_pattern(path("h.pat")), c.cad) << c.text.substr(0, 20);
  }
  EXPECT_FALSE(pat_is_cad_pattern(path("absent.pat")));
  EXPECT_EQ(missing_converter_text("CUT", "CutToPlt"),
            "CUT conversion needs CutToPlt, which is not available on this system");
}

}  // namespace
}  // namespace pav
