/*
 * Checks cropping, canvas resizing, tiling, merging, rotation and text drawing on small generated
 * bitmaps, first through free functions and then through a processing object that adds undo
 * entries and a background colour. Operations change the bitmap in place, so sizes and pixels are
 * read from the same object after the call. Crop rectangles include their right and bottom sides,
 * so a width is Right - Left + 1; returned rectangles use the coordinates the image had before it
 * was cut.
 */
#include "imagecore/proc/crop.h"

#include <gtest/gtest.h>

#include "imagecore/container/color.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/tests/geometry_fixture.h"

// Fontconfig keeps a few process-wide blocks that it never frees (text drawing loads it); they
// are not ours to release.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace pav {
namespace crop_test {

using test::ProcTest;

std::string str(const TPxRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom);
}

TEST_F(ProcTest, AutoCropTable) {
  const TRGB white{255, 255, 255};
  const struct {
    const char* name;
    int w, h;
    TPxRect square;  // content drawn black; Left > Right: none
    TRGB ink;
    TPxRect expect;
    int ew, eh;
  } cases[] = {
      {"documented page", 400, 300, {100, 50, 199, 149}, {0, 0, 0}, {100, 50, 199, 149}, 100, 100},
      {"background everywhere", 40, 30, {1, 0, 0, 0}, {0, 0, 0}, {0, 0, 39, 29}, 40, 30},
      {"one pixel", 40, 30, {39, 29, 39, 29}, {0, 0, 0}, {39, 29, 39, 29}, 1, 1},
      {"within tolerance", 40, 30, {5, 5, 9, 9}, {245, 245, 245}, {0, 0, 39, 29}, 40, 30},
      {"tolerance plus one", 40, 30, {5, 5, 9, 9}, {255, 244, 255}, {5, 5, 9, 9}, 5, 5},
  };
  for (auto c : cases) {
    auto b = test::rgb_image(c.w, c.h, [&](int x, int y) {
      // Both ends count, so {5, 5, 9, 9} paints 5 x 5 pixels. The entry with Left 1 and Right 0
      // matches no x, which leaves the image all white.
      const bool in = x >= c.square.Left && x <= c.square.Right && y >= c.square.Top && y <= c.square.Bottom;
      return in ? c.ink : white;
    });
    // The tolerance is 10: ink 245 is 255 - 245 = 10 away and still counts as background, while
    // one channel at 244 is 11 away and makes a pixel content. With no content found, the full
    // image rectangle comes back and nothing is cut.
    const TPxRect r = PxAutoCropWithColor(b.get(), 10, clWhite, true);
    EXPECT_EQ(str(r), str(c.expect)) << c.name;
    EXPECT_EQ(b->GetWidth(), c.ew) << c.name;
    EXPECT_EQ(b->GetHeight(), c.eh) << c.name;
  }
  // Any pixel format is read through its colours.
  auto bits = test::bit_image(50, 20, [](int x, int y) { return !(x >= 10 && x < 13 && y == 7); });
  EXPECT_EQ(str(PxAutoCrop(bits.get(), 10, white, true)), str(TPxRect{10, 7, 12, 7}));
  EXPECT_EQ(bits->GetWidth(), 3);
  EXPECT_EQ(bits->GetPixelFormat(), px1g);
}

TEST_F(ProcTest, CropKeepsPaletteAndAlphaAndFillsOutside) {
  auto b = test::make(10, 8, px8p);
  for (int i = 0; i < 256; ++i) b->SetPalette(i, TRGB{uint8_t(i), 0, uint8_t(255 - i)});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) b->SetPixels_px8(x, y, static_cast<uint8_t>(x + 10 * y));
  b->GetAlphaChannel()->SetPixels_px8(3, 2, 7);
  // Columns 3 to 6 and rows 2 to 4 leave 4 x 3 pixels. Old pixel (3, 2) becomes (0, 0), with its
  // index 3 + 10 x 2 = 23 and its alpha 7.
  ASSERT_TRUE(PxCrop(b.get(), 3, 2, 6, 4));
  EXPECT_EQ(b->GetWidth(), 4);
  EXPECT_EQ(b->GetHeight(), 3);
  EXPECT_EQ(b->GetPixels_px8(0, 0), 23);
  EXPECT_EQ(b->GetPalette(9), (TRGB{9, 0, 246}));
  EXPECT_EQ(b->GetAlphaChannel()->GetPixels_px8(0, 0), 7);

  // The rectangle reaches beyond the image: the new part is background.
  auto c = test::rgb_image(4, 4, [](int, int) { return TRGB{1, 2, 3}; });
  // Columns -2 to 5 make 8 and rows 1 to 3 make 3. Old column 0 lands at x = 2, so the old picture
  // fills x 2 to 5, and columns 0, 1, 6 and 7 take the fill colour.
  ASSERT_TRUE(PxCrop(c.get(), -2, 1, 5, 3, 0x00FF00));
  EXPECT_EQ(c->GetWidth(), 8);
  EXPECT_EQ(c->GetHeight(), 3);
  EXPECT_EQ(c->GetPixels(0, 0), (TRGB{0, 255, 0}));
  EXPECT_EQ(c->GetPixels(2, 0), (TRGB{1, 2, 3}));
  EXPECT_EQ(c->GetPixels(5, 2), (TRGB{1, 2, 3}));
  EXPECT_EQ(c->GetPixels(6, 2), (TRGB{0, 255, 0}));
  auto g = test::grey_image(3, 3, [](int, int) { return 5; });
  ASSERT_TRUE(PxCrop(g.get(), 0, 0, 4, 2, clWhite));
  EXPECT_EQ(g->GetPixels_px8(4, 1), 255);
}

