/*
 * Checks the preset filters and the general convolution by running them in place on small
 * generated bitmaps and reading the pixels back. Expected values come from hand calculation, from
 * a second path that must agree (8-bit against 24-bit, one core against eight, memory against
 * file) or from ImageMagick. Since the filters overwrite their input, compared runs start from
 * copies of one source. The preset list is state shared between tests, so the FilterPresets tests
 * rebuild it with PxInitFilterPresets first.
 */
#include "imagecore/proc/convolve.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "imagecore/container/color.h"
#include "imagecore/proc/tests/filter_test_helpers.h"

namespace pav {
namespace convolve_test {

using test::ScopedCores;

void preset(TPxBitmap* b, int index) {
  PxApplyFilter24(b, PxGetFilterPreset(index), 0, 0, b->GetWidth(), b->GetHeight());
}

// 8 x 4 image, left half dark (d), right half bright (l).
std::unique_ptr<TPxBitmap> step(std::uint8_t d, std::uint8_t l) {
  auto b = TPxBitmap::CreateSized(8, 4, px24RGB);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) b->SetPixels_px24RGB(x, y, x < 4 ? TRGB{d, d, d} : TRGB{l, l, l});
  return b;
}

TEST(FilterPresets, BuiltInListHasTheNineNamedPresets) {
  PxInitFilterPresets();
  ASSERT_EQ(PxGetFilterPresetCount(), 9);
  const char* names[] = {"None", "Blur", "Edges", "Emboss", "High Pass 1", "High Pass 2", "High Pass 3", "Low Pass 1", "Low Pass 2"};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(PxGetFilterPresetName(i), names[i]);
    EXPECT_EQ(PxFilterPresetTitle(i), names[i]);
  }
  EXPECT_EQ(PxFilterPresetTitle(9), "");
  EXPECT_EQ(PxGetFilterPreset(pxfpLowPass1).Divisor, 9);
  EXPECT_THROW(PxGetFilterPreset(9), std::out_of_range);
  EXPECT_THROW(PxGetFilterPreset(-1), std::out_of_range);
  const TGraphFilter mine{{{0, 0, 0}, {0, 2, 0}, {0, 0, 0}}, 1};
  EXPECT_EQ(PxAddFilterPreset(mine, "Double"), 9);
  EXPECT_EQ(PxGetFilterPreset(9).Values[1][1], 2);
  EXPECT_EQ(PxGetFilterPresetName(9), "Double");
  // Rebuilding the list drops the preset added at index 9, so the count is 9 again and not 10.
  PxInitFilterPresets();
  EXPECT_EQ(PxGetFilterPresetCount(), 9);
}

// Uniform images: each preset's output level (the weights' sum x level / divisor, clamped).
TEST(FilterPresets, UniformImageTable) {
  PxInitFilterPresets();
  struct Case { int preset; std::uint8_t in, out; };
  const Case cases[] = {
      {pxfpNone, 123, 123},     {pxfpBlur, 200, 200},     {pxfpEdges, 200, 0},       {pxfpEmboss, 90, 90},
      {pxfpHighPass1, 77, 77},  {pxfpHighPass2, 77, 77},  {pxfpHighPass3, 77, 77},
      {pxfpLowPass1, 200, 200},  // divides by 9: denoising keeps the brightness
      {pxfpLowPass2, 201, 201},
  };
  for (const auto& c : cases) {
    // With edge pixels repeated, even a corner of a flat image sees nine equal values, so one
    // expected level holds for the whole bitmap. Edges turns 200 into 0 because its weights sum to
    // 0.
    auto b = test::uniform(5, 4, TRGB{c.in, c.in, c.in});
    preset(b.get(), c.preset);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(b->GetPixels_px24RGB(x, y), (TRGB{c.out, c.out, c.out})) << "preset " << c.preset;
  }
}

TEST(FilterPresets, EdgesLightsBothSidesOfAStepAndSharpeningUndershootStaysDark) {
  PxInitFilterPresets();
  auto e = step(50, 200);
  // Three of the nine pixels under the kernel lie across the step, each 150 away: 3 x 150 = 450.
  // Edges keeps the size of a negative sum, so both sides clamp to 255, while the flat columns 0
  // and 7 give 0.
  preset(e.get(), pxfpEdges);
  EXPECT_EQ(e->GetPixels_px24RGB(3, 1).r, 255);  // -450 on the dark side, as bright as the other side
  EXPECT_EQ(e->GetPixels_px24RGB(4, 1).r, 255);
  EXPECT_EQ(e->GetPixels_px24RGB(0, 1).r, 0);
  EXPECT_EQ(e->GetPixels_px24RGB(7, 1).r, 0);
  // High Pass 1 on the dark side of the step: 5 x 50 - 3 x 50 - 200 < 0 -> 0, not |s|.
  auto h = step(50, 200);
  preset(h.get(), pxfpHighPass1);
  EXPECT_EQ(h->GetPixels_px24RGB(3, 1).r, 0);
  // Bright side: 5 x 200 - 3 x 200 - 50 = 350, clamped to 255. At column 0 the sum is 5 x 50 - 4 x
  // 50 = 50, so flat areas keep their level.
  EXPECT_EQ(h->GetPixels_px24RGB(4, 1).r, 255);
  EXPECT_EQ(h->GetPixels_px24RGB(0, 1).r, 50);
}

