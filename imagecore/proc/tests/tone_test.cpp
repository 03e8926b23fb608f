/*
 * Exercises tone and colour adjustments on tiny bitmaps with hand-computed results, then region
 * selection, masks and polygon copies. The adjustments write into the bitmap passed in, so a copy
 * made beforehand serves as the reference. The selection test carries its masks forward: the one
 * filled by PxSelectColorMask later limits PxClearSel, and the empty one shows that clearing
 * without a selection changes nothing. The closing test demands identical pixels from one and
 * eight workers.
 */
#include "imagecore/proc/tone.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/selection_edit.h"
#include "imagecore/proc/tests/proc_fixture.h"

namespace pav {
namespace tone_test {

using testing::MakeRGB;
using testing::Px;

TEST(Tone, WhiteBalanceGainsAndTemperatureAnchors) {
  auto img = MakeRGB(2, 1, {100, 50, 20, 200, 10, 0});
  auto orig = TPxBitmap::CreateCopy(img.get());
  PxWhiteBalanceCoef(*img, 1, 1, 1);
  EXPECT_TRUE(testing::SamePixels(*img, *orig));
  // A red gain of 2 turns 100 into 200, while 200 would reach 400 and is held at 255.
  PxWhiteBalanceCoef(*img, 2, 1, 1);
  EXPECT_EQ(Px(*img, 0, 0), PxCreateRGB(200, 50, 20));
  EXPECT_EQ(Px(*img, 1, 0), PxCreateRGB(255, 10, 0));
  auto flat = MakeRGB(2, 1, {90, 90, 90, 30, 30, 30});
  auto flat0 = TPxBitmap::CreateCopy(flat.get());
  // All three channels average (90 + 30) / 2 = 60, so a grey-world balance has nothing to correct
  // and each gain is 1.
  PxWhiteBalanceGrayWorld(*flat);
  EXPECT_TRUE(testing::SamePixels(*flat, *flat0));
  PxWhiteBalanceWhiteAt(*flat, 5, 5);  // outside: nothing
  EXPECT_TRUE(testing::SamePixels(*flat, *flat0));

  auto red = MakeRGB(3, 1, {0, 0, 0, 1, 0, 0, 85, 0, 0});
  // Red spans 0..85, so the gain is 255 / 85 = 3: level 1 becomes 3 and level 85 becomes 255.
  PxAdjustGainOffset(*red);
  EXPECT_EQ(Px(*red, 1, 0).r, 3);
  EXPECT_EQ(Px(*red, 2, 0).r, 255);

  // Temperatures beyond 1000..40000 take the colour of the nearer end: 500 matches 1000 and 99999
  // matches 40000. Between 6500 and 6600 the full channel changes from red to blue.
  struct Anchor {
    int k;
    TRGB c;
  } anchors[] = {{1000, PxCreateRGB(255, 56, 0)},    {500, PxCreateRGB(255, 56, 0)},
                 {2000, PxCreateRGB(255, 137, 18)},  {6500, PxCreateRGB(255, 249, 253)},
                 {6600, PxCreateRGB(254, 249, 255)}, {10000, PxCreateRGB(204, 219, 255)},
                 {40000, PxCreateRGB(155, 188, 255)}, {99999, PxCreateRGB(155, 188, 255)}};
  for (const auto& a : anchors) EXPECT_EQ(PxBlackbodyColor(a.k), a.c) << a.k;
  auto t = MakeRGB(1, 1, {255, 255, 255});
  // White takes on exactly the 6500 colour from the table above, which ties the adjustment to
  // PxBlackbodyColor.
  PxAdjustTemperature(*t, 6500);
  EXPECT_EQ(Px(*t, 0, 0), PxCreateRGB(255, 249, 253));
}

TEST(Tone, ToneCases) {
  auto s = MakeRGB(1, 1, {200, 100, 50});
  auto s0 = TPxBitmap::CreateCopy(s.get());
  PxAdjustSaturation(*s, 0);
  EXPECT_TRUE(testing::SamePixels(*s, *s0));
  PxAdjustSaturation(*s, -100);  // 0.3 x 200 + 0.59 x 100 + 0.11 x 50 = 124.5 -> 124
  EXPECT_EQ(Px(*s, 0, 0), PxCreateRGB(124, 124, 124));

  std::vector<int> ramp;
  for (int i = 0; i < 256; ++i) ramp.insert(ramp.end(), {i, i, i});
  auto c3 = MakeRGB(256, 1, ramp);
  // 120 is 20 above 100 and moves to 100 + 40 = 140; 60 is 40 below and moves to 100 - 80 = 20.
  PxContrast3(*c3, 50, 0, true, true, true);  // doubles the distance from 100
  EXPECT_EQ(Px(*c3, 100, 0).r, 100);
  EXPECT_EQ(Px(*c3, 120, 0).r, 140);
  EXPECT_EQ(Px(*c3, 60, 0).r, 20);
  auto in = MakeRGB(256, 1, ramp);
  // The full 40 is added at 100, the middle of 0..200; the gain is smaller at the end, 200, and
  // 230 lies outside and keeps its level.
  PxIntensity(*in, 0, 200, 40, false, true, true, true);
  EXPECT_EQ(Px(*in, 100, 0).r, 140);
  EXPECT_LT(Px(*in, 200, 0).r - 200, 40);
  EXPECT_EQ(Px(*in, 230, 0).r, 230);
  auto rnd = MakeRGB(3, 2, std::vector<int>(18, 9));
  // With a spread of 0 each pixel gets the mean itself: 0.5 x 255 = 127.5, stored as 128, whatever
  // the bitmap held before.
  PxRandom(*rnd, 0.5, 0, 1);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(Px(*rnd, x, 1), PxCreateRGB(128, 128, 128));
  auto r1 = testing::Noise(20, 20, 1), r2 = testing::Noise(20, 20, 1);
  PxRandom(*r1, 0.4, 0.2, 77);
  // Generator state carried over from the call on r1 would make this second result differ.
  PxRandom(*r2, 0.4, 0.2, 77);
  EXPECT_TRUE(testing::SamePixels(*r1, *r2));  // the generator belongs to the call

  auto sh = MakeRGB(8, 1, {10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0, 50, 0, 0, 60, 0, 0, 70, 0, 0, 80, 0, 0});
  // Red moves five pixels to the right: x = 6 reads x = 1 (20) and x = 7 reads x = 2 (30).
  // Positions whose source would lie left of the image repeat the first pixel, 10.
  PxShiftChannel(*sh, 5, 0, 2, -1);
  const int want[8] = {10, 10, 10, 10, 10, 10, 20, 30};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(Px(*sh, x, 0).r, want[x]) << x;
}

TEST(SelectionEdit, MagicWandOnAFixture) {
  // 6 x 4: a red L connected 4-wise, a red pixel touching it only diagonally, a near-red pixel.
  const char* rows[4] = {"RR..r.", "R...R.", "R..R..", "......"};
  std::vector<int> px;
  for (const char* r : rows)
    for (int x = 0; x < 6; ++x) {
      if (r[x] == 'R') px.insert(px.end(), {250, 0, 0});
      else if (r[x] == 'r') px.insert(px.end(), {240, 5, 0});
      else px.insert(px.end(), {0, 0, 200});
    }
  auto img = MakeRGB(6, 4, px);
  // The grid is row-major with one cell per image pixel, hence the index y * 6 + x. A tolerance of
  // 0 accepts only the seed's exact colour.
  auto grid = PxMagicWandRegion(*img, 0, 0, 0, false);
  const char* want0[4] = {"11....", "1.....", "1.....", "......"};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(grid[y * 6 + x], want0[y][x] == '1') << x << "," << y;
  auto all = PxSelectColorRegion(*img, 0, 0, 10);  // connected or not, within 10
  // Seven is the four pixels of the L, the separate reds at (4, 1) and (3, 2), and the near-red
  // one, whose largest channel difference is 250 - 240 = 10, so the tolerance is inclusive.
  EXPECT_EQ(std::count(all.begin(), all.end(), 1), 7);
  // The true flag grows the region by one pixel, diagonals included: (1, 3) touches the L only at
  // the corner of (0, 2), while (2, 3) is two columns away and stays out.
  auto grown = PxMagicWandRegion(*img, 0, 0, 0, true);
  EXPECT_EQ(grown[0 * 6 + 2], 1);
  EXPECT_EQ(grown[3 * 6 + 1], 1);
  EXPECT_EQ(grown[3 * 6 + 2], 0);
  // x = 6 is one past the last column; a seed outside the image gives an empty grid, not one
  // filled with zeros.
  EXPECT_TRUE(PxMagicWandRegion(*img, 6, 0, 0, false).empty());

  auto poly = PxMagicWandPolygon(*img, 0, 0, 0, false);
  ASSERT_GE(poly.size(), 4u);
  EXPECT_EQ(poly.front(), (TPxPoint{0, 0}));
  for (const auto& p : poly) EXPECT_TRUE(p.x <= 1 && p.y <= 2) << p.x << "," << p.y;

  // Mask forms: the same regions marked with the given alpha, then cleared to a colour.
  TPxMask mask;
  PxMagicWandMask(*img, 0, 0, 180, mask, 0, false);
  ASSERT_EQ(mask.Width(), 6);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(mask.GetPixel(x, y), want0[y][x] == '1' ? 180 : 0) << x << "," << y;
  // X2 and Y2 are the last marked column and row, inclusive: the L covers columns 0..1 and rows
  // 0..2.
  EXPECT_EQ(mask.X2(), 1);
  EXPECT_EQ(mask.Y2(), 2);
  TPxMask colours;
  PxSelectColorMask(*img, 0, 0, 255, colours, 10);
  int marked = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) marked += colours.GetPixel(x, y) == 255;
  EXPECT_EQ(marked, 7);
  TPxMask none;
  PxMagicWandMask(*img, -1, 0, 255, none, 0, false);
  EXPECT_TRUE(none.IsEmpty());

