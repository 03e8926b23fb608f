/*
 * Checks resampling, rotation and flipping by reading single pixels whose values tell where they
 * came from. In the images made by numbered, the alpha channel holds the red value plus 100, so a
 * test can see that colour and alpha move together. The fixture resets the shared settings before
 * and after each test.
 */
#include <gtest/gtest.h>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/proc/resample.h"
#include "imagecore/proc/rotate.h"

namespace pav {
namespace {

class BitmapTransformTest : public ::testing::Test {
 protected:
  void SetUp() override { PxCoreSettings().Reset(); }
  void TearDown() override { PxCoreSettings().Reset(); }
};

// A TColor (0x00BBGGRR).
TColor colour(int r, int g, int b) { return r | g << 8 | b << 16; }

// A 3 x 2 image whose red is x + 3 y, with an alpha channel of 100 + the same.
std::unique_ptr<TPxBitmap> numbered() {
  auto b = TPxBitmap::CreateSized(3, 2, px24RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // TRGB lists blue first, so the third value is red. Rows read 0 1 2 and 3 4 5, which the
      // tests below use as positions.
      b->SetPixels_px24RGB(x, y, TRGB{9, 7, uint8_t(x + 3 * y)});
      b->GetAlphaChannel()->SetPixels_px8(x, y, uint8_t(100 + x + 3 * y));
    }
  return b;
}

TEST_F(BitmapTransformTest, ResampleResolvesTheSizeAndCarriesAlpha) {
  auto b = TPxBitmap::CreateSized(8, 4, px24RGB);
  b->Fill(colour(10, 200, 30));
  b->GetAlphaChannel()->Fill(77);
  // A height of -1 is worked out from the width: 4 * 4 / 8 = 2.
  b->Resample(4, -1, rfTriangle, true);
  ASSERT_EQ(b->GetWidth(), 4);
  ASSERT_EQ(b->GetHeight(), 2);
  ASSERT_EQ(b->GetPixelFormat(), px24RGB);
  const TRGB c = b->GetPixels_px24RGB(1, 1);
  EXPECT_EQ(c.r, 10);
  EXPECT_EQ(c.g, 200);
  EXPECT_EQ(c.b, 30);
  ASSERT_TRUE(b->GetHasAlphaChannel());
  EXPECT_EQ(b->GetAlphaChannel()->GetWidth(), 4);
  EXPECT_EQ(b->GetAlphaChannel()->GetPixels_px8(3, 1), 77);

  // Enlarging a two-pixel ramp puts the new middle pixels between the ends.
  auto r = TPxBitmap::CreateSized(2, 1, px8g);
  r->SetPixels_px8(0, 0, 0);
  r->SetPixels_px8(1, 0, 200);
  r->Resample(5, 1, rfTriangle, false);
  ASSERT_EQ(r->GetWidth(), 5);
  EXPECT_EQ(r->GetPixels_px8(0, 0), 0);
  EXPECT_EQ(r->GetPixels_px8(4, 0), 200);
  // The ideal middle is 100; the wide bounds allow for the filter's weights without accepting a
  // copy of either end.
  EXPECT_GT(r->GetPixels_px8(2, 0), 50);
  EXPECT_LT(r->GetPixels_px8(2, 0), 150);
}

TEST_F(BitmapTransformTest, ResampleToTheCurrentSizeChangesNothing) {
  auto b = numbered();
  b->Resample(3, 2, rfLanczos3, false);
  EXPECT_EQ(b->GetPixels_px24RGB(2, 1).r, 5);
  EXPECT_EQ(b->GetAlphaChannel()->GetPixels_px8(2, 1), 105);
  TPxBitmap empty;
  empty.Resample(10, 10, rfTriangle, false);
  EXPECT_TRUE(empty.IsEmpty());
}

TEST_F(BitmapTransformTest, NearestResampleOfPaletteImageKeepsPalette) {
  auto b = TPxBitmap::CreateSized(2, 2, px8p);
  b->SetPalette(3, TRGB{1, 2, 250});
  b->Fill(3);
  // Palette indices must be copied, not blended: a value between two indices would be an unrelated
  // colour.
  b->Resample(4, 4, rfNone, false);
  ASSERT_EQ(b->GetPixelFormat(), px8p);
  EXPECT_EQ(b->GetPixels_px8(3, 3), 3);
  EXPECT_EQ(b->GetPalette(3).r, 250);
}

TEST_F(BitmapTransformTest, QuarterTurnsAndFlipsMoveExactPixels) {
  auto b = numbered();
  b->RotateEx(90, true, pxrBicubic, clWhite);  // counter-clockwise: the right column on top
  ASSERT_EQ(b->GetWidth(), 2);
  ASSERT_EQ(b->GetHeight(), 3);
  // The old right column, 2 above 5, becomes the top row from left to right.
  EXPECT_EQ(b->GetPixels_px24RGB(0, 0).r, 2);
  EXPECT_EQ(b->GetPixels_px24RGB(1, 0).r, 5);
  EXPECT_EQ(b->GetAlphaChannel()->GetPixels_px8(1, 0), 105);

  auto c = numbered();
  c->Rotate(-90);  // clockwise: the bottom-left pixel comes to the top-left
  ASSERT_EQ(c->GetWidth(), 2);
  // The old left column is read from the bottom up, so the top row is 3, 0.
  EXPECT_EQ(c->GetPixels_px24RGB(0, 0).r, 3);

  auto f = numbered();
  f->Flip(fdHorizontal);
  EXPECT_EQ(f->GetPixels_px24RGB(0, 0).r, 2);
  // The alpha of the old bottom-right pixel, 100 + 5, is now at the bottom left.
  EXPECT_EQ(f->GetAlphaChannel()->GetPixels_px8(0, 1), 105);
  f->Flip(fdVertical);
  // Both flips together amount to a half turn, which brings 5 to the top left.
  EXPECT_EQ(f->GetPixels_px24RGB(0, 0).r, 5);
}

TEST_F(BitmapTransformTest, FreeAngleEnlargesAndFillsTheBackground) {
  auto b = TPxBitmap::CreateSized(20, 10, px24RGB);
  b->Fill(colour(0, 0, 255));
  b->RotateEx(45, true, pxrBilinear, colour(255, 0, 0));
  // At 45 degrees both sides of the bounding box are about (20 + 10) * 0.707 = 21.2, so width and
  // height both grow. The corners then lie outside the turned image and show the background.
  EXPECT_GT(b->GetWidth(), 20);
  EXPECT_GT(b->GetHeight(), 10);
  const TRGB corner = b->GetPixels_px24RGB(0, 0), middle = b->GetPixels_px24RGB(b->GetWidth() / 2, b->GetHeight() / 2);
  EXPECT_EQ(corner.r, 255);
  EXPECT_EQ(corner.b, 0);
  EXPECT_EQ(middle.b, 255);
  EXPECT_EQ(middle.r, 0);
}

}  // namespace
}  // namespace pav