TEST(FilterPresets, OnePixelImageRepeatsItsOwnEdgeAndRectangleAndAlphaAreKept) {
  PxInitFilterPresets();
  auto one = test::uniform(1, 1, TRGB{10, 20, 30});
  preset(one.get(), pxfpBlur);
  EXPECT_EQ(one->GetPixels_px24RGB(0, 0), (TRGB{10, 20, 30}));

  auto b = step(50, 200);
  b->GetAlphaChannel()->SetPixels_px8(2, 2, 7);
  PxApplyFilter24(b.get(), PxGetFilterPreset(pxfpEdges), 4, 0, 100, 100);  // clipped to the image
  EXPECT_EQ(b->GetPixels_px24RGB(3, 1).r, 50);  // left of the rectangle: unchanged
  // Were the rectangle's own border repeated instead, column 4 would see a flat 200 and give 0.
  EXPECT_EQ(b->GetPixels_px24RGB(4, 1).r, 255); // its left neighbour outside the rectangle feeds it
  EXPECT_EQ(b->GetAlpha(2, 2), 7);
  PxApplyFilter24(b.get(), PxGetFilterPreset(pxfpEdges), 9, 0, 12, 4);  // nothing inside
}

TEST(FilterPresets, EightBitFormMatchesOneChannelOfTheColourForm) {
  PxInitFilterPresets();
  auto photo = test::photo(40, 30);
  // The grey image carries the photo's green channel, so the 8-bit filter must give exactly what
  // the 24-bit one leaves in g.
  auto grey = TPxBitmap::CreateSized(40, 30, px8g);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) grey->SetPixels_px8(x, y, photo->GetPixels_px24RGB(x, y).g);
  for (int p = 0; p < 9; ++p) {
    auto c = TPxBitmap::CreateCopy(photo.get());
    auto g = TPxBitmap::CreateCopy(grey.get());
    PxApplyFilter24(c.get(), PxGetFilterPreset(p), 0, 0, 40, 30);
    PxApplyFilter8(g.get(), PxGetFilterPreset(p), 0, 0, 40, 30);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(g->GetPixels_px8(x, y), c->GetPixels_px24RGB(x, y).g) << p;
  }
  // Wrong formats are left alone.
  auto g = test::uniform8(4, 4, 9);
  // Edges would turn a flat 9 into 0, so the 9 that remains proves the 8-bit image was not
  // filtered.
  PxApplyFilter24(g.get(), PxGetFilterPreset(pxfpEdges), 0, 0, 4, 4);
  EXPECT_EQ(g->GetPixels_px8(1, 1), 9);
}

TEST(Convolve, IdentityFactorZeroAndBadKernelsChangeNothing) {
  auto src = test::photo(33, 21);
  auto b = TPxBitmap::CreateCopy(src.get());
  PxConvolve(b.get(), {1.0}, 1, 1, 1.0, 0, 0, 33, 21);
  EXPECT_TRUE(test::same_pixels(b.get(), src.get()));
  // A factor of 0 is treated as nothing to do; multiplying by it would have blackened the image.
  PxConvolve(b.get(), std::vector<double>(9, 1.0), 3, 3, 0.0, 0, 0, 33, 21);
  EXPECT_TRUE(test::same_pixels(b.get(), src.get()));
  // An even kernel has no centre pixel, and a 3 x 3 kernel needs nine weights where three are
  // given. Both calls return without touching the pixels, which the one comparison after them
  // covers.
  PxConvolve(b.get(), std::vector<double>(4, 1.0), 2, 2, 1.0, 0, 0, 33, 21);  // even size
  PxConvolve(b.get(), std::vector<double>(3, 1.0), 3, 3, 1.0, 0, 0, 33, 21);  // too few weights
  EXPECT_TRUE(test::same_pixels(b.get(), src.get()));
}

