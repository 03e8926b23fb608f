/*
 * Checks a Gaussian kernel builder and blur, sharpening, unsharp masking and motion blur against
 * hand-worked pixels, a one-pixel helper and ImageMagick. The filters change the bitmap they are
 * given, so tests that need the source afterwards filter a copy. ImageMagick results are compared
 * by signal-to-noise ratio, which leaves room for different rounding. The last test runs five
 * operations with one and eight cores and asks for identical pixels. TRGB literals list blue
 * first, then green, then red.
 */
#include "imagecore/proc/blur.h"

#include <gtest/gtest.h>

#include <array>

#include "imagecore/proc/row_pixels.h"
#include "imagecore/proc/tests/filter_test_helpers.h"

namespace pav {
namespace blur_test {

using test::ScopedCores;

// Weights are fixed point with 65536 standing for 1, and R is the reach on either side. At 0.1 the
// whole weight sits on the centre tap, yet R stays at 1; at 500 it stops at 100, the furthest
// index the sum below reads.
TEST(GaussianKernel, TrimsToTheNonZeroWeights) {
  TPxGaussKernel k;
  PxGaussianKernel(k, 0.1);
  EXPECT_EQ(k.R, 1);
  EXPECT_EQ(k[0], 65536);
  EXPECT_EQ(k[1], 0);
  EXPECT_EQ(k[-1], 0);
  PxGaussianKernel(k, 2);
  EXPECT_GT(k.R, 5);
  EXPECT_LT(k.R, 12);
  EXPECT_EQ(k[k.R + 1], 0);
  EXPECT_EQ(k[3], k[-3]);
  int sum = 0;
  for (int i = -100; i <= 100; ++i) sum += k[i];
  EXPECT_NEAR(sum, 65536, 4);
  PxGaussianKernel(k, 500);
  EXPECT_EQ(k.R, 100);
}

TEST(GaussianBlur, LeavesUniformTinyAndZeroRadiusImagesAlone) {
  // With radius 30 the kernel reaches far past the 17 x 9 image, and in the 1 x 1 image no tap has
  // a neighbour to read. The weights must still add up to the full value, or the flat colour would
  // darken.
  for (double radius : {0.1, 2.0, 30.0}) {
    auto u = test::uniform(17, 9, TRGB{10, 128, 250});
    PxGaussianBlur(u.get(), nullptr, {}, radius);
    EXPECT_TRUE(test::same_pixels(u.get(), test::uniform(17, 9, TRGB{10, 128, 250}).get())) << radius;
    auto one = test::uniform(1, 1, TRGB{1, 2, 3});
    PxGaussianBlur(one.get(), nullptr, {}, radius);
    EXPECT_EQ(one->GetPixels_px24RGB(0, 0), (TRGB{1, 2, 3}));
  }
  auto p = test::photo(40, 30);
  auto q = TPxBitmap::CreateCopy(p.get());
  PxGaussianBlur(q.get(), nullptr, {}, 0.1);
  PxGaussianBlur(q.get(), nullptr, {}, 0);
  PxGaussianBlur(q.get(), nullptr, {}, -3);
  EXPECT_TRUE(test::same_pixels(p.get(), q.get()));
}

TEST(GaussianBlur, RowFilterRepeatsTheEndPixels) {
  TPxGaussKernel k;
  PxGaussianKernel(k, 1.5);
  const std::uint8_t src[5] = {200, 0, 0, 0, 0};
  std::uint8_t out[5];
  PxGaussRow8(k, src, out, 5);
  // Pixel 0 sees 200 on every tap left of it.
  std::uint32_t acc = 32768;
  // The start value 32768 is half of 65536, so the shift by 16 rounds to nearest. Taps -R to 0
  // read 200 and the rest read 0; the result lies above 100 because the centre tap belongs to the
  // bright side.
  for (int i = -k.R; i <= k.R; ++i) acc += (i <= 0 ? 200u : 0u) * static_cast<std::uint32_t>(k[i]);
  EXPECT_EQ(out[0], acc >> 16);
  EXPECT_GT(out[1], out[2]);
}

TEST(GaussianBlur, CloseToImageMagick) {
  auto src = test::photo(240, 180);
  for (double radius : {2.0, 5.0}) {
    auto ours = TPxBitmap::CreateCopy(src.get());
    PxGaussianBlur(ours.get(), nullptr, {}, radius);
    // The edge setting repeats border pixels as the row filter does, and the leading 0 lets
    // ImageMagick pick the kernel width. The radius given to PxGaussianBlur is therefore compared
    // as a sigma.
    auto im = test::convert(src.get(), {"-virtual-pixel", "edge", "-gaussian-blur", "0x" + std::to_string(radius)});
    ASSERT_TRUE(im);
    EXPECT_GT(test::psnr(ours.get(), im.get()), 40.0) << radius;
  }
  auto grey = test::uniform8(64, 48, 0);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) grey->SetPixels_px8(x, y, static_cast<std::uint8_t>((x * 37 + y * 11) % 256));
  auto g = TPxBitmap::CreateCopy(grey.get());
  PxGaussianBlur(g.get(), nullptr, {}, 2);
  auto img = test::convert(grey.get(), {"-virtual-pixel", "edge", "-gaussian-blur", "0x2"});
  ASSERT_TRUE(img);
  EXPECT_GT(test::psnr(g.get(), img.get()), 40.0);
}

TEST(GaussianBlur, BlurGrayRectTouchesOnlyTheRectangle) {
  auto g = test::uniform8(20, 20, 0);
  for (int y = 0; y < 20; ++y) g->SetPixels_px8(10, y, 255);
  // The corner arguments are inclusive: 9 is the last blurred row, so row 10 keeps its 255. Column
  // 7 is three pixels from the bright column and would pick up light if the left limit were
  // ignored.
  PxBlurGrayRect(g.get(), 8, 5, 50, 9, 1.5);  // clamped to columns 8..19, rows 5..9
  EXPECT_EQ(g->GetPixels_px8(10, 4), 255);
  EXPECT_EQ(g->GetPixels_px8(10, 10), 255);
  EXPECT_LT(g->GetPixels_px8(10, 7), 255);
  EXPECT_GT(g->GetPixels_px8(11, 7), 0);
  EXPECT_EQ(g->GetPixels_px8(7, 7), 0);
}

TEST(Sharpen, NeighbourhoodTable) {
  auto src = test::photo(30, 20);
  // Neighbourhood 0 or 1 and Intensity 0 leave the image unchanged.
  for (auto [n, i] : {std::pair{0, 20}, std::pair{1, 20}, std::pair{4, 0}}) {
    auto b = TPxBitmap::CreateCopy(src.get());
    PxSharpenBitmap(b.get(), 0, 0, 30, 20, n, i);
    EXPECT_TRUE(test::same_pixels(b.get(), src.get())) << n << " " << i;
  }
  // Neighbourhood 4: the mean of the 16 pixels outside the centre row and column.
  auto b = test::uniform(5, 5, TRGB{100, 100, 100});
  b->SetPixels_px24RGB(2, 2, TRGB{120, 90, 100});
  b->SetPixels_px24RGB(0, 0, TRGB{180, 100, 100});  // in the window: mean blue 105
  b->SetPixels_px24RGB(2, 0, TRGB{0, 0, 0});        // centre column: not counted
  // Intensity counts tenths, so 10 is a factor of 1. The blue mean is (15 x 100 + 180) / 16 = 105,
  // which pushes 120 up by 15; green lies 10 below its mean of 100 and drops to 80; red equals its
  // mean and stays.
  PxSharpenBitmap(b.get(), 0, 0, 5, 5, 4, 10);
  EXPECT_EQ(b->GetPixels_px24RGB(2, 2), (TRGB{135, 80, 100}));  // 120 + 15, 90 - 10
  // Every pixel of a photo, edges and a part rectangle included, is the pixel pushed away from
  // its window's mean as the one-pixel helper measures it.
  for (auto [n, rect] : {std::pair{2, std::array{0, 0, 30, 20}}, std::pair{4, std::array{0, 0, 30, 20}},
                         std::pair{7, std::array{3, 2, 25, 19}}, std::pair{40, std::array{0, 0, 30, 20}}}) {
    auto p = TPxBitmap::CreateCopy(src.get());
    PxSharpenBitmap(p.get(), rect[0], rect[1], rect[2], rect[3], n, 13);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) {
        const TRGB v = src->GetPixels_px24RGB(x, y);
        TRGB want = v;
        int mr, mg, mb;
        const bool inside = x >= rect[0] && x < rect[2] && y >= rect[1] && y < rect[3];
        // The mean is taken from the untouched source with half the neighbourhood as reach, so 7
        // gives 3. A filter that read pixels it had already sharpened would fail here.
        if (inside && PxSharpenAverage(src.get(), x, y, n / 2, mr, mg, mb)) {
          const auto push = [](int c, int m) { return PxTruncByte(c + (c - m) * 1.3); };
          want = TRGB{push(v.b, mb), push(v.g, mg), push(v.r, mr)};
        }
        ASSERT_EQ(p->GetPixels_px24RGB(x, y), want) << n << " at " << x << "," << y;
      }
  }
  int r, g, bl;
  auto c = test::uniform(3, 1, TRGB{1, 2, 3});
  EXPECT_FALSE(PxSharpenAverage(c.get(), 1, 0, 2, r, g, bl));  // one row high: no pixels left
}

