/*
 * Checks the growth and scale reduction of chain codes, the point list traced from a mask, and the
 * bounding boxes of separate objects. The shapes are drawn at known coordinates, so the expected
 * boxes and extents can be read off the drawing loops.
 */
#include "imagecore/proc/outline.h"

#include <gtest/gtest.h>

#include "imagecore/proc/tests/filter_test_helpers.h"

namespace pav {
namespace outline_test {

TEST(ChainCode, BufferDoublesAndPostProcessUndoesTheScale) {
  TPxChainCode c(2);
  for (int i = 0; i < 511; ++i) c.add('0');
  EXPECT_EQ(c.length, 512);
  c.add('1');
  EXPECT_EQ(c.length, 1024);  // the 512th addition doubles it
  EXPECT_EQ(c.alength, 512);
  TPxChainCode s(2);
  for (char ch : std::string("0011")) s.add(ch);
  // At scale 2 each step was recorded twice, so "0011" shrinks to "01"; at scale 1 the code passes
  // through unchanged.
  EXPECT_EQ(s.postProcess().str(), "01");
  TPxChainCode one(1);
  for (char ch : std::string("0123")) one.add(ch);
  EXPECT_EQ(one.postProcess().str(), "0123");
}

TEST(Outlines, ClosedOutlinesEndWithTheSeparator) {
  auto m = test::uniform8(6, 5, 0);
  for (int y = 1; y <= 2; ++y)
    for (int x = 1; x <= 3; ++x) m->SetPixels_px8(x, y, 255);
  const auto pts = PxMaskToOutlines(m.get(), 0, 0, 5, 4, 1);
  ASSERT_FALSE(pts.empty());
  EXPECT_EQ(pts.back(), (TPxPoint{kPxOutlineEnd, kPxOutlineEnd}));
  int minx = 99, maxx = -99;
  for (const auto& p : pts)
    if (p.x != kPxOutlineEnd) {
      // Separator points are skipped because their marker coordinate is not a position and would
      // distort the extremes.
      minx = std::min(minx, p.x);
      maxx = std::max(maxx, p.x);
    }
  // The mask covers x 1..3 and the outline runs one pixel outside it, hence 0 and 4.
  EXPECT_EQ(minx, 0);
  EXPECT_EQ(maxx, 4);
}

TEST(SeparateObjects, BoxesOfSeparateAndNestedObjects) {
  auto b = TPxBitmap::CreateSized(40, 30, px1g);
  b->Fill(0);
  for (int y = 3; y <= 8; ++y)
    for (int x = 2; x <= 10; ++x) b->SetPixels_px1g(x, y, true);
  for (int y = 15; y <= 25; ++y)
    for (int x = 20; x <= 35; ++x) b->SetPixels_px1g(x, y, y == 15 || y == 25 || x == 20 || x == 35);  // a ring
  b->SetPixels_px1g(27, 20, true);  // inside the ring
  const auto rects = PxSeparateObjects(b.get(), false, 1, TRGB{}, TRGB{}, false);
  // Boxes include both corners. The dot at (27, 20) lies within the ring's box and gets none of
  // its own.
  EXPECT_EQ(rects, (std::vector<TPxRect>{{2, 3, 10, 8}, {20, 15, 35, 25}}));
  auto none = TPxBitmap::CreateSized(10, 10, px1g);
  none->Fill(0);
  EXPECT_TRUE(PxSeparateObjects(none.get(), true, 1, TRGB{}, TRGB{}, false).empty());
  auto c = test::uniform(30, 20, TRGB{250, 250, 250});
  for (int y = 5; y <= 9; ++y)
    for (int x = 4; x <= 12; ++x) c->SetPixels_px24RGB(x, y, TRGB{0, 0, 200});
  // The two colours bound the background: 250 lies within 240..255 in each channel, while the
  // block's 0 and 200 fall outside.
  const auto r2 = PxSeparateObjects(c.get(), true, 1, TRGB{240, 240, 240}, TRGB{255, 255, 255}, true);
  EXPECT_EQ(r2, (std::vector<TPxRect>{{4, 5, 12, 9}}));
}

}  // namespace outline_test
}  // namespace pav