TEST(Convolve, SameResultWithOneAndEightBandsAndWithFewerRowsThanBands) {
  const std::vector<double> k = {1, 2, 0, -1, 3, 1, 0.5, 2, 1, 0, 1, 2, 1, 1, 0};  // 5 x 3, asymmetric
  // Heights 1 and 3 leave fewer rows than eight bands, and 97 rows do not divide evenly by eight.
  // The three-row kernel would expose a band that reads rows its neighbour has already
  // overwritten.
  for (int h : {1, 3, 97}) {
    auto src = test::photo(61, h);
    auto a = TPxBitmap::CreateCopy(src.get());
    auto b = TPxBitmap::CreateCopy(src.get());
    {
      ScopedCores one(1);
      PxConvolve(a.get(), k, 5, 3, 1.0 / 11, 0, 0, 61, h);
    }
    {
      ScopedCores eight(8);
      PxConvolve(b.get(), k, 5, 3, 1.0 / 11, 0, 0, 61, h);
    }
    EXPECT_TRUE(test::same_pixels(a.get(), b.get())) << h;
    EXPECT_FALSE(test::same_pixels(a.get(), src.get())) << h;
  }
  auto src = test::photo(64, 64);
  auto a = TPxBitmap::CreateCopy(src.get());
  auto b = TPxBitmap::CreateCopy(src.get());
  {
    ScopedCores one(1);
    PxApplyFilter24(a.get(), PxGetFilterPreset(pxfpHighPass2), 0, 0, 64, 64);
  }
  {
    ScopedCores eight(8);
    PxApplyFilter24(b.get(), PxGetFilterPreset(pxfpHighPass2), 0, 0, 64, 64);
  }
  EXPECT_TRUE(test::same_pixels(a.get(), b.get()));
}

TEST(Convolve, RoundsHalfToEvenAndReportsProgressUpTo100) {
  // One core keeps the callback calls in a fixed order. The five rows match y x 100 / 4, hence
  // steps of 25, from 0 for the first row to 100 for the last.
  ScopedCores one(1);
  auto b = test::uniform(3, 5, TRGB{5, 3, 1});
  std::vector<int> seen;
  PxConvolve(b.get(), {0.5}, 1, 1, 1.0, 0, 0, 3, 5, [&](void*, int p) { seen.push_back(p); });
  EXPECT_EQ(b->GetPixels_px24RGB(1, 1), (TRGB{2, 2, 0}));  // 2.5 -> 2, 1.5 -> 2, 0.5 -> 0
  EXPECT_EQ(seen, (std::vector<int>{0, 25, 50, 75, 100}));
}

// Correlation with the kernel as given (no flip) and edge pixels repeated, as ImageMagick's
// Correlate morphology with the edge virtual pixel.
TEST(Convolve, MatchesImageMagickCorrelate) {
  auto src = test::photo(120, 90);
  const std::vector<double> k = {0, 1, 2, -1, 4, 1, 0, 2, 1, 1, 0, -1, 1, 2, 1};  // 5 x 3, sum 14
  auto ours = TPxBitmap::CreateCopy(src.get());
  PxConvolve(ours.get(), k, 5, 3, 1.0 / 14, 0, 0, 120, 90);
  std::string spec = "5x3:";
  // The weights are divided by 14 here because the command takes no separate factor.
  // std::to_string keeps six decimals, so 1 / 14 becomes 0.071429; such small differences can tip
  // a rounding, and the check below accepts one level of difference.
  for (std::size_t i = 0; i < k.size(); ++i) spec += (i ? "," : "") + std::to_string(k[i] / 14);
  auto im = test::convert(src.get(), {"-virtual-pixel", "edge", "-morphology", "Correlate", spec});
  ASSERT_TRUE(im) << "convert failed";
  EXPECT_LE(test::max_diff(ours.get(), im.get()), 1);
}

TEST(Convolve, FileBackedImageGivesTheSameResult) {
  auto src = test::photo(50, 40);
  auto mem = TPxBitmap::CreateCopy(src.get());
  TPxBitmap file;
  // The threshold must be set before Allocate, since it decides where the pixels go; the location
  // check proves that the file path is really taken.
  file.SetMinFileSize(0);
  ASSERT_TRUE(file.Allocate(50, 40, px24RGB));
  ASSERT_EQ(file.GetLocation(), pxFile);
  // 50 pixels x 3 bytes = 150, the used part of a row without padding.
  for (int y = 0; y < 40; ++y) std::memcpy(file.GetScanLine(y), src->GetScanLine(y), 150);
  const std::vector<double> k(9, 1.0);
  PxConvolve(mem.get(), k, 3, 3, 1.0 / 9, 0, 0, 50, 40);
  PxConvolve(&file, k, 3, 3, 1.0 / 9, 0, 0, 50, 40);
  PxApplyFilter24(mem.get(), PxGetFilterPreset(pxfpEdges), 0, 0, 50, 40);
  PxApplyFilter24(&file, PxGetFilterPreset(pxfpEdges), 0, 0, 50, 40);
  EXPECT_TRUE(test::same_pixels(mem.get(), &file));
}

}  // namespace convolve_test
}  // namespace pav
