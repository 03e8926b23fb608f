// Selection mask: lazy bits, box, full flag, alpha intersection, masked copies; and its
// interchange with images.
#include "imagecore/container/mask.h"

#include <gtest/gtest.h>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/color.h"

namespace pav {
namespace {

TEST(Mask, PixelsBoxAndFull) {
  for (int bpp : {1, 8}) {
    SCOPED_TRACE(bpp);
    TPxMask m;
    m.AllocateBits(10, 10, bpp);
    EXPECT_FALSE(m.IsPointInside(1, 1));
    EXPECT_FALSE(m.HasBits()) << "asking allocates nothing";
    EXPECT_TRUE(m.IsEmpty());
    // Column 12 lies outside the 10 x 10 mask and is ignored; the zero written next selects
    // nothing, so the mask still counts as empty.
    m.SetPixel(12, 3, 255);
    m.SetPixel(3, 4, 0);
    EXPECT_TRUE(m.IsEmpty());
    m.SetPixel(3, 4, 7);
    // The box spans all selected pixels with inclusive edges: (3, 4) and (6, 1) give x 3..6 and y
    // 1..4, though neither pixel is a corner at the top left.
    m.SetPixel(6, 1, 7);
    EXPECT_EQ(m.X1(), 3);
    EXPECT_EQ(m.Y1(), 1);
    EXPECT_EQ(m.X2(), 6);
    EXPECT_EQ(m.Y2(), 4);
    m.Fill(255);
    EXPECT_TRUE(m.Full());
    m.SetPixel(0, 0, 0);
    EXPECT_FALSE(m.Full());
    // Being full means 255 throughout; a uniform fill with 1 does not qualify at either depth.
    m.Fill(1);
    EXPECT_FALSE(m.Full());
  }
  TPxMask m;
  // A width of 13 leaves three unused bits in the second byte of a row, which SyncFull must not
  // mistake for unselected pixels.
  m.AllocateBits(13, 2, 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 13; ++x) m.SetPixel(x, y, 1);
  m.SyncFull();
  EXPECT_TRUE(m.Full());
  // A one-bit mask returns the bit in its place within the byte: 0x80 for x 0 and 0x40 for x 9.
  // Test for nonzero, not for 1 or 255.
  EXPECT_EQ(m.GetPixel(0, 0), 128);
  EXPECT_EQ(m.GetPixel(9, 0), 64);
  EXPECT_EQ(m.GetPixel(20, 0), 0);
}

TEST(Mask, CombineWithAlpha) {
  TPxMask m;
  m.AllocateBits(10, 10, 8);
  m.Fill(255);
  TPxBitmap rgb(3, 3, px24RGB);
  // An image without an alpha channel restricts nothing, so the mask stays full.
  m.CombineWithAlpha(&rgb, 2, 2, true);
  EXPECT_TRUE(m.Full());
  TPxBitmap zeros(3, 3, px8g);
  zeros.Fill(0);
  // Only 2 x 2 of the 3 x 3 zeros overlap the mask at (8, 8); pixels outside the overlap keep
  // their value.
  m.CombineWithAlpha(&zeros, 8, 8, true);
  EXPECT_EQ(m.GetPixel(8, 8), 0);
  EXPECT_EQ(m.GetPixel(9, 9), 0);
  EXPECT_EQ(m.GetPixel(7, 7), 255);
  EXPECT_FALSE(m.Full());
}

TEST(Mask, CopyPxBitmap) {
  TPxBitmap src(4, 4, px24RGB), dst(4, 4, px24RGB);
  src.Fill(0xFFFFFF);
  dst.Fill(0);
  TPxMask m;
  m.AllocateBits(4, 4, 8);
  m.SetPixel(1, 1, 255);
  m.SetPixel(2, 1, 128);
  // Mask values act as weights: 128 of white over black gives 128. They are also expected in the
  // destination's alpha.
  m.CopyPxBitmap(&dst, &src, false, false, true);
  EXPECT_EQ(dst.GetPixels_px24RGB(1, 1).r, 255);
  EXPECT_EQ(dst.GetPixels_px24RGB(2, 1).r, 128);
  EXPECT_EQ(dst.GetPixels_px24RGB(0, 0).r, 0);
  EXPECT_EQ(dst.GetAlpha(1, 1), 255);
  EXPECT_EQ(dst.GetAlpha(2, 1), 128);
  TPxBitmap grey(4, 4, px8g);
  grey.Fill(0);
  m.CopyPxBitmap(&grey, &src, false, false, false);  // different formats: nothing
  EXPECT_TRUE(grey.IsAllBlack());
}

TEST(Mask, InterchangeWithImages) {
  TPxMask m;
  m.AllocateBits(3, 2, 8);
  m.SetPixel(2, 1, 200);
  TPxBitmap b;
  b.CopyFromTPxMask(&m);
  ASSERT_EQ(b.GetPixelFormat(), px8g);
  EXPECT_EQ(b.GetPixels_px8(2, 1), 200);
  TPxBitmap white(2, 2, px24RGB);
  white.Fill(0xFFFFFF);
  TPxMask m2;
  // m2 was never sized, so the copy has to set up its dimensions and depth.
  white.CopyToTPxMask(&m2);
  EXPECT_EQ(m2.BitsPerPixel(), 8);
  EXPECT_EQ(m2.GetPixel(1, 1), 63);
  // A null mask stands for everything selected: pixel (0, 0), 0 until now, becomes 255.
  b.CopyFromTPxMask(nullptr);
  EXPECT_EQ(b.GetPixels_px8(0, 0), 255);
}

}  // namespace
}  // namespace pav
