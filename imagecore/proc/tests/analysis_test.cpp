/*
 * Checks the measuring and marking calls of TImageProc, mainly on images so small that the
 * expected counts, colours and ratios can be worked out by hand. Pair supplies two-pixel images in
 * which the share of each pixel is plain to see. Several tests go on with the image, array or
 * processor that earlier steps changed, so the order of the steps within a test matters.
 */
#include "imagecore/proc/analysis.h"

#include <gtest/gtest.h>

#include <cstring>

#include "imagecore/container/color.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/tests/proc_test_util.h"

namespace pav {
namespace analysis_test {

class AnalysisTest : public proctest::ProcTest {};

std::unique_ptr<TPxBitmap> Pair(TRGB a, TRGB b) {
  auto img = TPxBitmap::CreateSized(2, 1, px24RGB);
  img->SetPixels_px24RGB(0, 0, a);
  img->SetPixels_px24RGB(1, 0, b);
  return img;
}

TEST_F(AnalysisTest, HistogramCountsEveryChannelAndIsAlwaysCleared) {
  auto img = Pair(PxCreateRGB(255, 0, 0), PxCreateRGB(0, 0, 255));
  TPxHistogramEntry h[256];
  // The array starts with garbage, so a zero count shows that GetHistogram clears it and does not
  // rely on the caller.
  std::memset(h, 0xEE, sizeof h);
  TImageProc(img.get()).GetHistogram(h);
  EXPECT_EQ(h[255].r, 1u);
  EXPECT_EQ(h[0].r, 1u);
  EXPECT_EQ(h[255].b, 1u);
  EXPECT_EQ(h[0].b, 1u);
  // Green is 0 in both pixels, so bin 0 counts 2, while red and blue each have one pixel at 0 and
  // one at 255.
  EXPECT_EQ(h[0].g, 2u);
  // Bins 53 and 20 are the grey levels of pure red and pure blue, so these two checks depend on
  // the grey weights in force.
  EXPECT_EQ(h[53].gray, 1u);
  EXPECT_EQ(h[20].gray, 1u);
  EXPECT_EQ(h[100].r, 0u);
  // A format that cannot be worked on still leaves a cleared record.
  auto g = TPxBitmap::CreateSized(2, 2, px16g);
  TImageProc proc(g.get());
  proc.SetAutoConvertFormat(false);
  std::memset(h, 0xEE, sizeof h);
  proc.GetHistogram(h);
  for (const auto& e : h) ASSERT_EQ(e.r + e.g + e.b + e.gray, 0u);
}

TEST_F(AnalysisTest, AverageColour) {
  auto img = Pair(PxCreateRGB(10, 20, 30), PxCreateRGB(11, 21, 31));
  // The exact means are 10.5, 20.5 and 30.5, so this expectation rules out rounding halves up.
  EXPECT_EQ(TImageProc(img.get()).CalcAverageRGB(), PxCreateRGB(10, 20, 30));
  TImageProc none;
  EXPECT_EQ(none.CalcAverageRGB(), PxCreateRGB(0, 0, 0));
}

TEST_F(AnalysisTest, CompareWithJudgesAllChannels) {
  auto img = proctest::MakePhoto(20, 10);
  EXPECT_DOUBLE_EQ(TImageProc(img.get()).CompareWith(img.get(), nullptr), 1.0);
  auto black = TPxBitmap::CreateSized(4, 4, px24RGB), white = TPxBitmap::CreateSized(4, 4, px24RGB);
  black->Fill(0);
  white->Fill(0xFFFFFF);
  EXPECT_DOUBLE_EQ(TImageProc(black.get()).CompareWith(white.get(), nullptr), 0.0);
  // Same grey level, different colour: a change.
  auto a = Pair(PxCreateRGB(100, 100, 100), PxCreateRGB(0, 0, 0));
  auto b = Pair(PxCreateRGB(100, 100, 100), PxCreateRGB(0, 0, 0));
  const TPxGrayWeights gw = TPxGrayWeights::Current();
  const TRGB c1 = PxCreateRGB(100, 0, 0), c2 = PxCreateRGB(0, 29, 9);
  // The two colours are chosen to share a grey level under the current weights. If the weights
  // change, the test stops here, since the comparison below would no longer show that colour
  // counts as well as grey.
  ASSERT_EQ(gw.Gray(c1), gw.Gray(c2));
  a->SetPixels_px24RGB(1, 0, c1);
  b->SetPixels_px24RGB(1, 0, c2);
  EXPECT_LT(TImageProc(a.get()).CompareWith(b.get(), nullptr), 1.0);
  // The difference image covers the common area.
  auto big = TPxBitmap::CreateSized(5, 3, px24RGB);
  big->Fill(0);
  TPxBitmap diff;
  // Starting at 1 x 1 shows that CompareWith resizes the difference image: 5 x 3 against 2 x 1
  // leaves 2 x 1 in common. Its first pixel compares black with grey 100, hence the 100 below.
  diff.Allocate(1, 1, px8g);
  TImageProc(big.get()).CompareWith(a.get(), &diff);
  EXPECT_EQ(diff.GetWidth(), 2);
  EXPECT_EQ(diff.GetHeight(), 1);
  EXPECT_EQ(diff.GetPixels_px8(0, 0), 100);
}

TEST_F(AnalysisTest, EqualityMeasures) {
  auto a = proctest::MakePhoto(8, 8);
  auto b = TPxBitmap::CreateCopy(a.get());
  double v[10];
  TImageProc proc(a.get());
  EXPECT_TRUE(proc.ComputeImageEquality(b.get(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]));
  EXPECT_EQ(v[3], 0);  // mse max
  TRGB p = b->GetPixels_px24RGB(0, 0);
  // Flipping one bit moves red by exactly 16, whichever way the bit stood. Green and blue stay
  // equal, so the largest peak error is 16 and the smallest 0.
  p.r = static_cast<std::uint8_t>(p.r ^ 0x10);
  b->SetPixels_px24RGB(0, 0, p);
  EXPECT_FALSE(proc.ComputeImageEquality(b.get(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]));
  EXPECT_EQ(v[7], 16);  // pae max
  EXPECT_EQ(v[6], 0);   // pae min
  auto c = TPxBitmap::CreateSized(3, 3, px24RGB);
  EXPECT_FALSE(proc.ComputeImageEquality(c.get(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]));
  EXPECT_DOUBLE_EQ(proc.CompareHistogramWith(a.get(), pxcmpHamming, false), 1.0);
  // An image compared with itself gives 1.0 here too, so the RMSE form also reports likeness, not
  // an error that would be 0.
  EXPECT_DOUBLE_EQ(proc.CompareHistogramWith(a.get(), pxcmpRMSE, true), 1.0);
  EXPECT_GT(proc.CalcStdDev(), 0);
  EXPECT_TRUE(PxBitmapsEqual(a.get(), a.get()));
  EXPECT_FALSE(PxBitmapsEqual(a.get(), b.get()));
}

TEST_F(AnalysisTest, DominantColour) {
  auto img = TPxBitmap::CreateSized(4, 2, px24RGB);
  img->Fill(0x0000FF);  // red
  img->SetPixels_px24RGB(0, 0, PxCreateRGB(1, 2, 3));
  TRGB c;
  // One of the 8 pixels was recoloured, so red holds 7 of 8, or 87.5 percent.
  EXPECT_DOUBLE_EQ(TImageProc(img.get()).GetDominantColor(c), 7 * 100.0 / 8);
  EXPECT_EQ(c, PxCreateRGB(255, 0, 0));
  auto bw = TPxBitmap::CreateSized(4, 1, px1g);
  bw->Fill(0);
  bw->SetPixels_px1g(0, 0, true);
  bw->SetPixels_px1g(1, 0, true);
  EXPECT_DOUBLE_EQ(TImageProc(bw.get()).GetDominantColor(c), 50.0);  // a tie gives white
  EXPECT_EQ(c, PxCreateRGB(255, 255, 255));
  auto g = TPxBitmap::CreateSized(2, 2, px8g);
  // An 8-bit grey image gives -1, which cannot be mistaken for a percentage.
  EXPECT_EQ(TImageProc(g.get()).GetDominantColor(c), -1);
}

TEST_F(AnalysisTest, MarkingOperations) {
  auto img = TPxBitmap::CreateSized(5, 5, px24RGB);
  img->Fill(0);
  TImageProc proc(img.get());
  proc.PaintMark(1, PxCreateRGB(9, 9, 9));
  EXPECT_EQ(img->GetPixels_px24RGB(2, 4), PxCreateRGB(9, 9, 9));
  EXPECT_EQ(img->GetPixels_px24RGB(1, 0), PxCreateRGB(0, 0, 0));
  proc.PaintMark(0, PxCreateRGB(7, 7, 7));
  EXPECT_EQ(img->GetPixels_px24RGB(1, 3), PxCreateRGB(7, 7, 7));
  // The range 0..7 takes in both the black ground and the marks just painted with 7; the earlier
  // marks of 9 lie outside it.
  proc.SetTransparentColors(PxCreateRGB(0, 0, 0), PxCreateRGB(7, 7, 7), 0);
  EXPECT_EQ(img->GetAlpha(3, 3), 0);
  EXPECT_FALSE(img->GetAlphaChannel()->GetFull());
  img->Fill(0xFFFFFF);
  proc.PaintPenMarker(2, 2, 2, 0x0000FF, clWhite, 0);
  EXPECT_EQ(img->GetPixels_px24RGB(2, 2), PxCreateRGB(255, 0, 0));
  EXPECT_EQ(img->GetPixels_px24RGB(3, 2), PxCreateRGB(255, 0, 0));
  // The corner is about 2.8 pixels from the centre (2, 2), beyond the reach of 2, and must keep
  // the white ground.
  EXPECT_EQ(img->GetPixels_px24RGB(0, 0), PxCreateRGB(255, 255, 255));
  proc.PaintPenMarker(9, 9, 2, 0, clWhite, 0);  // outside: nothing
}

}  // namespace analysis_test
}  // namespace pav
