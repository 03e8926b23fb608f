// Shadows, rounded corners, perspective drawing, projection and field morphing, and the
// processing object's filter members.
#include <gtest/gtest.h>

#include <cstring>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/color.h"
#include "imagecore/proc/alpha_effects.h"
#include "imagecore/proc/blur.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/tests/filter_test_helpers.h"
#include "imagecore/proc/warp_draw.h"

namespace pav {
namespace warp_effects_test {

// A transparent w x h px24RGB canvas with an opaque red square [a, b) x [a, b).
std::unique_ptr<TPxBitmap> square_on_transparent(int w, int h, int a, int b) {
  auto img = test::uniform(w, h, TRGB{255, 255, 255});
  TPxBitmap* al = img->GetAlphaChannel();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The square is half-open, so a == b marks no pixel at all; the ShadowRect test uses that to
      // get a fully transparent canvas.
      const bool in = x >= a && x < b && y >= a && y < b;
      al->GetScanLine(y)[x] = in ? 255 : 0;
      // TRGB is initialised in the order blue, green, red, so {0, 0, 255} is red.
      if (in) img->SetPixels_px24RGB(x, y, TRGB{0, 0, 255});
    }
  // The alpha rows are written directly through GetScanLine, so this call has to follow the last
  // write.
  al->SyncFull();
  return img;
}

TEST(SoftShadow, ShadowFallsOnTheTransparentSideOnlyAndAdaptSizeGrows) {
  auto img = square_on_transparent(60, 60, 20, 40);
  // The square covers 20..39 and its shadow, shifted by 6, covers about 26..45. (43, 43) is
  // therefore in the shadow but off the square, and (10, 10) is clear of both.
  PxSoftShadow(img.get(), 2, 6, 6, false, TRGB{0, 0, 0}, 100);
  EXPECT_EQ(img->GetAlpha(30, 30), 255);                       // opaque: kept
  EXPECT_EQ(img->GetPixels_px24RGB(30, 30).r, 255);
  EXPECT_GT(img->GetAlpha(43, 43), 100);                       // below right: shadow
  EXPECT_EQ(img->GetPixels_px24RGB(43, 43).r, 0);
  EXPECT_EQ(img->GetAlpha(10, 10), 0);                         // above left: nothing
  auto grown = square_on_transparent(60, 60, 20, 40);
  PxSoftShadow(grown.get(), 2, 6, 6, true, TRGB{0, 0, 0}, 50);
  // The width becomes 60 + 12 + 10 = 82. The old content is centred in it with 11 extra pixels on
  // each side, which is why the old point (43, 43) is read at 43 + 11 below.
  EXPECT_EQ(grown->GetWidth(), 60 + 2 * 6 + 10);
  EXPECT_EQ(grown->GetAlpha(grown->GetWidth() / 2, grown->GetHeight() / 2), 255);
  // Intensity 50 divides by k = 2: weaker than the full shadow at the same place.
  EXPECT_LT(grown->GetAlpha(43 + 11, 43 + 11), img->GetAlpha(43, 43));
}

TEST(InnerShadow, DarkensTheEdgeOnTheOffsetSideAndKeepsTheMiddle) {
  auto img = test::uniform(60, 60, TRGB{200, 200, 200});
  // Shifting by (4, 4) exposes a strip about four pixels wide along the top and left edges, where
  // (1, 1) lies. (40, 40) is 20 pixels from the nearest edge, beyond the reach of the blur, so it
  // must be exactly 200.
  PxInnerShadow(img.get(), 2, 4, 4, TRGB{0, 0, 0});
  EXPECT_EQ(img->GetPixels_px24RGB(40, 40).g, 200);
  EXPECT_LT(img->GetPixels_px24RGB(1, 1).g, 120);      // the shadow enters from the top left
  EXPECT_NEAR(img->GetPixels_px24RGB(58, 58).g, 200, 2);  // far from the shifted edge
  auto grey = test::uniform8(10, 10, 100);
  PxInnerShadow(grey.get(), 2, 4, 4, TRGB{0, 0, 0});   // not 24-bit: unchanged
  EXPECT_EQ(grey->GetScanLine(0)[0], 100);
}

TEST(ShadowRect, AlphaAroundTheRectangleOnlyWithBothBlurs) {
  for (double radius : {0.0, 3.0}) {
    // Alpha starts at 0 everywhere and the colour is white, so an alpha above 0 can only come from
    // PxShadowRect.
    auto img = square_on_transparent(50, 50, 0, 0);
    const TPxRect r{15, 15, 30, 30};
    // Shifted by 3, the shadow of 15..30 covers about 18..33. (32, 32) lies in it but outside the
    // rectangle; (20, 20) lies in both and must stay at 0.
    PxShadowRect(img.get(), r, 3, 3, 100, radius);
    EXPECT_EQ(img->GetAlpha(20, 20), 0) << radius;     // inside the rectangle: untouched
    EXPECT_GT(img->GetAlpha(32, 32), 0) << radius;     // the offset shadow
    EXPECT_EQ(img->GetAlpha(5, 5), 0) << radius;
    EXPECT_EQ(img->GetPixels_px24RGB(32, 32).r, 255);  // colours untouched
  }
}

TEST(RoundCorners, CornersTransparentEdgesAndMiddleKept) {
  auto img = test::uniform(40, 30, TRGB{1, 2, 3});
  PxRoundCorners(img.get(), 10, 8);
  for (auto [x, y] : {std::pair{0, 0}, {39, 0}, {0, 29}, {39, 29}, {1, 1}}) EXPECT_EQ(img->GetAlpha(x, y), 0) << x << "," << y;
  // The mid-edge points show that rounding removes nothing between the corners, and (8, 6) that
  // the cut near a corner stops short of the interior, while (1, 1) above is still cut away.
  for (auto [x, y] : {std::pair{20, 0}, {0, 15}, {20, 15}, {39, 15}, {8, 6}}) EXPECT_EQ(img->GetAlpha(x, y), 255) << x << "," << y;
  auto none = test::uniform(10, 10, TRGB{1, 2, 3});
  // A zero first radius ends the call without adding an alpha channel, so the bitmap's format
  // stays as it was.
  PxRoundCorners(none.get(), 0, 5);
  EXPECT_FALSE(none->GetHasAlphaChannel());
}

TEST(PerspectiveDraw, RectangleQuadCopiesAndDegenerateDrawsNothing) {
  auto src = test::photo(32, 24);
  auto dst = test::uniform(32, 24, TRGB{0, 0, 0});
  TPxQuadCoords q;
  // Corners run from top left to top right, bottom right and bottom left, on the outer edges of
  // the image: 32 and 24, not 31 and 23. The quad then has exactly the source's size and the draw
  // becomes a plain copy.
  const double xs[4] = {0, 32, 32, 0}, ys[4] = {0, 0, 24, 24};
  for (int i = 0; i < 4; ++i) q.x[i] = xs[i], q.y[i] = ys[i];
  PxPerspectiveDrawQuad(dst.get(), src.get(), q, -1, -1, false);
  EXPECT_TRUE(test::same_pixels(dst.get(), src.get()));
  // Half strength with alpha kept between 128 and 128.
  auto half = test::uniform(32, 24, TRGB{0, 0, 0});
  PxPerspectiveDrawQuad(half.get(), src.get(), q, 128, 128, false);
  // 128 / 255 is slightly over one half and the integer division by 2 rounds down, hence the
  // tolerance of 1.
  EXPECT_NEAR(half->GetPixels_px24RGB(5, 5).g, src->GetPixels_px24RGB(5, 5).g / 2, 1);
  auto flat = test::uniform(32, 24, TRGB{0, 0, 0});
  TPxQuadCoords line;
  // All four corners lie on y = 3, so the quad has no area to map the source onto.
  for (int i = 0; i < 4; ++i) line.x[i] = i * 5, line.y[i] = 3;
  PxPerspectiveDrawQuad(flat.get(), src.get(), line, -1, -1, false);
  EXPECT_TRUE(test::same_pixels(flat.get(), test::uniform(32, 24, TRGB{0, 0, 0}).get()));
}

TEST(ProjectDraw, FlatProjectionIsTheCentredFitAndTurningNarrowsIt) {
  auto src = test::photo(40, 20);
  auto dst = test::uniform(100, 100, TRGB{0, 0, 0});
  TPxQuadCoords r;
  // The 40 x 20 source fits a 60 x 60 box at scale 1.5, giving 60 x 30. Centred on (50, 50), that
  // spans x 20..80 and y 35..65.
  PxProjectDraw(dst.get(), src.get(), 50, 50, 60, 60, 1000, 0, 0, 0, 0, -1, -1, false, r);
  EXPECT_DOUBLE_EQ(r.x[0], 20);
  EXPECT_DOUBLE_EQ(r.y[0], 35);
  EXPECT_DOUBLE_EQ(r.x[2], 80);
  EXPECT_DOUBLE_EQ(r.y[2], 65);
  // The centre of the target shows the centre of the source, (20, 10); x = 10 in the next check is
  // left of the drawing, which starts at 20.
  EXPECT_EQ(dst->GetPixels_px24RGB(50, 50), src->GetPixels_px24RGB(20, 10));
  EXPECT_EQ(dst->GetPixels_px24RGB(10, 50), (TRGB{0, 0, 0}));
  PxProjectDraw(dst.get(), src.get(), 50, 50, 60, 60, 200, 0, 0, 0, 60, 20, 200, false, r);
  EXPECT_LT(r.x[1] - r.x[0], 40);  // turned away: narrower
  // Corners 0 and 3 form the left side, 1 and 2 the right. Equal heights would mean a flat squeeze
  // without perspective.
  EXPECT_NE(r.y[0] - r.y[3], r.y[1] - r.y[2]);  // and one side nearer than the other
  // The mirror image lies below the bottom edge.
  EXPECT_NE(dst->GetPixels_px24RGB(50, 70), (TRGB{0, 0, 0}));
}

TEST(FieldMorph, SameLinesKeepTheImageAndAShiftMovesItHalfway) {
  auto src = test::photo(40, 30);
  std::vector<std::unique_ptr<TPxBitmap>> frames;
  const std::vector<TPxMorphLine> a = {{5, 5, 35, 5}, {5, 25, 35, 25}};
  // A count of 3 yields two frames and a count of 2 yields one: only the steps between the two
  // ends are produced.
  PxFieldMorph(src.get(), a, a, frames, 3);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(test::same_pixels(frames[0].get(), src.get()));
  // These lines are the first set moved right by 4, so the single halfway frame is moved by 2 and
  // pixel x shows source x - 2. The loop stays within 10..29, away from the borders, where x - 2
  // may have no source.
  const std::vector<TPxMorphLine> b = {{9, 5, 39, 5}, {9, 25, 39, 25}};
  frames.clear();
  PxFieldMorph(src.get(), a, b, frames, 2);
  ASSERT_EQ(frames.size(), 1u);
  for (int x = 10; x < 30; ++x) EXPECT_EQ(frames[0]->GetPixels_px24RGB(x, 15), src->GetPixels_px24RGB(x - 2, 15)) << x;
  // One and eight row workers agree.
  std::vector<std::unique_ptr<TPxBitmap>> one, eight;
  {
    // The inner braces end the one-core setting before the eight-core one begins.
    test::ScopedCores c(1);
    PxFieldMorph(src.get(), a, b, one, 4);
  }
  {
    test::ScopedCores c(8);
    PxFieldMorph(src.get(), a, b, eight, 4);
  }
  for (std::size_t i = 0; i < one.size(); ++i) EXPECT_TRUE(test::same_pixels(one[i].get(), eight[i].get()));
}

TEST(FilterMembers, RunInTheFrameWithTheirCaptions) {
  auto img = test::photo(40, 30);
  TImageProc proc(img.get());
  proc.SetAutoUndo(true);
  auto ref = TPxBitmap::CreateCopy(img.get());
  proc.Blur(2);
  PxGaussianBlur(ref.get(), nullptr, {}, 2);
  EXPECT_TRUE(test::same_pixels(img.get(), ref.get()));
  // Index 0 is the newest undo entry: each operation below finds its own caption there.
  EXPECT_EQ(proc.GetUndoCaptions(0), "Blur 2.000000");
  // The empty preset changes no pixel but still records an undo entry, unlike RemoveIsolatedPixels
  // with a count of 0 further down.
  proc.ApplyFilterPreset(pxfpNone);
  EXPECT_TRUE(test::same_pixels(img.get(), ref.get()));
  EXPECT_EQ(proc.GetUndoCaptions(0), "ApplyFilter");
  EXPECT_THROW(proc.ApplyFilterPreset(99), std::out_of_range);
  proc.Fill(TRGB{10, 20, 30});
  EXPECT_EQ(img->GetPixels_px24RGB(3, 3), (TRGB{10, 20, 30}));
  // The caption lists red, green, blue, the reverse of the order in which TRGB is initialised, so
  // {10, 20, 30} reads (30, 20, 10).
  EXPECT_EQ(proc.GetUndoCaptions(0), "Fill (30, 20, 10)");
  proc.RoundImage(5, 5);
  EXPECT_EQ(img->GetAlpha(0, 0), 0);
  // RemoveIsolatedPixels with a count of 0 does nothing at all, not even an undo entry.
  const int undo = proc.UndoCount();
  proc.RemoveIsolatedPixels(1, 0);
  EXPECT_EQ(proc.UndoCount(), undo);
  // Skew of a blank page is 0; object boxes of a white square on black.
  auto page = test::uniform(80, 60, TRGB{0, 0, 0});
  for (int y = 20; y < 40; ++y)
    for (int x = 30; x < 50; ++x) page->SetPixels_px24RGB(x, y, TRGB{255, 255, 255});
  TImageProc p2(page.get());
  const auto boxes = p2.SeparateObjects(1, true);
  ASSERT_EQ(boxes.size(), 1u);
  // The square fills columns 30..49, so Right is the last column inside it, not one past it; one
  // pixel of play is allowed.
  EXPECT_NEAR(boxes[0].Left, 30, 1);
  EXPECT_NEAR(boxes[0].Right, 49, 1);
  std::vector<int> v, h;
  p2.CalcDensityHistogram(v, h, 1000, 1000);
  // v has one entry per row, 60 in all. Rows 20..39 each hold 20 white pixels, the highest count,
  // which is scaled to 1000; row 5 is entirely black and gives 0.
  EXPECT_EQ(v.size(), 60u);
  EXPECT_EQ(v[30], 1000);
  EXPECT_EQ(v[5], 0);
  auto blank = test::uniform(80, 60, TRGB{255, 255, 255});
  TImageProc p3(blank.get());
  EXPECT_EQ(p3.SkewDetection(500, 50, 0.1, true), 0);
}

}  // namespace warp_effects_test
}  // namespace pav