TEST_F(ProcTest, CropRefusesInvertedRectanglesAndKeepsTheWholeImage) {
  auto b = test::rgb_image(6, 5, [](int x, int y) { return TRGB{uint8_t(x), uint8_t(y), 0}; });
  const auto before = test::pixels(b.get());
  // Right below Left, then Bottom below Top: both are refused with false. The pixel comparison at
  // the end also covers these two calls, since the copy was taken before them.
  EXPECT_FALSE(PxCrop(b.get(), 4, 0, 3, 2));
  EXPECT_FALSE(PxCrop(b.get(), 0, 3, 2, 1));
  EXPECT_TRUE(PxCrop(b.get(), 0, 0, 5, 4));
  EXPECT_EQ(b->GetWidth(), 6);
  EXPECT_EQ(test::pixels(b.get()), before);
}

TEST_F(ProcTest, AutoCrop2FindsTheFlatBorderAndRefusesCrossedBorders) {
  TPxRect r;
  auto b = test::rgb_image(20, 10, [](int, int) { return TRGB{100, 100, 100}; });
  EXPECT_FALSE(PxAutoCrop2(b.get(), 0, true, r));
  // A black image: no profile lies near a zero mean, the borders cross and nothing is cut.
  auto k = test::rgb_image(20, 10, [](int, int) { return TRGB{0, 0, 0}; });
  // The return value alone does not tell whether anything was cut: here it is true, yet Left 19
  // exceeds Right 0 and the width stays 20.
  ASSERT_TRUE(PxAutoCrop2(k.get(), 4, true, r));
  EXPECT_EQ(str(r), str(TPxRect{19, 9, 0, 0}));
  EXPECT_EQ(k->GetWidth(), 20);
  // A flat image: its first and last rows and columns are already near the mean.
  ASSERT_TRUE(PxAutoCrop2(b.get(), 4, true, r));
  EXPECT_EQ(str(r), str(TPxRect{0, 0, 19, 9}));
  EXPECT_EQ(b->GetWidth(), 20);
}

TEST_F(ProcTest, CropTransparentBorder) {
  auto b = test::rgb_image(12, 9, [](int, int) { return TRGB{1, 1, 1}; });
  PxCropTransparentBorder(b.get());  // no alpha: unchanged
  EXPECT_EQ(b->GetWidth(), 12);
  TPxBitmap* a = b->GetAlphaChannel();
  a->Fill(0);
  PxCropTransparentBorder(b.get());  // nothing opaque: unchanged
  EXPECT_EQ(b->GetWidth(), 12);
  a = b->GetAlphaChannel();
  // Even alpha 10 counts as content. The two marked pixels span columns 3 to 7 and rows 2 to 5,
  // hence 5 x 4.
  a->SetPixels_px8(3, 2, 10);
  a->SetPixels_px8(7, 5, 200);
  PxCropTransparentBorder(b.get());
  EXPECT_EQ(b->GetWidth(), 5);
  EXPECT_EQ(b->GetHeight(), 4);
  EXPECT_EQ(b->GetAlphaChannel()->GetPixels_px8(0, 0), 10);
}

