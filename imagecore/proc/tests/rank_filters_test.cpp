/*
 * Checks the rank and neighbourhood filters on small images whose results can be worked out by
 * hand, and compares grey morphology with ImageMagick. One-bit cases are drawn as text: bits()
 * builds an image from rows of characters, a filter changes it in place, and text() turns it back
 * so that whole pictures compare as strings. Colour cases start from a uniform or photo-like
 * picture, and one test repeats the same filters with one and eight cores and demands equal
 * pixels.
 */
#include "imagecore/proc/rank_filters.h"

#include <gtest/gtest.h>

#include <cstring>

#include "imagecore/proc/tests/filter_test_helpers.h"

namespace pav {
namespace rank_filters_test {

// A px1g image from rows of '#' (white) and '.' (black).
std::unique_ptr<TPxBitmap> bits(const std::vector<std::string>& rows) {
  // The first row sets the width, so there must be at least one row and none may be shorter than
  // it.
  auto b = TPxBitmap::CreateSized(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), px1g);
  for (int y = 0; y < b->GetHeight(); ++y)
    for (int x = 0; x < b->GetWidth(); ++x) b->SetPixels_px1g(x, y, rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#');
  return b;
}
std::vector<std::string> text(TPxBitmap* b) {
  std::vector<std::string> r;
  for (int y = 0; y < b->GetHeight(); ++y) {
    std::string s;
    for (int x = 0; x < b->GetWidth(); ++x) s += b->GetPixels_px1g(x, y) ? '#' : '.';
    r.push_back(s);
  }
  return r;
}

TEST(RemoveIsolatedPixels, CasesTable) {
  // noise is the colour to remove, 1 for white and 0 for black. count is the largest number of
  // such pixels in the 3x3 neighbourhood, the pixel itself included, at which it still goes: a
  // pair counts 2, so it survives count 1 and vanishes at count 2, while a corner of the 3x3 block
  // counts 4 and stays.
  struct Case { int noise, count; std::vector<std::string> in, out; };
  const Case cases[] = {
      {1, 1, {".....", "..#..", "....."}, {".....", ".....", "....."}},
      {1, 1, {"......", "..##..", "......"}, {"......", "..##..", "......"}},  // each counts 2
      {1, 2, {"......", "..##..", "......"}, {"......", "......", "......"}},
      {1, 2, {".....", ".###.", ".###.", ".###.", "....."}, {".....", ".###.", ".###.", ".###.", "....."}},
      {0, 1, {"#####", "##.##", "#####"}, {"#####", "#####", "#####"}},        // black speck on white
      {1, 1, {"#...", "....", "...."}, {"....", "....", "...."}},             // corner: only existing neighbours
      {1, 3, {".......", ".#####.", "......."}, {".......", ".......", "......."}},  // 1-px lines go
      {1, 0, {".....", "..#..", "....."}, {".....", "..#..", "....."}},       // 0: nothing
  };
  for (const auto& c : cases) {
    auto b = bits(c.in);
    PxRemoveIsolatedPixels(b.get(), 0, 0, b->GetWidth(), b->GetHeight(), c.noise, c.count);
    EXPECT_EQ(text(b.get()), c.out) << c.in[1] << " noise " << c.noise << " count " << c.count;
  }
}

TEST(Morphology, IsolatedPixelCasesAndBinaryForm) {
  auto dot = test::uniform(7, 7, TRGB{50, 60, 70});
  dot->SetPixels_px24RGB(3, 3, TRGB{250, 250, 250});
  auto open = TPxBitmap::CreateCopy(dot.get());
  // Opening takes the minimum and then the maximum. Each 3x3 window that holds the bright pixel
  // also holds background, so the minimum wipes it out and the maximum finds nothing left to
  // spread.
  PxMorphology(open.get(), 1, pxmOpening, {}, nullptr, 0, 0, 7, 7);
  EXPECT_TRUE(test::same_pixels(open.get(), test::uniform(7, 7, TRGB{50, 60, 70}).get()));
  auto dark = test::uniform(7, 7, TRGB{200, 200, 200});
  dark->SetPixels_px24RGB(3, 3, TRGB{0, 0, 9});
  PxMorphology(dark.get(), 1, pxmClosing, {}, nullptr, 0, 0, 7, 7);
  EXPECT_TRUE(test::same_pixels(dark.get(), test::uniform(7, 7, TRGB{200, 200, 200}).get()));
  auto u = test::uniform(5, 5, TRGB{9, 9, 9});
  PxMorphology(u.get(), 1, pxmMaximum, {}, nullptr, 0, 0, 5, 5);
  EXPECT_TRUE(test::same_pixels(u.get(), test::uniform(5, 5, TRGB{9, 9, 9}).get()));
  // Maximum takes the whole colour of the brightest neighbour (no channel mixing).
  auto m = test::uniform(3, 1, TRGB{0, 0, 0});
  m->SetPixels_px24RGB(0, 0, TRGB{255, 0, 0});  // blue: grey 20
  m->SetPixels_px24RGB(2, 0, TRGB{0, 80, 0});   // green: grey 56
  PxMorphology(m.get(), 1, pxmMaximum, {}, nullptr, 0, 0, 3, 1);
  // Taking the maximum per channel would give {255, 80, 0}, a colour that neither neighbour has.
  EXPECT_EQ(m->GetPixels_px24RGB(1, 0), (TRGB{0, 80, 0}));
  auto b = bits({".....", ".....", "..#..", ".....", "....."});
  PxMorphology(b.get(), 1, pxmMaximum, {}, nullptr, 0, 0, 5, 5);
  EXPECT_EQ(text(b.get()), (std::vector<std::string>{".....", ".###.", ".###.", ".###.", "....."}));
  // This works on the dilated picture from the step above, so the minimum shrinks the 3x3 block
  // back to its centre.
  PxMorphology(b.get(), 1, pxmMinimum, {}, nullptr, 0, 0, 5, 5);
  EXPECT_EQ(text(b.get()), (std::vector<std::string>{".....", ".....", "..#..", ".....", "....."}));
}

// Grey dilation and erosion of a grey-looking image agree with ImageMagick's square kernels
// (equal channels: the extreme grey is the extreme of each channel).
TEST(Morphology, MatchesImageMagickOnGreyContent) {
  auto src = test::photo(80, 60);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      const std::uint8_t v = src->GetPixels_px24RGB(x, y).g;
      src->SetPixels_px24RGB(x, y, TRGB{v, v, v});
    }
  struct Case { TPxMorphologyOp op; const char* im; };
  for (const Case& c : {Case{pxmMaximum, "Dilate"}, Case{pxmMinimum, "Erode"}, Case{pxmOpening, "Open"}, Case{pxmClosing, "Close"}}) {
    auto ours = TPxBitmap::CreateCopy(src.get());
    PxMorphology(ours.get(), 2, c.op, {}, nullptr, 0, 0, 80, 60);
    // Square:2 reaches two pixels each way, like the radius of 2 above. Repeating the edge pixels
    // adds no new extremes, because each repeated pixel is already inside the window, so the
    // borders can be compared too.
    auto im = test::convert(src.get(), {"-virtual-pixel", "edge", "-morphology", c.im, "Square:2"});
    ASSERT_TRUE(im);
    EXPECT_EQ(test::max_diff(ours.get(), im.get()), 0) << c.im;
  }
}

TEST(RankFilters, SameResultWithOneAndEightBands) {
  auto src = test::photo(70, 50);
  auto run = [&](int cores, int op) {
    test::ScopedCores c(cores);
    auto b = TPxBitmap::CreateCopy(src.get());
    if (op == 0) PxMorphology(b.get(), 2, pxmOpening, {}, nullptr, 0, 0, 70, 50);
    if (op == 1) PxMedianFilter(b.get(), 3, 3, 50, 50, 50, 0, mfMedianFilter);
    if (op == 2) PxWallisFilter(b.get(), 21, 21, 128, 40, 80, 30, 40, false);
    return b;
  };
  for (int op = 0; op < 3; ++op) EXPECT_TRUE(test::same_pixels(run(1, op).get(), run(8, op).get())) << op;
}

TEST(RankFilters, MedianRemovesASpeckAndKFillFillsAHole) {
  auto b = test::uniform(9, 9, TRGB{100, 100, 100});
  b->SetPixels_px24RGB(4, 4, TRGB{255, 255, 255});
  PxMedianFilter(b.get(), 3, 3, 50, 50, 50, 0, mfMedianFilter);
  // The 3x3 window holds eight values of 100 and one of 255, so the middle one in order is 100.
  EXPECT_EQ(b->GetPixels_px24RGB(4, 4), (TRGB{100, 100, 100}));
  auto k = bits({".....", ".###.", ".#.#.", ".###.", "....."});
  PxRemoveNoise(k.get(), 4, false);
  EXPECT_TRUE(k->GetPixels_px1g(2, 2));  // the hole inside a white ring is filled
  auto speck = bits({"#####", "#####", "##.##", "#####", "#####"});
  PxRemoveNoise(speck.get(), 0, false);
  EXPECT_FALSE(speck->GetPixels_px1g(2, 2));  // 0 passes: unchanged
}

TEST(DensityHistogram, RowAndColumnSumsScaledToTheirNorms) {
  auto b = bits({"##..", "#...", "...."});
  std::vector<int> v, h;
  // v gets one entry per row and h one per column, scaled so that the largest sum reaches its
  // norm: row sums 2, 1, 0 become 100, 50, 0 and column sums 2, 1, 0, 0 become 10, 5, 0, 0.
  PxDensityHistogram(b.get(), 0, 0, 4, 3, 100, 10, v, h);
  EXPECT_EQ(v, (std::vector<int>{100, 50, 0}));
  EXPECT_EQ(h, (std::vector<int>{10, 5, 0, 0}));
  auto z = bits({"....", "...."});
  // With no white pixel the largest sum is 0, and the result is still plain zeros. The vectors
  // hold the earlier results at this point, so the expected size of 2 also shows that old entries
  // are dropped.
  PxDensityHistogram(z.get(), 0, 0, 4, 2, 100, 100, v, h);
  EXPECT_EQ(v, (std::vector<int>{0, 0}));
}

}  // namespace rank_filters_test
}  // namespace pav