TEST(UnsharpMask, ThresholdAmountAndImageMagick) {
  auto src = test::photo(200, 150);
  auto b = TPxBitmap::CreateCopy(src.get());
  PxUnsharpMaskBitmap(b.get(), 0, 0, 200, 150, 4, 0, 0.05);
  EXPECT_TRUE(test::same_pixels(b.get(), src.get()));
  // The threshold is a fraction of the full range, so 2.5 is beyond any difference and the amount
  // of 3 has no effect. The copy still equals the source for the next call.
  PxUnsharpMaskBitmap(b.get(), 0, 0, 200, 150, 4, 3, 2.5);
  EXPECT_TRUE(test::same_pixels(b.get(), src.get()));
  PxUnsharpMaskBitmap(b.get(), 0, 0, 200, 150, 2, 1.2, 0.05);
  auto im = test::convert(src.get(), {"-virtual-pixel", "edge", "-unsharp", "0x2+1.2+0.05"});
  ASSERT_TRUE(im);
  EXPECT_GT(test::psnr(b.get(), im.get()), 35.0);
}

TEST(AutoSharp, UniformImageIsUnchangedAndEdgesGetSharper) {
  auto u = test::uniform(60, 40, TRGB{90, 90, 90});
  PxAutoSharpBitmap(u.get(), 68, 0.035);
  EXPECT_TRUE(test::same_pixels(u.get(), test::uniform(60, 40, TRGB{90, 90, 90}).get()));
  auto src = test::photo(120, 90);
  auto b = TPxBitmap::CreateCopy(src.get());
  PxAutoSharpBitmap(b.get(), 68, 0.035);
  EXPECT_FALSE(test::same_pixels(b.get(), src.get()));
}