TEST_F(ProcTest, ImageResizeAlignsAndFills) {
  const struct {
    TPxHAlign h;
    TPxVAlign v;
    int x, y;  // where the old top-left pixel lands
  } cases[] = {{pxhLeft, pxvTop, 0, 0}, {pxhCenter, pxvCenter, 3, 2}, {pxhRight, pxvBottom, 7, 5}};
  for (auto c : cases) {
    auto b = test::rgb_image(4, 3, [](int x, int y) { return TRGB{uint8_t(10 + x), uint8_t(20 + y), 0}; });
    // The 4 x 3 picture moves by the spare 11 - 4 = 7 columns and 8 - 3 = 5 rows when aligned
    // right and bottom, and by half of that rounded down, 3 and 2, when centred.
    PxImageResize(b.get(), 11, 8, c.h, c.v, 128, 0x0000FF);
    ASSERT_EQ(b->GetWidth(), 11);
    EXPECT_EQ(b->GetPixels(c.x, c.y), (TRGB{10, 20, 0}));
    EXPECT_EQ(b->GetPixels(c.x + 3, c.y + 2), (TRGB{13, 22, 0}));
    // Picks a spot the old picture does not cover: (10, 7) for left and top alignment, (0, 0) for
    // the others. New pixels there get the fill colour and alpha 128, while the old ones get alpha
    // 255.
    const int ox = c.x == 0 ? 10 : 0;
    EXPECT_EQ(b->GetPixels(ox, 0 == c.y ? 7 : 0), (TRGB{0, 0, 255}));
    ASSERT_TRUE(b->GetHasAlphaChannel());
    EXPECT_EQ(b->GetAlphaChannel()->GetPixels_px8(c.x, c.y), 255);
    EXPECT_EQ(b->GetAlphaChannel()->GetPixels_px8(ox, 0 == c.y ? 7 : 0), 128);
  }
  // Shrinking the canvas drops pixels; a zero side does nothing.
  auto s = test::rgb_image(6, 6, [](int x, int y) { return TRGB{uint8_t(x), uint8_t(y), 0}; });
  PxImageResize(s.get(), 0, 3, pxhLeft, pxvTop, 255, 0);
  EXPECT_EQ(s->GetWidth(), 6);
  // Centring 6 columns in 2 gives an offset of (2 - 6) / 2 = -2, so old pixel (2, 2) becomes the
  // top-left one.
  PxImageResize(s.get(), 2, 2, pxhCenter, pxvCenter, 255, 0);
  EXPECT_EQ(s->GetPixels(0, 0), (TRGB{2, 2, 0}));
  EXPECT_FALSE(s->GetHasAlphaChannel());
}

TEST_F(ProcTest, MakeTileRepeatsTheImage) {
  auto b = test::rgb_image(10, 10, [](int x, int y) { return TRGB{uint8_t(x * 20), uint8_t(y * 20), 9}; });
  b->GetAlphaChannel()->SetPixels_px8(1, 1, 33);
  PxMakeTile(b.get(), 3, 2);
  ASSERT_EQ(b->GetWidth(), 30);
  ASSERT_EQ(b->GetHeight(), 20);
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 2; ++r) {
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(b->GetPixels(c * 10 + x, r * 10 + y), (TRGB{uint8_t(x * 20), uint8_t(y * 20), 9}));
      EXPECT_EQ(b->GetAlphaChannel()->GetPixels_px8(c * 10 + 1, r * 10 + 1), 33);
    }
  auto bits = test::bit_image(5, 3, [](int x, int y) { return x == y; });
  // At 5 pixels wide, the second tile starts inside a byte. Pixel (7, 2) is old (2, 2) on the
  // diagonal and set; (8, 2) is old (3, 2) and clear.
  PxMakeTile(bits.get(), 2, 2);
  EXPECT_TRUE(bits->GetPixels_px1g(7, 2));
  EXPECT_FALSE(bits->GetPixels_px1g(8, 2));
}

TEST_F(ProcTest, MergeTable) {
  auto own = [] { return test::rgb_image(8, 6, [](int, int) { return TRGB{200, 100, 0}; }); };
  auto other = test::rgb_image(2, 2, [](int, int) { return TRGB{0, 50, 255}; });
  const struct {
    int pcf;
    TRGB expect;
  } cases[] = {{100, {200, 100, 0}}, {0, {0, 50, 255}}, {50, {100, 75, 128}}, {25, {50, 62, 191}}};
  // pcf is the percentage kept of the image's own colour. At 50 the last channel is 0 + 255 x 0.5
  // = 127.5, stored as 128; at 25 the middle one is 25 + 37.5 = 62.5, stored as 62, which fits
  // rounding half to even.
  for (auto c : cases) {
    auto b = own();
    PxMergePxBitmap(b.get(), other.get(), c.pcf);
    EXPECT_EQ(b->GetPixels(7, 5), c.expect) << c.pcf;
  }
}

TEST_F(ProcTest, RotateAndCropGivesAnInnerRectangle) {
  auto b = test::rgb_image(200, 100, [](int, int) { return TRGB{90, 90, 90}; });
  PxRotateAndCrop(b.get(), 10, true, pxrBilinear, clWhite);
  EXPECT_LT(b->GetWidth(), 200);
  EXPECT_LT(b->GetHeight(), 100);
  EXPECT_GT(b->GetWidth(), 150);
  // Its corners lie inside the rotated picture, not in the white background.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{b->GetWidth() - 1, b->GetHeight() - 1}})
    EXPECT_LT(b->GetPixels(x, y).g, 200) << x << "," << y;
  auto c = test::rgb_image(20, 10, [](int, int) { return TRGB{1, 2, 3}; });
  PxRotateAndCrop(c.get(), 0, true, pxrBilinear, clWhite);
  EXPECT_EQ(c->GetWidth(), 20);
}

