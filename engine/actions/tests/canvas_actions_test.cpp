// Canvas, crop, border and automatic crop actions: sizes, where the picture lands, the colour
// and alpha of new areas, and the crops beside ImageMagick's.
#include "engine/actions/canvas_actions.h"

#include <gtest/gtest.h>

#include "engine/actions/tests/geometry_test_support.h"
#include "tests/support/temp_dir.h"

namespace pav {
namespace {

using test::pixel;
using test::position_image;
using test::run_line;
using test::size_of;

class CanvasActions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PxInitialize(); }
};

struct Placement {
  const char* line;
  double ratio;
  int w, h;           // source
  const char* size;   // result, or "fail"
  int sx, sy;         // source pixel that lands at the result's top left
};

TEST_F(CanvasActions, SizesAndWhereThePictureLands) {
  const Placement rows[] = {
      {"crop(40;40;40;40)", 4, 100, 80, "80x60", 10, 10},
      // Edges that meet keep the middle row.
      {"crop(40;40;40;40)", 1, 100, 80, "20x1", 40, 39},
      {"crop(40;40;60;40)", 1, 100, 80, "1x1", 49, 39},
      {"crop(30;60)", 1, 100, 80, "60x30", 20, 25},
      {"crop(200;300)", 1, 100, 80, "100x80", 0, 0},
      {"crop(0;5)", 1, 100, 80, "fail", 0, 0},
      {"crop(1;1;1)", 1, 100, 80, "fail", 0, 0},
      {"canvas_size(100;100;5;0;0;0)", 1, 300, 200, "100x100", 100, 50},
      {"canvas_size(100;100;1;0;0;0)", 1, 300, 200, "100x100", 0, 0},
      {"canvas_size(100;100;9;0;0;0)", 1, 300, 200, "100x100", 200, 100},
      {"canvas_size(0;100;5;0;0;0)", 1, 300, 200, "fail", 0, 0},
      {"square(1;0;0;0;3)", 1, 300, 200, "200x200", 50, 0},
      {"square(1;0;0;0;2)", 1, 300, 200, "200x200", 0, 0},
      {"square(1;0;0;0;4)", 1, 300, 200, "200x200", 100, 0},
      {"canvas_size2(1;2;300;2;1;5;0;0;0)", 1, 900, 300, "600x300", 150, 0},
      {"canvas_size2(100;100;72;1;1;5;0;0;0)", 2, 300, 200, "50x50", 125, 75},
      // A picture larger than the canvas keeps its bottom-right part in it.
      {"canvas_size4(100;100;72;1;1;0;0;0;0;0)", 1, 300, 200, "100x100", 200, 100},
      {"add_border(-2;0;0;0;0)", 1, 30, 20, "fail", 0, 0},
  };
  for (const Placement& r : rows) {
    auto img = position_image(r.w, r.h);
    auto src = position_image(r.w, r.h);
    std::string note;
    const bool ok = run_line(r.line, *img, r.ratio, &note);
    if (std::string(r.size) == "fail") {
      EXPECT_FALSE(ok) << r.line;
      EXPECT_EQ(size_of(*img), size_of(*src)) << r.line << ": a failed line leaves the image";
      continue;
    }
    ASSERT_TRUE(ok) << r.line << " " << note;
    EXPECT_EQ(size_of(*img), r.size) << r.line;
    EXPECT_EQ(pixel(*img, 0, 0), pixel(*src, r.sx, r.sy)) << r.line;
    const int w = img->GetWidth(), h = img->GetHeight();
    EXPECT_EQ(pixel(*img, w - 1, h - 1), pixel(*src, r.sx + w - 1, r.sy + h - 1)) << r.line;
  }
}

TEST_F(CanvasActions, AnchorsPlaceThePictureOnALargerCanvas) {
  // A 30 x 20 picture on 50 x 40: its top-left corner for anchors 1 to 9.
  const int x[] = {0, 10, 20}, y[] = {0, 10, 20};
  for (int anchor = 1; anchor <= 9; ++anchor) {
    auto img = position_image(30, 20);
    ASSERT_TRUE(run_line("canvas_size(40;50;" + std::to_string(anchor) + ";0;0;255)", *img)) << anchor;
    const int x0 = x[(anchor - 1) % 3], y0 = y[(anchor - 1) / 3];
    EXPECT_EQ(pixel(*img, x0, y0), "0,0,0") << anchor;
    EXPECT_EQ(pixel(*img, x0 + 29, y0 + 19), "29,19," + std::to_string((29 * 7 + 19 * 13) & 255)) << anchor;
    // The uncovered area has the colour: outside the picture's rectangle.
    const int ox = x0 == 0 ? 49 : 0, oy = y0 == 0 ? 39 : 0;
    EXPECT_EQ(pixel(*img, ox, oy), "0,0,255") << anchor;
  }
  // The centre rounds each half down: 31 x 21 on 50 x 40 starts at 25 - 15, 20 - 10.
  auto odd = position_image(31, 21);
  ASSERT_TRUE(run_line("canvas_size(40;50;5;0;0;0)", *odd));
  EXPECT_EQ(pixel(*odd, 10, 10), "0,0,0");
}

