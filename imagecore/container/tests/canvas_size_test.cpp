// Width, height, canvas and alignment changes: kept pixels, defined new areas, alignments.
#include <gtest/gtest.h>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/color.h"

namespace pav {
namespace {

// A px8g image whose pixel is 10 * column + row + 1 (never 0, so fills show).
std::unique_ptr<TPxBitmap> numbered(int w, int h) {
  // Values stay unique and within a byte while h is at most 10 and 10 * (w - 1) + h is at most
  // 255.
  auto b = TPxBitmap::CreateSized(w, h, px8g);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixels_px8(x, y, static_cast<std::uint8_t>(10 * x + y + 1));
  return b;
}
int old_col(TPxBitmap& b, int x, int y) {  // the old column a pixel came from, -1 for the fill
  const int v = b.GetPixels_px8(x, y);
  // Undoes numbered: column 3, row 9 holds 40, and (40 - 1) / 10 = 3. This needs rows below 10.
  return v == 0 ? -1 : (v - 1) / 10;
}

// One horizontal resize from 10 columns. firstOld matters when shrinking and shift when growing;
// the test reads just the one that applies.
struct HCase {
  int newWidth;
  TPxHAlign align;
  int firstOld;  // old column at new column 0 of the kept run, or -1 when new column 0 is fill
  int shift;     // new column of old column 0 when growing
};

class ResizeH : public ::testing::TestWithParam<HCase> {};

TEST_P(ResizeH, PlacesAndFills) {
  const HCase c = GetParam();
  auto b = numbered(10, 10);
  b->Resize(c.newWidth, 10, 0, 255, c.align, pxvTop);
  ASSERT_EQ(b->GetWidth(), c.newWidth);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < c.newWidth; ++x) {
      int want;
      // A narrower image has no fill at all, just a run of old columns.
      if (c.newWidth < 10) want = c.firstOld + x;
      else want = (x >= c.shift && x < c.shift + 10) ? x - c.shift : -1;
      ASSERT_EQ(old_col(*b, x, y), want) << x << "," << y;
    }
}

// Centring splits the difference: 10 to 4 drops (10 - 4) / 2 = 3 columns on the left, and 10 to 20
// adds 5 there. Right alignment puts the whole difference, 6 or 10, on the left.
INSTANTIATE_TEST_SUITE_P(Alignments, ResizeH,
                         ::testing::Values(HCase{4, pxhCenter, 3, 0}, HCase{4, pxhRight, 6, 0}, HCase{4, pxhLeft, 0, 0},
                                           HCase{20, pxhCenter, 0, 5}, HCase{20, pxhRight, 0, 10},
                                           HCase{20, pxhLeft, 0, 0}));

// The odd pixel goes right and below, since (10 - 9) / 2 = 0 leaves no margin at the left or top.
TEST(Resize, NineToTenCentredFillsOnlyLastRowAndColumn) {
  auto b = numbered(9, 9);
  b->Resize(10, 10, 0, 255, pxhCenter, pxvCenter);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      ASSERT_EQ(b->GetPixels_px8(x, y), (x == 9 || y == 9) ? 0 : 10 * x + y + 1) << x << "," << y;
}

TEST(Resize, VerticalBottomAndAlphaBorder) {
  auto b = numbered(4, 6);
  // Creates the channel. This pixel is in a row that the first resize cuts off, so its 200 must
  // not turn up later.
  b->SetAlpha(0, 0, 200);
  b->Resize(4, 3, 0, 255, pxhLeft, pxvBottom);  // keeps rows 3..5
  EXPECT_EQ(b->GetPixels_px8(1, 0), 10 + 3 + 1);
  // Growing by 2 x 2 with right and bottom alignment moves the old origin to (2, 2). The fourth
  // argument is the alpha of the new area, here 0.
  b->Resize(6, 5, 0, 0, pxhRight, pxvBottom);
  ASSERT_EQ(b->GetAlphaChannel()->GetWidth(), 6);
  EXPECT_EQ(b->GetAlpha(0, 0), 0) << "the new border is transparent";
  EXPECT_EQ(b->GetAlpha(5, 4), 255);
  EXPECT_EQ(b->GetPixels_px8(2, 2), 1 + 3);  // old (0, 0) of the cut image at (2, 2)
}

// In px1g, new columns 13 to 15 share a byte with kept pixels, so clearing whole new bytes would
// not be enough.
TEST(CanvasSize, SetWidthAndHeightKeepTopLeftAndZeroTheRest) {
  for (TPxPixelFormat f : {px1g, px8g, px24RGB, px48RGB}) {
    SCOPED_TRACE(int(f));
    TPxBitmap b(13, 5, f);
    b.Fill(f == px1g ? 1 : 0xFFFFFF);
    if (f == px8g) b.Fill(255);
    if (f == px48RGB) b.Fill(0xFFFFFF);
    b.SetWidth(20);
    b.SetHeight(8);
    ASSERT_EQ(b.GetWidth(), 20);
    ASSERT_EQ(b.GetHeight(), 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 20; ++x) {
        const bool kept = x < 13 && y < 5;
        ASSERT_EQ(b.GetPixels(x, y).g, kept ? 255 : 0) << x << "," << y;
      }
  }
  TPxBitmap e;
  // Without pixels the width is just recorded; nothing is allocated.
  e.SetWidth(7);
  EXPECT_EQ(e.GetWidth(), 7);
  EXPECT_TRUE(e.IsEmpty());
}

TEST(CanvasSize, PaletteSurvivesWidthChange) {
  TPxBitmap b(3, 3, px8p);
  b.SetPalette(5, PxCreateRGB(1, 2, 3));
  b.Fill(5);
  b.SetWidth(6);
  EXPECT_EQ(b.GetPixels(1, 1), PxCreateRGB(1, 2, 3));
}

TEST(CanvasSize, BitAlignment) {
  auto b = numbered(13, 4);
  b->SetBitAlignment(8);
  // The default 32-bit alignment pads these rows to 16 bytes. Changing it moves all rows but the
  // first, so the pixels are compared afterwards.
  EXPECT_EQ(b->GetRowLen(), 13);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(b->GetPixels_px8(x, y), 10 * x + y + 1);
  TPxBitmap e;
  // Set on an empty image, the alignment must take effect at the next Allocate.
  e.SetBitAlignment(8);
  ASSERT_TRUE(e.Allocate(13, 2, px8g));
  EXPECT_EQ(e.GetRowLen(), 13);
}

TEST(CanvasSize, MoveRegionClipsAndFills) {
  auto b = numbered(6, 6);
  // The block is sent to the last pixel, so just its top-left value, 1, lands inside. The place it
  // left is filled with 0.
  b->MoveRegion(0, 0, 1, 1, 5, 5, 0, true);
  EXPECT_EQ(b->GetPixels_px8(0, 0), 0);
  EXPECT_EQ(b->GetPixels_px8(5, 5), 1);
  EXPECT_EQ(b->GetPixels_px8(4, 4), 10 * 4 + 4 + 1);
}

}  // namespace
}  // namespace pav
