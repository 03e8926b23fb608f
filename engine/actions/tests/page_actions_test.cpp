// Split, separation and clone actions: the pages they put in place of the page, and the grid the preview
// draws instead.
#include "engine/actions/page_actions.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "engine/actions/tests/geometry_test_support.h"
#include "settings/main_settings.h"

namespace pav {
namespace {

using test::pixel;
using test::position_image;
using test::size_of;

class PageActions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PxInitialize(); }
  // The pages a line makes, as "WxH" joined by ",".
  std::string pages_of(const std::string& line, TPxBitmap& image, bool& ok) {
    TPxIOParams params;
    TActionContext ctx;
    ctx.image = &image;
    ctx.params = &params;
    ctx.settings = &settings;
    ok = run_action_line(line, ctx);
    last.clear();
    std::string sizes;
    for (auto* side : {&ctx.split_pages, &ctx.separate_pages})
      for (TEditPage& p : *side) {
        sizes += (sizes.empty() ? "" : ",") + size_of(*p.bitmap);
        last.push_back(std::move(p));
      }
    return sizes;
  }
  TMainSettings settings;
  std::vector<TEditPage> last;
};

TEST_F(PageActions, SplitTilesRowByRowTheLastReachingTheEdge) {
  bool ok = false;
  auto small = position_image(10, 10);
  EXPECT_EQ(pages_of("split(1;3)", *small, ok), "3x10,3x10,4x10");
  EXPECT_TRUE(ok);
  auto img = position_image(100, 80);
  EXPECT_EQ(pages_of("split(2;3)", *img, ok), "33x40,33x40,34x40,33x40,33x40,34x40");
  EXPECT_EQ(pixel(*last[4].bitmap, 0, 0), pixel(*img, 33, 40));
  EXPECT_EQ(size_of(*img), "100x80");  // the page itself is unchanged
  EXPECT_EQ(pages_of("split(0;3)", *img, ok), "");
  EXPECT_FALSE(ok);

  // From the main window the grid is drawn instead: columns at 33 and 67, the row at 40.
  settings.from_main = true;
  auto grid = position_image(100, 80);
  EXPECT_EQ(pages_of("split(2;3)", *grid, ok), "");
  EXPECT_TRUE(ok);
  for (auto [x, y] : {std::pair{33, 5}, {67, 5}, {5, 40}}) EXPECT_EQ(pixel(*grid, x, y), "0,0,0") << x << "," << y;
  EXPECT_EQ(pixel(*grid, 34, 5), pixel(*position_image(100, 80), 34, 5));
}

TEST_F(PageActions, SeparationsGiveGreyPagesOfTheSelectedChannels) {
  bool ok = false;
  auto img = position_image(20, 10);  // red = x, green = y
  EXPECT_EQ(pages_of("separate_rgb(1;0;1)", *img, ok), "20x10,20x10");
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].bitmap->GetPixelFormat(), px8g);
  EXPECT_EQ(last[0].bitmap->GetPixels_px8(7, 3), 7);                      // red
  EXPECT_EQ(last[1].bitmap->GetPixels_px8(7, 3), (7 * 7 + 3 * 13) & 255);  // blue
  EXPECT_EQ(pages_of("separate_rgb(0;0;0)", *img, ok), "");
  EXPECT_FALSE(ok);

  // The black page holds the black byte of the image in CMYK, not another channel's.
  auto orange = std::make_unique<TPxBitmap>(4, 4, px24RGB);
  orange->Fill(0x2080E0);
  TPxBitmap cmyk;
  cmyk.Assign(orange.get());
  cmyk.SetPixelFormat(pxCMYK);
  const TCMYK k = cmyk.GetPixels_pxCMYK(1, 1);
  ASSERT_NE(k.k, k.c);
  EXPECT_EQ(pages_of("separate_cmyk(0;0;0;1)", *orange, ok), "4x4");
  EXPECT_EQ(last[0].bitmap->GetPixels_px8(1, 1), k.k);
  // Without a page sink the image becomes the first selected channel.
  auto own = position_image(20, 10);
  ASSERT_EQ(edit_separate_rgb(*own, false, true, false, nullptr), 0);
  EXPECT_EQ(own->GetPixelFormat(), px8g);
  EXPECT_EQ(own->GetPixels_px8(7, 3), 3);
}

TEST_F(PageActions, CloneLaysCopiesOnASheetCutAtItsEdges) {
  using test::run_line;
  // 15.24 cm high, 10.16 cm wide at 300 per inch: 1200 x 1800; three columns, two rows, each
  // 400 x 300 copy fitted and centred in its 400 x 900 cell.
  for (auto [ratio, size, xs, ys] : {std::tuple{1.0, "1200x1800", std::vector{0, 400, 800}, std::vector{300, 1200}},
                                     {2.0, "600x900", {0, 200, 400}, {150, 600}}}) {
    auto img = position_image(400, 300);
    ASSERT_TRUE(run_line("clone(15.24;10.16;-1;3;1;2;3;255;255;255;1)", *img, ratio));
    ASSERT_EQ(size_of(*img), size) << ratio;
    for (int x : xs)
      for (int y : ys) {
        // A copy's top-left corner: exact at ratio 1, the shrunk copy's at ratio 2.
        if (ratio == 1.0) {
          EXPECT_EQ(pixel(*img, x, y), "0,0,0") << x << "," << y;
          EXPECT_EQ(pixel(*img, x + 37, y + 21), pixel(*position_image(400, 300), 37, 21));
        } else {
          EXPECT_NE(pixel(*img, x, y), "255,255,255") << x << "," << y;
        }
        // Copies touch side by side; above each lies the sheet.
        EXPECT_EQ(pixel(*img, x + 1, y - 1), "255,255,255") << ratio << " " << x << "," << y;
      }
  }

  // Without fit a copy larger than its cell is covered by the next one and cut at the edges.
  auto big = position_image(60, 40);
  ASSERT_TRUE(run_line("clone(50;100;-1;1;1;1;2;0;0;255;0)", *big));
  EXPECT_EQ(size_of(*big), "100x50");
  EXPECT_EQ(pixel(*big, 49, 10), pixel(*position_image(60, 40), 49, 10));
  EXPECT_EQ(pixel(*big, 50, 10), pixel(*position_image(60, 40), 0, 10));  // the second copy covers the first
  EXPECT_EQ(pixel(*big, 5, 45), "0,0,255");                               // below both copies: the sheet
  EXPECT_EQ(big->GetPixelFormat(), px24RGB);

  // No cells, or a sheet without pixels, fail the line and leave the image as it was.
  for (const char* line : {"clone(50;100;-1;1;1;0;2;0;0;0;1)", "clone(50;100;-1;1;1;1;-2;0;0;0;1)",
                           "clone(0.2;100;-1;1;1;1;1;0;0;0;1)"}) {
    auto img = position_image(20, 10);
    std::string note;
    EXPECT_FALSE(run_line(line, *img, 1, &note)) << line;
    EXPECT_EQ(size_of(*img), "20x10") << line;
    EXPECT_FALSE(note.empty()) << line;
  }
}

}  // namespace
}  // namespace pav
