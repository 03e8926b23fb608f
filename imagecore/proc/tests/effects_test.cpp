/*
 * Runs the fill and effect functions on tiny bitmaps and compares single pixels with values worked
 * out by hand, or whole images where an effect should change nothing. The functions work in place,
 * so a copy is taken first where the untouched image is needed for comparison. TRGB lists blue,
 * green, red, so TRGB{0, 0, 255} is red.
 */
#include "imagecore/proc/effects.h"

#include <gtest/gtest.h>

#include "imagecore/proc/tests/filter_test_helpers.h"

namespace pav {
namespace effects_test {

TEST(Fill, PixelFormatTable) {
  struct Case { TRGB colour; bool white; };
  // 1 bit: the colour's grey level decides (threshold 128), not its red alone.
  for (const Case& c : {Case{TRGB{255, 255, 0}, true}, Case{TRGB{0, 0, 1}, false}, Case{TRGB{0, 0, 255}, false},
                        Case{TRGB{255, 255, 255}, true}, Case{TRGB{0, 0, 0}, false}}) {
    auto b = TPxBitmap::CreateSized(9, 3, px1g);
    // Starts from the opposite colour, so a pixel the fill misses fails the check. Cyan weighs 79%
    // of 255, about 201, and comes out white; pure red weighs 21%, about 53, and comes out black.
    b->Fill(c.white ? 0 : 1);
    PxFillBitmap(b.get(), 0, 0, 9, 3, c.colour);
    for (int x = 0; x < 9; ++x) EXPECT_EQ(b->GetPixels_px1g(x, 1), c.white);
  }
  auto g = test::uniform8(4, 4, 0);
  PxFillBitmap(g.get(), 0, 0, 4, 4, TRGB{255, 255, 255});
  EXPECT_EQ(g->GetPixels_px8(3, 3), 255);  // 21 + 71 + 8 = 100
  // Right and bottom are exclusive and may lie outside the bitmap: 99 stops at column 3, and row 2
  // stays 255. Red 100 at 21% gives 21.
  PxFillBitmap(g.get(), 1, 1, 99, 2, TRGB{0, 0, 100});
  EXPECT_EQ(g->GetPixels_px8(1, 1), 21);
  EXPECT_EQ(g->GetPixels_px8(0, 1), 255);
  EXPECT_EQ(g->GetPixels_px8(1, 2), 255);
  auto c = test::uniform(5, 5, TRGB{1, 2, 3});
  c->GetAlphaChannel()->SetPixels_px8(2, 2, 40);
  PxFillBitmap(c.get(), 0, 0, 5, 5, TRGB{7, 8, 9});
  EXPECT_EQ(c->GetPixels_px24RGB(2, 2), (TRGB{7, 8, 9}));
  EXPECT_EQ(c->GetAlpha(2, 2), 40);
  auto w = TPxBitmap::CreateSized(3, 3, px16g);
  PxFillBitmap(w.get(), 0, 0, 3, 3, TRGB{0, 0, 0});
  EXPECT_EQ(w->GetPixels_px16g(1, 1), 0);
}

TEST(Effects, RedEyesDeinterlaceReflectionWave) {
  auto red = test::uniform(2, 1, TRGB{40, 40, 200});
  red->SetPixels_px24RGB(1, 0, TRGB{90, 100, 110});
  PxRemoveRedEyes(red.get());
  EXPECT_LT(red->GetPixels_px24RGB(0, 0).r, 100);
  EXPECT_EQ(red->GetPixels_px24RGB(1, 0), (TRGB{90, 100, 110}));

  auto stripes = test::uniform(4, 6, TRGB{0, 0, 0});
  for (int y = 0; y < 6; y += 2)
    for (int x = 0; x < 4; ++x) stripes->SetPixels_px24RGB(x, y, TRGB{255, 255, 255});
  auto flat = TPxBitmap::CreateCopy(stripes.get());
  EXPECT_TRUE(PxDeinterlace(stripes.get(), pxdIntelliMerge));
  EXPECT_EQ(stripes->GetPixels_px24RGB(0, 4), stripes->GetPixels_px24RGB(0, 5));
  auto u = test::uniform(4, 6, TRGB{9, 9, 9});
  EXPECT_FALSE(PxDeinterlace(u.get(), pxdIntelliMerge));

  auto r = test::uniform(3, 4, TRGB{5, 6, 7});
  // The mirror doubles the height, and row y of the lower half comes from row 7 - y: row 4 shows
  // row 3 and row 7 shows row 0.
  PxReflection(r.get(), 0, 255, 100);
  ASSERT_EQ(r->GetHeight(), 8);
  EXPECT_EQ(r->GetPixels_px24RGB(1, 7), (TRGB{5, 6, 7}));
  EXPECT_EQ(r->GetAlpha(1, 2), 255);
  EXPECT_EQ(r->GetAlpha(1, 7), 0);    // row 0 mirrored: fully faded
  EXPECT_GT(r->GetAlpha(1, 4), 150);  // row 3: 3/4 of 255

  auto p = test::photo(40, 30);
  auto q = TPxBitmap::CreateCopy(p.get());
  PxWave(q.get(), 0, 10, 0, false);
  EXPECT_TRUE(test::same_pixels(p.get(), q.get()));
  // q still equals p after the zero wave, so a difference now comes from this call alone.
  PxWave(q.get(), 3, 10, 0, false);
  EXPECT_FALSE(test::same_pixels(p.get(), q.get()));
  const double id[4] = {0, 0, 0, 1};
  auto s = TPxBitmap::CreateCopy(p.get());
  PxRadialStretch(s.get(), id, id, id);
  EXPECT_TRUE(test::same_pixels(p.get(), s.get()));
  auto bm = TPxBitmap::CreateCopy(p.get());
  PxBumpMapping(bm.get(), 20, 15, 0, 10, 50, TRGB{255, 255, 255});
  EXPECT_TRUE(test::same_pixels(p.get(), bm.get()));  // LampX 0: nothing
}

}  // namespace effects_test
}  // namespace pav