TEST_F(CanvasActions, NewAreasAreOpaqueOrTransparentByAction) {
  struct Case {
    const char* line;
    int alpha_outside;
  } cases[] = {
      {"canvas_size(40;50;5;0;0;0)", 255},
      {"canvas_size2(40;50;72;0;0;5;0;0;0)", 0},
      {"canvas_size4(40;50;72;0;0;50;50;0;0;0)", 0},
      {"add_border(5;0;0;0;0)", 255},
      {"add_border(5;0;0;0;0;0)", 0},  // a sixth argument, whatever it says
  };
  for (const Case& c : cases) {
    auto img = position_image(30, 20);
    img->GetAlphaChannel()->Fill(128);
    ASSERT_TRUE(run_line(c.line, *img)) << c.line;
    ASSERT_TRUE(img->GetHasAlphaChannel()) << c.line;
    EXPECT_EQ(img->GetAlpha(0, 0), c.alpha_outside) << c.line;
    EXPECT_EQ(img->GetAlpha(img->GetWidth() / 2, img->GetHeight() / 2), 128) << c.line;
  }
}

TEST_F(CanvasActions, CanvasSize4KeepsThePictureInsideAndTheWideFormsTurnGreyInto24Bit) {
  auto img = position_image(30, 20);
  ASSERT_TRUE(run_line("canvas_size4(40;50;72;0;0;100;100;0;0;0)", *img));
  EXPECT_EQ(size_of(*img), "50x40");
  EXPECT_EQ(pixel(*img, 20, 20), "0,0,0");  // flush with the bottom-right corner
  EXPECT_EQ(pixel(*img, 49, 39), pixel(*position_image(30, 20), 29, 19));

  auto grey = position_image(30, 20, px8g);
  const std::string before = pixel(*grey, 7, 5);
  ASSERT_TRUE(run_line("canvas_size2(40;50;72;0;0;5;0;0;0)", *grey));
  EXPECT_EQ(grey->GetPixelFormat(), px24RGB);
  EXPECT_EQ(pixel(*grey, 17, 15), before);
}

TEST_F(CanvasActions, BordersInsideAndAround) {
  auto img = position_image(30, 20);
  ASSERT_TRUE(run_line("add_border(4;255;0;0;1)", *img, 2));  // 2 pixels at ratio 2, inside
  EXPECT_EQ(size_of(*img), "30x20");
  for (auto [x, y] : {std::pair{1, 10}, {28, 10}, {15, 1}, {15, 18}}) EXPECT_EQ(pixel(*img, x, y), "255,0,0");
  EXPECT_EQ(pixel(*img, 2, 2), "2,2," + std::to_string(2 * 7 + 2 * 13));

  auto around = position_image(30, 20);
  ASSERT_TRUE(run_line("add_border(3;0;255;0;0)", *around));
  EXPECT_EQ(size_of(*around), "36x26");
  EXPECT_EQ(pixel(*around, 0, 0), "0,255,0");
  EXPECT_EQ(pixel(*around, 3, 3), "0,0,0");
}

TEST_F(CanvasActions, AutoCropFindsTheBorderByCornerOrColour) {
  // A 40 x 30 white image with a 10 x 5 dark block at (12, 8), and corners near white: top
  // right 55 off in red, bottom left 55 off in green, bottom right 105 off in blue.
  auto make = [] {
    auto b = std::make_unique<TPxBitmap>(40, 30, px24RGB);
    b->Fill(0xFFFFFF);
    b->FillRect(12, 8, 21, 12, 0x202020);
    b->SetPixels_px24RGB(39, 0, TRGB{255, 255, 200});
    b->SetPixels_px24RGB(0, 29, TRGB{255, 200, 255});
    b->SetPixels_px24RGB(39, 29, TRGB{150, 255, 255});
    return b;
  };
  struct Case {
    const char* line;
    const char* size;
  } cases[] = {
      {"auto_crop(1;0;0;0;0;10)", "40x30"},        // white, threshold 36: the corners are content
      {"auto_crop(1;0;0;0;0;30)", "10x5"},         // threshold 108: only the block is
      {"auto_crop(1;4;0;0;0;0)", "40x30"},         // no corner shares the top left: white, tolerance 0
      {"auto_crop(1;1;0;0;0;0)", "40x30"},         // the top-right colour: everything else is content
      {"auto_crop(1;2;0;0;0;20)", "28x30"},        // bottom left: the two right corners are content
      {"auto_crop(0;0;250;250;250;0)", "40x30"},   // tolerance 0: only the exact colour is border
      {"auto_crop(0;0;250;250;250;40)", "10x5"},   // sums 15, 60, 65 and 110 within 144
  };
  for (const Case& c : cases) {
    auto img = make();
    ASSERT_TRUE(run_line(c.line, *img)) << c.line;
    EXPECT_EQ(size_of(*img), c.size) << c.line;
  }
  auto uniform = std::make_unique<TPxBitmap>(20, 10, px24RGB);
  uniform->Fill(0x123456);
  ASSERT_TRUE(run_line("auto_crop(1;0;0;0;0;0)", *uniform));
  EXPECT_EQ(size_of(*uniform), "20x10");
}

TEST_F(CanvasActions, CropsAreByteEqualToImageMagick) {
  const auto dir = test::unique_temp_dir("pav_canvas");
  auto src = position_image(100, 80);
  test::save(*src, dir / "src.png");
  const std::pair<const char*, const char*> cases[] = {
      {"crop(30;60)", "60x30+20+25"}, {"crop(5;10;15;20)", "65x65+15+5"}, {"canvas_size(50;70;3;0;0;0)", "70x50+30+0"}};
  for (const auto& [line, geometry] : cases) {
    auto img = position_image(100, 80);
    ASSERT_TRUE(run_line(line, *img)) << line;
    test::save(*img, dir / "ours.png");
    ASSERT_EQ(std::system(("convert '" + (dir / "src.png").string() + "' -crop " + geometry + " +repage '" +
                           (dir / "theirs.png").string() + "'")
                              .c_str()),
              0);
    EXPECT_EQ(test::differing_pixels((dir / "ours.png").string(), (dir / "theirs.png").string()), "0") << line;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pav