TEST_F(ProcTest, TextOutDrawsAndPlaces) {
  auto b = test::rgb_image(200, 60, [](int, int) { return TRGB{255, 255, 255}; });
  TPxTextFont font;
  font.Size = 20;
  font.Color = 0x0000FF;  // red
  ASSERT_TRUE(PxTextOut(b.get(), kPxTextCentre, kPxTextCentre, "Hello", font, 0, true));
  int red = 0, minX = 1000, maxX = -1;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) {
      const TRGB c = b->GetPixels(x, y);
      // Counts only nearly pure red; pixels blended with white at glyph edges have higher g and b
      // and are left out.
      if (c.r > 200 && c.g < 80 && c.b < 80) {
        ++red;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
      }
    }
  EXPECT_GT(red, 50);
  EXPECT_NEAR((minX + maxX) / 2.0, 100, 8);  // centred
  // Without antialiasing only the two colours exist.
  auto g = test::rgb_image(120, 40, [](int, int) { return TRGB{255, 255, 255}; });
  font.Color = clBlack;
  ASSERT_TRUE(PxTextOut(g.get(), 5, 5, "Text", font, 0, false));
  int other = 0, black = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      const TRGB c = g->GetPixels(x, y);
      black += c == TRGB{0, 0, 0};
      other += !(c == TRGB{0, 0, 0}) && !(c == TRGB{255, 255, 255});
    }
  EXPECT_GT(black, 30);
  EXPECT_EQ(other, 0);
  auto deep = test::make(20, 20, px48RGB);
  EXPECT_FALSE(PxTextOut(deep.get(), 0, 0, "x", font, 0, true));
}

}  // namespace crop_test
}  // namespace pav

namespace pav {
namespace crop_test {

TEST_F(ProcTest, ProcessingObjectCrops) {
  auto b = test::rgb_image(30, 20, [](int x, int y) {
    return (x >= 5 && x < 9 && y >= 3 && y < 6) ? TRGB{0, 0, 0} : TRGB{255, 255, 255};
  });
  int owner = 0;
  TImageProc proc(&owner);
  proc.SetAttachedPxBitmap(b.get());
  proc.Crop(10, 0, 9, 5);  // inverted: nothing, not even an undo entry
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(b->GetWidth(), 30);
  // The black block covers columns 5 to 8 and rows 3 to 5, so 4 x 3 pixels remain, and the undo
  // entry carries the found rectangle.
  const TPxRect r = proc.AutoCrop(10, clWhite, true);
  EXPECT_EQ(r.Left, 5);
  EXPECT_EQ(r.Bottom, 5);
  EXPECT_EQ(b->GetWidth(), 4);
  EXPECT_EQ(b->GetHeight(), 3);
  EXPECT_EQ(proc.GetUndoCaptions(0), "Crop 5, 3, 8, 5");
  // ImageResize takes no colour here and fills from this background. Undo caption 0 is the newest
  // entry: it was the crop and becomes the resize.
  proc.SetBackground(0x00FF00);
  proc.ImageResize(6, 3, pxhLeft, pxvTop, 255);
  EXPECT_EQ(b->GetPixels(5, 0), (TRGB{0, 255, 0}));
  EXPECT_EQ(proc.GetUndoCaptions(0), "ImageResize 6,3");
  proc.MakeTile(2, 2);
  EXPECT_EQ(b->GetWidth(), 12);
  // Merge allows only 24-bit images: a grey one is converted first.
  auto g = test::grey_image(4, 4, [](int, int) { return 100; });
  auto other = test::rgb_image(2, 2, [](int, int) { return TRGB{200, 200, 200}; });
  TImageProc merge(g.get());
  merge.MergePxBitmap(other.get(), 50);
  EXPECT_EQ(g->GetPixelFormat(), px24RGB);
  EXPECT_EQ(g->GetPixels(3, 3), (TRGB{150, 150, 150}));
  auto page = test::rgb_image(40, 30, [](int, int) { return TRGB{255, 255, 255}; });
  TImageProc text(page.get());
  text.TextOut(2, 2, "A", "DejaVu Sans", 12, clBlack, fsBold, 0, true);
  int dark = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) dark += page->GetPixels(x, y).g < 150;
  EXPECT_GT(dark, 0);
}

}  // namespace crop_test
}  // namespace pav