TEST(MotionBlur, DirectionSigmaAndImageMagick) {
  // A single bright pixel smears to the right for 0 degrees and downwards for 90.
  auto dot = test::uniform8(21, 21, 0);
  dot->SetPixels_px8(10, 10, 255);
  auto right = TPxBitmap::CreateCopy(dot.get());
  // Each pixel gathers taps lying toward the angle, so the dot's light lands on the opposite side:
  // at 0 degrees x = 8 gets some and x = 12 none, at 90 degrees row 8 gets some.
  PxMotionBlurBitmap(right.get(), 4, 2, 0);
  EXPECT_GT(right->GetPixels_px8(8, 10), 0);   // pixel 8 reads 10 two taps to its right
  EXPECT_EQ(right->GetPixels_px8(12, 10), 0);
  EXPECT_EQ(right->GetPixels_px8(10, 8), 0);
  auto down = TPxBitmap::CreateCopy(dot.get());
  PxMotionBlurBitmap(down.get(), 4, 2, 90);
  EXPECT_GT(down->GetPixels_px8(10, 8), 0);
  EXPECT_EQ(down->GetPixels_px8(8, 10), 0);
  auto same = TPxBitmap::CreateCopy(dot.get());
  PxMotionBlurBitmap(same.get(), 4, 0, 0);
  EXPECT_TRUE(test::same_pixels(same.get(), dot.get()));

  auto src = test::photo(200, 150);
  auto ours = TPxBitmap::CreateCopy(src.get());
  PxMotionBlurBitmap(ours.get(), 12, 4, 30);
  // Same direction convention: the pixel takes the colours lying toward the angle.
  auto im = test::convert(src.get(), {"-virtual-pixel", "edge", "-motion-blur", "0x4+30"});
  ASSERT_TRUE(im);
  EXPECT_GT(test::psnr(ours.get(), im.get()), 40.0);
}

TEST(Blur, SameResultWithOneAndEightBands) {
  auto src = test::photo(90, 70);
  auto run = [&](int cores, int op) {
    ScopedCores c(cores);
    auto b = TPxBitmap::CreateCopy(src.get());
    switch (op) {
      case 0: PxGaussianBlur(b.get(), nullptr, {}, 3); break;
      case 1: PxSharpenBitmap(b.get(), 0, 0, 90, 70, 4, 15); break;
      case 2: PxUnsharpMaskBitmap(b.get(), 0, 0, 90, 70, 3, 1, 0.02); break;
      case 3: PxAutoSharpBitmap(b.get(), 68, 0.035); break;
      case 4: PxMotionBlurBitmap(b.get(), 6, 3, 135); break;
    }
    return b;
  };
  // The limit must match the number of cases: an operation without a case returns an unfiltered
  // copy from both runs, and the comparison would pass without testing it.
  for (int op = 0; op < 5; ++op) EXPECT_TRUE(test::same_pixels(run(1, op).get(), run(8, op).get())) << op;
}

}  // namespace blur_test
}  // namespace pav
