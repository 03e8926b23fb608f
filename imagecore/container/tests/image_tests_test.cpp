// Whole-image tests, rectangle copies and alpha merges.
#include <gtest/gtest.h>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/color.h"
#include "imagecore/container/cstring_routines.h"

namespace pav {
namespace {

TEST(ImageTests, AllBlackLooksOnlyAtPixels) {
  TPxBitmap b(3, 2, px1g);
  b.Fill(0);
  // One-bit pixels are packed from the top bit down, so a width of 3 uses the mask 0xE0 and 0x1F
  // sets exactly the other five bits of the byte.
  b.GetScanLine(0)[0] = 0x1F;  // bits past the third pixel: padding
  EXPECT_TRUE(b.IsAllBlack());
  b.SetPixels_px1g(2, 1, true);
  EXPECT_FALSE(b.IsAllBlack());
}

TEST(ImageTests, GrayScale) {
  TPxBitmap p(2, 2, px8p);
  for (int i = 0; i < 256; ++i) p.SetPalette(i, PxCreateRGB(i, i, i));
  p.Fill(0);
  EXPECT_TRUE(p.IsGrayScale());
  p.SetPalette(200, PxCreateRGB(1, 2, 3));  // unused entry counts
  EXPECT_FALSE(p.IsGrayScale());
  TPxBitmap c(2, 2, px24RGB);
  c.Fill(0x808080);
  EXPECT_TRUE(c.IsGrayScale());
  // One pixel whose blue differs by 1 is enough to fail: the channels must match exactly, with no
  // tolerance.
  c.SetPixels_px24RGB(1, 1, PxCreateRGB(1, 1, 2));
  EXPECT_FALSE(c.IsGrayScale());
  // The format decides for these three: CMYK and Lab are refused even with zero in every pixel,
  // and g passes without being filled here.
  TPxBitmap k(2, 2, pxCMYK), lab(2, 2, pxCIELab), g(2, 2, px16g);
  k.Fill(0);
  lab.Fill(0);
  EXPECT_FALSE(k.IsGrayScale());
  EXPECT_FALSE(lab.IsGrayScale());
  EXPECT_TRUE(g.IsGrayScale());
}

TEST(ImageTests, AutoCalcBWValues) {
  TPxBitmap g(3, 3, px8g);
  // A flat image gives two equal limits, so code that divides by white minus black must expect a
  // range of 0.
  g.Fill(7);
  g.AutoCalcBWValues();
  EXPECT_EQ(g.fBlackValue, 7);
  EXPECT_EQ(g.fWhiteValue, 7);
  TPxBitmap f(2, 1, px32f);
  // Both values are exact in binary, so they can be compared with EXPECT_EQ; they also show that
  // the limits are not clamped to 0..1.
  f.SetPixels_px32f(0, 0, -0.5f);
  f.SetPixels_px32f(1, 0, 2.0f);
  f.AutoCalcBWValues();
  EXPECT_EQ(f.fBlackValue, -0.5);
  EXPECT_EQ(f.fWhiteValue, 2.0);
  TPxBitmap k(2, 2, pxCMYK);
  // 3 is a marker: a format without black and white limits must leave the old value alone.
  k.fBlackValue = 3;
  k.AutoCalcBWValues();
  EXPECT_EQ(k.fBlackValue, 3);
}

TEST(Copy, RectangleClipping) {
  TPxBitmap s(10, 1, px8g), d(10, 1, px8g);
  for (int x = 0; x < 10; ++x) s.SetPixels_px8(x, 0, static_cast<std::uint8_t>(x + 1));
  d.Fill(0);
  // The source corner comes first, then the destination corner. Destination x -5 cuts off five
  // pixels, so source pixel 5, value 6, lands at x 0.
  s.CopyRectTo(&d, 0, 0, -5, 0, 10, 1);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(d.GetPixels_px8(x, 0), x < 5 ? x + 6 : 0) << x;
  d.Fill(0);
  // A negative source start is pulled to 0 without shifting the destination: source pixel 0 lands
  // at x 2, not x 7, and pixel 7, value 8, fills the last column.
  s.CopyRectTo(&d, -5, 0, 2, 0, 10, 1);
  EXPECT_EQ(d.GetPixels_px8(2, 0), 1);
  EXPECT_EQ(d.GetPixels_px8(9, 0), 8);
  TPxBitmap rgb(10, 1, px24RGB);
  // Fill takes red in the low byte, so 0x123456 reads back as r 0x56, g 0x34, b 0x12.
  rgb.Fill(0x123456);
  s.CopyRectTo(&rgb, 0, 0, 0, 0, 10, 1);  // px8g -> px24RGB: nothing
  EXPECT_EQ(rgb.GetPixels_px24RGB(0, 0), PxCreateRGB(0x56, 0x34, 0x12));
  TPxBitmap bw(10, 1, px1g);
  bw.Fill(0);
  bw.SetPixels_px1g(3, 0, true);
  bw.CopyRectTo(&rgb, 0, 0, 0, 0, 10, 1);
  EXPECT_EQ(rgb.GetPixels_px24RGB(3, 0), PxCreateRGB(255, 255, 255));
  EXPECT_EQ(rgb.GetPixels_px24RGB(4, 0), PxCreateRGB(0, 0, 0));
}

TEST(Copy, AlphaMergeAndAssignImage) {
  TPxBitmap a(2, 2, px24RGB), b(2, 2, px24RGB);
  a.MergeAlphaRectTo(&b, 0, 0, 0, 0, 2, 2);
  EXPECT_EQ(b.GetAlpha(1, 1), 255);
  a.SetAlpha(0, 0, 10);
  b.SetAlpha(0, 0, 20);
  b.SetAlpha(1, 0, 5);
  // The larger alpha wins: 20 beats 10 at (0, 0), and at (1, 0) the value a never set counts as
  // 255 and beats 5.
  a.MergeAlphaRectTo(&b, 0, 0, 0, 0, 2, 2);
  EXPECT_EQ(b.GetAlpha(0, 0), 20);
  EXPECT_EQ(b.GetAlpha(1, 0), 255);
  // AssignImage keeps a fitting alpha channel and drops one of another size.
  TPxBitmap big(3, 3, px8g);
  big.Fill(1);
  b.AssignImage(&a);
  EXPECT_TRUE(b.GetHasAlphaChannel());
  b.AssignImage(&big);
  EXPECT_EQ(b.GetPixelFormat(), px8g);
  EXPECT_FALSE(b.GetHasAlphaChannel());
}

TEST(StringRoutines, ScanAndCopy) {
  char buf[16];
  // The limit counts characters without the terminator, so a limit of 5 writes "abcab" and a zero,
  // and the buffer needs 6 bytes.
  PxStrPCopy(buf, "abcabc", 5);
  EXPECT_EQ(PxStrLen(buf), 5u);
  EXPECT_EQ(PxStrScan(buf, 'b') - buf, 1);
  EXPECT_EQ(PxStrRScan(buf, 'b') - buf, 4);
  EXPECT_EQ(PxStrScan(buf, 'z'), nullptr);
}

}  // namespace
}  // namespace pav