  auto cleared = TPxBitmap::CreateCopy(img.get());
  // The green constant reads the same whichever end of the value holds red, so this check does not
  // depend on the byte order of TColor.
  PxClearSel(*cleared, colours, static_cast<TColor>(0x00FF00));
  EXPECT_EQ(Px(*cleared, 4, 1), PxCreateRGB(0, 255, 0));
  EXPECT_EQ(Px(*cleared, 4, 0), PxCreateRGB(0, 255, 0));  // the near-red pixel, within 10
  EXPECT_EQ(Px(*cleared, 1, 1), PxCreateRGB(0, 0, 200));  // inside the box, outside the mask
  auto keep = TPxBitmap::CreateCopy(img.get());
  PxClearSel(*keep, none, 0);
  EXPECT_TRUE(testing::SamePixels(*keep, *img));
  TImageProc proc(keep.get());
  int finished = 0;
  proc.OnFinishWork = [&](void*) { ++finished; };
  proc.ClearSel();  // no view, no mask: nothing changes, the work still finishes
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(testing::SamePixels(*keep, *img));

  // Only the region connected to the seed is recoloured: (4, 1) has the same red but is not joined
  // to the L, so it keeps its colour.
  PxCastColor(*img, 0, 0, PxCreateRGB(1, 2, 3), 0);
  EXPECT_EQ(Px(*img, 1, 0), PxCreateRGB(1, 2, 3));
  EXPECT_EQ(Px(*img, 4, 1), PxCreateRGB(250, 0, 0));
  EXPECT_FALSE(PxClipboardAvailable());
}

TEST(SelectionEdit, PolygonCopies) {
  auto src = testing::Noise(10, 10, 2);
  TPxBitmap dst;
  const std::vector<TPxPoint> tri = {{2, 2}, {8, 2}, {2, 8}};
  // The last two arguments shift the copy: source (2, 2), a corner of the triangle, lands at (1,
  // 1). Target (6, 6) corresponds to source (7, 7), beyond the slanted side x + y = 10.
  PxCopyFromPolygon(*src, dst, tri, 1, 1);
  ASSERT_EQ(dst.GetWidth(), 7);
  ASSERT_EQ(dst.GetHeight(), 7);
  EXPECT_EQ(Px(dst, 1, 1), Px(*src, 2, 2));   // inside the triangle
  EXPECT_EQ(Px(dst, 6, 6), PxCreateRGB(0, 0, 0));  // outside stays empty
  TPxBitmap none;
  PxCopyFromPolygon(*src, none, {{1, 1}, {5, 5}}, 0, 0);  // fewer than 3 points
  EXPECT_TRUE(none.IsEmpty());
}

TEST(Tone, SameOutputWithOneAndEightWorkers) {
  auto src = testing::Noise(71, 64, 5);
  const std::vector<std::function<void(TPxBitmap&)>> ops = {
      [](TPxBitmap& b) { PxWhiteBalanceGrayWorld(b); },
      [](TPxBitmap& b) { PxAdjustBrightnessContrastSaturation(b, 20, 30, -40); },
      [](TPxBitmap& b) { PxContrast2(b, 0.7); },
      [](TPxBitmap& b) { PxAdjustLumSatHistogram(b, 0.5, 0.8); },
      [](TPxBitmap& b) { PxAdjustTint(b, 75); },
      [](TPxBitmap& b) { PxAdjustSaturation(b, 40); },
      [](TPxBitmap& b) { PxColorize(b, 30, 60, 1.2); },
      [](TPxBitmap& b) { PxShiftChannel(b, -3, 4, 1, -1); },
      [](TPxBitmap& b) { PxAdjustGainOffset(b); },
  };
  // The match must be exact. PxWhiteBalanceGrayWorld, for one, derives its gains from averages
  // over the whole image, so a total that varied with the way work is split would show here.
  for (std::size_t i = 0; i < ops.size(); ++i) {
    auto one = testing::WithWorkers(1, *src, ops[i]);
    auto eight = testing::WithWorkers(8, *src, ops[i]);
    EXPECT_TRUE(testing::SamePixels(*one, *eight)) << i;
  }
}

}  // namespace tone_test
}  // namespace pav
