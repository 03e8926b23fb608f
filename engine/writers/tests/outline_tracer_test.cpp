// The outline tracer in the process against the tracer program on the same bitmap.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/services/traced_dxf.h"
#include "engine/writers/outline_tracer.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/container/startup.h"
#include "imagecore/proc/row_bands.h"
#include "tests/support/on_path.h"
#include "tests/support/run_argv.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace outline_tracer_test {

namespace fs = std::filesystem;

class OutlineTracer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PxInitialize(); }
  void SetUp() override { dir = test::unique_temp_dir("pav_outlines"); }
  void TearDown() override {
    PxSetRowWorkers(0);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

// Same polylines, vertices, bulges and extents as the tracer program's DXF of the page given
// as a PBM, for pages whose widths end inside a word of the tracer's bitmap, hold holes, curves
// and corners, a speckle the tracer drops, and nothing at all.
TEST_F(OutlineTracer, DrawsWhatTheTracerProgramDraws) {
  if (!test::on_path("potrace")) PAV_SKIP_WITHOUT_TOOL() << "needs potrace";
  const struct {
    const char* name;
    int w, h;
    std::function<bool(int, int)> ink;
    const char* scale;
  } pages[] = {
      {"shapes", 70, 24,
       [](int x, int y) {
         const int dx = x - 12, dy = y - 12, r2 = dx * dx + dy * dy;
         return (r2 <= 100 && r2 >= 36) || r2 <= 4 || (x >= 28 && x <= 36 && y >= 4 && y <= 20) ||
                (x >= 60 && y >= 2 && y <= 21);  // the last bar ends at the page's right edge
       },
       "0.0846"},
      {"wide", 129, 9, [](int x, int y) { return (x / 9 + y / 3) % 2 == 0; }, "0.0033"},
      {"diagonal", 64, 64, [](int x, int y) { return x + y < 64 && (x - y) % 16 != 0; }, "0.3527"},
      {"speckle", 10, 10, [](int x, int y) { return x == 4 && y == 4; }, "0.0846"},
      {"full", 3, 2, [](int, int) { return true; }, "25.4000"},
      {"blank", 20, 20, [](int, int) { return false; }, "0.0846"},
      // Lines of rings and bars with blank gaps of 4 to 9 rows between them, which the tracer
      // may take in bands side by side.
      {"lines", 150, 200,
       [](int x, int y) {
         const int line = y / 25, gap = 4 + line % 6, in_line = y % 25;
         if (in_line >= 25 - gap) return false;
         const int dx = x % 30 - 12, dy = in_line - 9, r2 = dx * dx + dy * dy;
         return (r2 <= 64 && r2 >= 16) || (x % 30 >= 24 && (x + line) % 3 != 0);
       },
       "0.0846"},
      // Lines of noise, whose ambiguous turns the tracer settles by the pixels around them,
      // with gaps of 1 to 8 rows: outlines inside holes inside outlines, which the tracer lists
      // level by level over the whole page.
      {"noise", 96, 240,
       [](int x, int y) {
         const int line = y / 30, gap = 1 + line % 8;
         if (y % 30 >= 30 - gap) return false;
         const unsigned hsh = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u;
         return (hsh >> 7) % 5 < 2;
       },
       "0.0846"},
  };
  for (const int workers : {1, 3, 8}) {
    for (const auto& p : pages) {
      SCOPED_TRACE(std::string(p.name) + " on " + std::to_string(workers) + " workers");
      PxSetRowWorkers(workers);
      TPxBitmap bmp(p.w, p.h, px1g);
      std::string pbm = "P1\n" + std::to_string(p.w) + " " + std::to_string(p.h) + "\n";
      for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x) {
          bmp.SetPixels_px1g(x, y, !p.ink(x, y));  // a set bit is white
          pbm += p.ink(x, y) ? "1 " : "0 ";
        }
        pbm += "\n";
      }
      const fs::path in = dir / (std::string(p.name) + ".pbm"), out = dir / (std::string(p.name) + ".dxf");
      std::ofstream(in) << pbm;
      ASSERT_EQ(test::run_argv({"potrace", "-n", "-x", p.scale, "-b", "dxf", "-o", out.string(), in.string()}), 0);
      const std::optional<TTracedDrawing> want = read_traced_dxf(out.string());
      ASSERT_TRUE(want);
      std::string why;
      const std::optional<TTracedDrawing> got = trace_outlines(bmp, std::stod(p.scale), &why);
      ASSERT_TRUE(got) << why;
      EXPECT_EQ(got->min_x, want->min_x);
      EXPECT_EQ(got->min_y, want->min_y);
      EXPECT_EQ(got->max_x, want->max_x);
      EXPECT_EQ(got->max_y, want->max_y);
      ASSERT_EQ(got->polylines.size(), want->polylines.size());
      for (std::size_t i = 0; i < got->polylines.size(); ++i) {
        EXPECT_EQ(got->polylines[i].layer, want->polylines[i].layer);
        EXPECT_EQ(got->polylines[i].closed, want->polylines[i].closed);
        EXPECT_EQ(got->polylines[i].first, want->polylines[i].first);
        EXPECT_EQ(got->polylines[i].count, want->polylines[i].count);
      }
      ASSERT_EQ(got->vertices.size(), want->vertices.size());
      for (std::size_t i = 0; i < got->vertices.size(); ++i) {
        const TTracedVertex &a = got->vertices[i], &b = want->vertices[i];
        ASSERT_TRUE(a.x == b.x && a.y == b.y && a.bulge == b.bulge)
            << "vertex " << i << ": " << a.x << " " << a.y << " " << a.bulge << " against " << b.x << " " << b.y << " "
            << b.bulge;
      }
    }
  }
}

TEST_F(OutlineTracer, RefusesAPageThatIsNotBlackAndWhite) {
  TPxBitmap grey(8, 8, px8g);
  std::string why;
  bool too_large = true;
  EXPECT_FALSE(trace_outlines(grey, 0.0846, &why, &too_large));
  EXPECT_NE(why.find("black and white"), std::string::npos) << why;
  EXPECT_FALSE(too_large);
}

// A 4 x 3 block of ink has 14 steps along its outline: at 14 it is traced, past it left to
// the program.
TEST_F(OutlineTracer, PagesWithLongerOutlinesAreLeftToTheProgram) {
  TPxBitmap page(10, 8, px1g);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) page.SetPixels_px1g(x, y, !(x >= 2 && x < 6 && y >= 3 && y < 6));
  std::string why;
  bool too_large = true;
  const auto d = trace_outlines(page, 1.0, &why, &too_large, 14);
  ASSERT_TRUE(d) << why;
  EXPECT_FALSE(too_large);
  EXPECT_EQ(d->polylines.size(), 1u);
  EXPECT_FALSE(trace_outlines(page, 1.0, &why, &too_large, 13));
  EXPECT_TRUE(too_large);
  EXPECT_NE(why.find("14 steps"), std::string::npos) << why;
}

}  // namespace outline_tracer_test
}  // namespace pav
