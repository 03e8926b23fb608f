/*
 * Checks image resampling from the weights up to the finished picture. The first tests look at the
 * contributor lists, which say for each target pixel which source pixels it mixes and with what
 * fixed-point weights, and at the rule that turns a requested size into a real one. The later ones
 * resample whole images and check colours, formats, palette, alpha, progress and independence from
 * the number of row workers or the storage used. The last ones compare with ImageMagick, when it
 * is available, and go through TImageProc, which adds events and undo on top of the plain
 * functions.
 */
#include "imagecore/proc/resample.h"

#include <gtest/gtest.h>

#include <numeric>

#include "imagecore/container/color.h"
#include "imagecore/proc/resample_fast.h"
#include "imagecore/proc/row_pixels.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/tests/geometry_fixture.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace resample_test {

using test::ProcTest;
// The fixed-point value of 1.0. The weights of one target pixel must add up to exactly this.
constexpr int kOne = 1 << kPxWeightBits;

// The filters that are passed to PxMakeContributors here. The nearest-copy, fast, smooth and
// projection filters are tested through their pixel results instead.
const TResampleFilter kKernelFilters[] = {rfTriangle, rfHermite, rfBell,    rfBSpline,
                                          rfLanczos3, rfMitchell, rfNearest, rfLinear};

// ---- contributors ----

TEST(ResampleContributors, EveryListSumsToOneEvenForStrongReductions) {
  const struct {
    // The list covers enlarging, shrinking and equal sizes. At 20000 to 30 a target pixel gathers
    // hundreds of source pixels with tiny weights, where rounding errors add up, and a target of 1
    // has no second end to line up with the source.
    int src, dst;
  } sizes[] = {{2, 3}, {10, 3}, {100, 7}, {7, 100}, {20000, 30}, {20000, 1}, {1, 5}, {3, 3}};
  for (TResampleFilter f : kKernelFilters)
    for (auto s : sizes) {
      const TPxContributors c = PxMakeContributors(s.src, s.dst, f);
      // First has one entry more than there are targets, because list i runs from First[i] up to
      // but not including First[i + 1]. The extra entry closes the last list.
      ASSERT_EQ(c.First.size(), static_cast<std::size_t>(s.dst) + 1);
      for (int i = 0; i < s.dst; ++i) {
        std::int64_t sum = 0;
        for (int k = c.First[i]; k < c.First[i + 1]; ++k) {
          sum += c.Weight[k];
          ASSERT_GE(c.Pixel[k], 0);
          ASSERT_LT(c.Pixel[k], s.src);
        }
        // The sum has to match exactly, not nearly: this is what lets an area of one colour come
        // out unchanged, however many weights were rounded.
        EXPECT_EQ(sum, kOne) << "filter " << int(f) << " " << s.src << "->" << s.dst << " target " << i;
      }
    }
}

TEST(ResampleContributors, PartCases) {
  // Linear 2 -> 3: the ends copy the source ends, the middle is half of each.
  const TPxContributors lin = PxMakeContributors(2, 3, rfLinear);
  // The first and last targets sit on the first and last source pixels, so target i lies at i *
  // (src - 1) / (dst - 1). For 2 -> 3 that gives 0, 0.5 and 1, and the two whole positions need
  // only one source pixel.
  ASSERT_EQ(lin.Count(0), 1);
  EXPECT_EQ(lin.Pixel[lin.First[0]], 0);
  ASSERT_EQ(lin.Count(1), 2);
  EXPECT_EQ(lin.Weight[lin.First[1]], kOne / 2);
  EXPECT_EQ(lin.Weight[lin.First[1] + 1], kOne / 2);
  ASSERT_EQ(lin.Count(2), 1);
  EXPECT_EQ(lin.Pixel[lin.First[2]], 1);

  // Triangle 10 -> 3: centres 0, 4.5 and 9; the middle list is symmetric about 4.5 and the last
  // weighs pixel 9 most.
  const TPxContributors tri = PxMakeContributors(10, 3, rfTriangle);
  // The lists are spread into full rows of ten, so that a source pixel missing from a list reads
  // as weight 0 and the tests can index by source pixel.
  std::vector<int> mid(10, 0), last(10, 0), first(10, 0);
  for (int k = tri.First[0]; k < tri.First[1]; ++k) first[tri.Pixel[k]] = tri.Weight[k];
  for (int k = tri.First[1]; k < tri.First[2]; ++k) mid[tri.Pixel[k]] = tri.Weight[k];
  for (int k = tri.First[2]; k < tri.First[3]; ++k) last[tri.Pixel[k]] = tri.Weight[k];
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(mid[j], mid[9 - j], 1) << j;
  // The kernel reaches 4.5 source pixels: the ends see only their own half of the row.
  for (int j = 5; j < 10; ++j) EXPECT_EQ(first[j], 0) << j;
  for (int j = 0; j < 5; ++j) EXPECT_EQ(last[j], 0) << j;
  EXPECT_GT(first[0], 0);
  EXPECT_GT(last[9], 0);

  // BSpline blurs even at scale 1: 1/6, 2/3, 1/6.
  const TPxContributors bs = PxMakeContributors(5, 5, rfBSpline);
  ASSERT_EQ(bs.Count(2), 3);
  // Neither 1/6 nor 2/3 is a whole number of fixed-point units, so one unit of rounding is
  // allowed.
  EXPECT_NEAR(bs.Weight[bs.First[2]], kOne / 6.0, 1);
  EXPECT_NEAR(bs.Weight[bs.First[2] + 1], kOne * 2 / 3.0, 1);
  // Linear and Lanczos3 at scale 1 keep each pixel alone.
  for (TResampleFilter f : {rfLinear, rfLanczos3}) {
    const TPxContributors one = PxMakeContributors(5, 5, f);
    for (int i = 0; i < 5; ++i) {
      // Lanczos3 is zero at every whole distance except 0, so its outer neighbours must not stay
      // in the list as entries without weight. A count of 1 is what turns an unchanged axis into
      // an exact copy.
      ASSERT_EQ(one.Count(i), 1);
      EXPECT_EQ(one.Pixel[one.First[i]], i);
    }
  }
}

// ---- size rule ----

TEST(ResampleSize, Table) {
  // w and h are the request, sw and sh the source size, ew and eh the expected result. For {200,
  // 200} with keep set, the smaller ratio 200 / 400 wins over 200 / 300, giving 200x150. A 0
  // stands for the source size, -1 on one side derives it from the aspect, and the -5 in {-5, 10}
  // merely loses its sign.
  const struct {
    int w, h, sw, sh;
    bool keep, ok;
    int ew, eh;
  } cases[] = {
      {160, -1, 400, 300, true, true, 160, 120},  // keep-aspect dropped, height from the aspect
      {-1, 0, 400, 300, false, true, 400, 300},
      {0, 0, 400, 300, false, true, 400, 300},
      {-5, 10, 400, 300, false, true, 5, 10},
      {-1, 150, 400, 300, false, true, 200, 150},
      {200, 200, 400, 300, true, true, 200, 150},  // fitted into the box
      {100, 400, 400, 300, true, true, 100, 75},
      {1, -1, 400, 3, false, true, 1, 1},          // never below 1
      {-1, -1, 400, 300, false, false, -1, -1},    // both negative: refused, unchanged
      {-3, -7, 400, 300, true, false, -3, -7},
  };
  for (auto c : cases) {
    // PxCalcResampleSize changes its arguments in place, so it works on copies while the messages
    // still show the request.
    int w = c.w, h = c.h;
    EXPECT_EQ(PxCalcResampleSize(w, h, c.sw, c.sh, c.keep), c.ok) << c.w << "," << c.h;
    EXPECT_EQ(w, c.ew) << c.w << "," << c.h;
    EXPECT_EQ(h, c.eh) << c.w << "," << c.h;
  }
}

TEST_F(ProcTest, NegativeSizeOnBothSidesLeavesTheImage) {
  auto b = test::rgb_image(8, 6, [](int x, int y) { return TRGB{uint8_t(x), uint8_t(y), 9}; });
  // The pixels are saved as a separate copy, since a refused call has to be compared with the
  // state of the same bitmap before it.
  const auto before = test::pixels(b.get());
  EXPECT_FALSE(PxResample(b.get(), -4, -3, rfLinear, false));
  EXPECT_EQ(b->GetWidth(), 8);
  EXPECT_EQ(b->GetHeight(), 6);
  EXPECT_EQ(test::pixels(b.get()), before);
  TPxBitmap t;
  EXPECT_FALSE(PxResampleTo(b.get(), &t, -1, -1, rfLinear, false));
}

// ---- results ----

TEST_F(ProcTest, StrongReductionKeepsBrightness) {
  // 20000 columns into 30 (and into 1): the fixed-point weights must not vanish.
  auto b = test::rgb_image(20000, 3, [](int, int) { return TRGB{50, 100, 200}; });
  for (TResampleFilter f : kKernelFilters)
    for (int dw : {30, 1}) {
      TPxBitmap t;
      ASSERT_TRUE(PxResampleTo(b.get(), &t, dw, 2, f, false));
      for (int x = 0; x < dw; ++x) {
        const TRGB c = t.GetPixels(x, 1);
        // TRGB is initialised in the order blue, green, red, so {50, 100, 200} has red 200.
        EXPECT_EQ(c.r, 200) << "filter " << int(f) << " x " << x;
        EXPECT_EQ(c.g, 100);
        EXPECT_EQ(c.b, 50);
      }
    }
}

TEST_F(ProcTest, LinearTwoToThreeGivesTheMean) {
  auto b = test::rgb_image(2, 1, [](int x, int) { return x ? TRGB{200, 100, 50} : TRGB{0, 20, 250}; });
  TPxBitmap t;
  ASSERT_TRUE(PxResampleTo(b.get(), &t, 3, 1, rfLinear, false));
  EXPECT_EQ(t.GetPixels(0, 0), (TRGB{0, 20, 250}));
  // Position 0.5 takes half of each end: (0 + 200) / 2 = 100, (20 + 100) / 2 = 60 and (250 + 50) /
  // 2 = 150.
  EXPECT_EQ(t.GetPixels(1, 0), (TRGB{100, 60, 150}));
  EXPECT_EQ(t.GetPixels(2, 0), (TRGB{200, 100, 50}));
}

TEST_F(ProcTest, UnchangedWidthCopiesEveryRowHorizontally) {
  auto b = test::rgb_image(9, 4, [](int x, int y) { return TRGB{uint8_t(x * 25), uint8_t(y * 60), uint8_t(x * y)}; });
  for (TResampleFilter f : {rfLinear, rfLanczos3}) {
    TPxBitmap t;
    ASSERT_TRUE(PxResampleTo(b.get(), &t, 9, 7, f, false));
    // The first and last target rows sit on the first and last source rows.
    for (int x = 0; x < 9; ++x) {
      // Seven rows from four lie half a source row apart, so row 6 lands on 6 * 3 / 6 = 3.
      // Equality holds only for filters that keep a pixel alone at whole positions, which is why
      // BSpline is not in the list.
      EXPECT_EQ(t.GetPixels(x, 0), b->GetPixels(x, 0));
      EXPECT_EQ(t.GetPixels(x, 6), b->GetPixels(x, 3));
    }
  }
}

TEST_F(ProcTest, OnePixelSourceFillsTheTarget) {
  auto b = test::rgb_image(1, 1, [](int, int) { return TRGB{1, 2, 3}; });
  // The loop walks the filter enum by number, so it relies on the values from rfNone to
  // rfProjectWB being contiguous.
  for (int f = rfNone; f <= rfProjectWB; ++f) {
    TPxBitmap t;
    ASSERT_TRUE(PxResampleTo(b.get(), &t, 4, 3, TResampleFilter(f), false));
    // The projection filters give a 1-bit image, which cannot hold this colour.
    if (t.GetPixelFormat() == px1g) continue;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(t.GetPixels(x, y), (TRGB{1, 2, 3})) << "filter " << f;
  }
}

TEST_F(ProcTest, SameSizeCopies) {
  auto b = test::rgb_image(5, 4, [](int x, int y) { return TRGB{uint8_t(x), uint8_t(y), 7}; });
  b->GetAlphaChannel()->SetPixels_px8(1, 1, 9);
  TPxBitmap t;
  // PxResampleInto takes its size and format from the target, so the target has to be allocated
  // before the call.
  t.Allocate(5, 4, px24RGB);
  PxResampleInto(b.get(), &t, rfLanczos3);
  EXPECT_EQ(test::pixels(&t), test::pixels(b.get()));
  ASSERT_TRUE(t.GetHasAlphaChannel());
  EXPECT_EQ(t.GetAlphaChannel()->GetPixels_px8(1, 1), 9);
  // A false result also means that there was nothing to do: the requested size is the one the
  // image already has.
  EXPECT_FALSE(PxResample(b.get(), 5, 4, rfLinear, false));
}

TEST_F(ProcTest, ResultFormatsByFilterAndSource) {
  // The result format depends on filter and source together. A px48RGB image stays 48-bit with the
  // smooth filters but drops to px24RGB with rfLinear, grey formats keep their depth, and palette
  // indexes survive only where pixels are copied, as rfNone does.
  const struct {
    TPxPixelFormat src;
    TResampleFilter f;
    TPxPixelFormat out;
  } cases[] = {
      {px48RGB, rfLinear, px24RGB},   {px48RGB, rfBilinear, px48RGB}, {px48RGB, rfBicubic, px48RGB},
      {px1g, rfLinear, px24RGB},      {px1g, rfProjectBW, px1g},      {px1g, rfFastLinear, px24RGB},
      {px16g, rfLanczos3, px16g},     {px8g, rfMitchell, px8g},       {pxCMYK, rfTriangle, px24RGB},
      {px8p, rfNone, px8p},           {px24RGB, rfProjectWB, px1g},   {px32RGB, rfFastLinear, px24RGB},
      {px16g, rfBilinear, px16g},     {px8g, rfFastLinear, px8g},     {px24RGB, rfBicubic, px24RGB},
  };
  for (auto c : cases) {
    auto b = test::make(12, 10, c.src);
    // Fill takes a raw pixel value, so the 1-bit image gets 1 where the others get a mid grey
    // pattern.
    b->Fill(c.src == px1g ? 1 : 0x808080);
    TPxBitmap t;
    ASSERT_TRUE(PxResampleTo(b.get(), &t, 5, 17, c.f, false));
    EXPECT_EQ(t.GetPixelFormat(), c.out) << int(c.src) << " filter " << int(c.f);
    EXPECT_EQ(t.GetWidth(), 5);
    EXPECT_EQ(t.GetHeight(), 17);
  }
}

TEST_F(ProcTest, AlphaFollowsWithTheSameFilter) {
  // PxCreateRGB takes red first, unlike the braces of TRGB. The largest value is 39 * 6 = 234, so
  // the ramp never wraps and red and alpha hold the same numbers.
  auto b = test::rgb_image(40, 30, [](int x, int) { return PxCreateRGB(uint8_t(x * 6), 0, 0); });
  TPxBitmap* a = b->GetAlphaChannel();
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) a->SetPixels_px8(x, y, static_cast<uint8_t>(x * 6));
  // The flag says whether the alpha channel is fully opaque. It is cleared after the direct pixel
  // writes, and the target must take it over along with the pixels.
  a->SetFull(false);
  TPxBitmap t;
  ASSERT_TRUE(PxResampleTo(b.get(), &t, 17, 11, rfLanczos3, false));
  ASSERT_TRUE(t.GetHasAlphaChannel());
  TPxBitmap* ta = t.GetAlphaChannel();
  EXPECT_EQ(ta->GetWidth(), 17);
  EXPECT_FALSE(ta->GetFull());
  // The ramp in the alpha channel resamples like the ramp in the red channel.
  for (int x = 0; x < 17; ++x) EXPECT_EQ(ta->GetPixels_px8(x, 5), t.GetPixels(x, 5).r) << x;
}

TEST_F(ProcTest, OneBitLinearBecomesGrey) {
  auto b = test::bit_image(16, 16, [](int x, int) { return x >= 8; });
  TPxBitmap t;
  ASSERT_TRUE(PxResampleTo(b.get(), &t, 8, 8, rfLinear, false));
  ASSERT_EQ(t.GetPixelFormat(), px24RGB);
  EXPECT_EQ(t.GetPixels(0, 4), (TRGB{0, 0, 0}));
  EXPECT_EQ(t.GetPixels(7, 4), (TRGB{255, 255, 255}));
  // Target column 4 lies at 4 * 15 / 7, about 8.6, close to the step between columns 7 and 8. Its
  // exact value is left open, and only equal channels are required.
  const TRGB m = t.GetPixels(4, 4);
  EXPECT_EQ(m.r, m.g);
  EXPECT_EQ(m.g, m.b);
}

// Both passes split rows into bands; the result must not depend on the split.
TEST_F(ProcTest, SameOutputWithOneAndEightBands) {
  // The values wrap on purpose: neighbouring rows differ, so a row that is skipped, repeated or
  // taken from the wrong band shows up.
  auto b = test::rgb_image(301, 203, [](int x, int y) {
    return TRGB{uint8_t(x * 7 + y), uint8_t(x ^ y), uint8_t((x * y) >> 3)};
  });
  for (TResampleFilter f : {rfLinear, rfLanczos3, rfMitchell, rfBilinear, rfNone, rfFastLinear})
    for (auto size : {std::pair{97, 61}, std::pair{640, 410}}) {
      std::vector<std::uint8_t> out[2];
      int k = 0;
      for (int cores : {1, 8}) {
        // The worker count is a setting outside the call, so each run sets its own before
        // resampling.
        PxSetRowWorkers(cores);
        TPxBitmap t;
        ASSERT_TRUE(PxResampleTo(b.get(), &t, size.first, size.second, f, false));
        out[k++] = test::pixels(&t);
      }
      EXPECT_EQ(out[0], out[1]) << "filter " << int(f);
    }
}

TEST_F(ProcTest, FileBackedImagesGiveTheSameResult) {
  auto fn = [](int x, int y) { return TRGB{uint8_t(x * 3), uint8_t(y * 5), uint8_t(x + y)}; };
  auto mem = test::rgb_image(80, 60, fn);
  auto file = test::rgb_image(80, 60, fn, true);
  // Without this check the test could pass by comparing two images in memory.
  ASSERT_EQ(file->GetLocation(), pxFile);
  for (TResampleFilter f : {rfLanczos3, rfBilinear, rfFastLinear, rfNone}) {
    TPxBitmap a, b;
    // A minimum file size of 0 sends the target to a file as well, so reading and writing both go
    // through file storage.
    b.SetMinFileSize(0);
    ASSERT_TRUE(PxResampleTo(mem.get(), &a, 33, 91, f, false));
    ASSERT_TRUE(PxResampleTo(file.get(), &b, 33, 91, f, false));
    EXPECT_EQ(test::pixels(&a), test::pixels(&b)) << int(f);
  }
}

TEST_F(ProcTest, ProgressEndsNearHundred) {
  auto b = test::rgb_image(64, 64, [](int x, int) { return TRGB{uint8_t(x), 0, 0}; });
  // Starting at -1 lets a first report of 0 percent count as rising.
  int last = -1, calls = 0;
  bool rising = true;
  TPxProgressEvent ev = [&](void*, int p) {
    rising = rising && p >= last;
    last = p;
    ++calls;
  };
  TPxBitmap t;
  ASSERT_TRUE(PxResampleTo(b.get(), &t, 30, 30, rfLinear, false, ev));
  EXPECT_GT(calls, 10);
  EXPECT_TRUE(rising);
  // The plain function may stop a little short of 100. It is TImageProc that is expected to end on
  // exactly 100, as a later test checks.
  EXPECT_GE(last, 98);
  EXPECT_LE(last, 100);
}

// ---- fast, projection and smooth paths ----

TEST_F(ProcTest, ProjectionKeepsThinLinesToTheLastColumnAndRow) {
  const struct {
    bool white;
    int lineX, lineY;  // a one-pixel line: a column, or a row when lineX < 0
  } cases[] = {{false, 13, -1}, {true, 13, -1}, {false, 99, -1}, {true, -1, 99}, {false, -1, 0}};
  for (auto c : cases) {
    // Black mode: white page with a black line; white mode: the reverse.
    auto b = test::bit_image(100, 100, [&](int x, int y) {
      const bool line = c.lineX >= 0 ? x == c.lineX : y == c.lineY;
      return line ? c.white : !c.white;
    });
    TPxBitmap t;
    // rfProjectWB keeps white lines and rfProjectBW black ones, so the filter has to match the
    // colour of the line or the line may be lost.
    ASSERT_TRUE(PxResampleTo(b.get(), &t, 7, 7, c.white ? rfProjectWB : rfProjectBW, false));
    ASSERT_EQ(t.GetPixelFormat(), px1g);
    // Counts target pixels in the colour of the line. A line across the whole page passes through
    // seven blocks, so fewer than 7 hits mean a gap. Column 99 and row 99 would vanish if the last
    // block ended early.
    int hits = 0;
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 7; ++x) hits += t.GetPixels_px1g(x, y) == c.white;
    // Blocks share their edge rows and columns, so a line at such an edge shows twice.
    EXPECT_GE(hits, 7) << "line " << c.lineX << "," << c.lineY << " white " << c.white;
  }
}

TEST_F(ProcTest, FastLinearAtScaleOneCopies) {
  auto b = test::grey_image(9, 5, [](int x, int y) { return x * 20 + y; });
  TPxBitmap t;
  t.Allocate(9, 5, px8g);
  // The fast routine is called directly with a target of equal size, so its own arithmetic runs at
  // ratio 1.
  PxResampleFastLinear8(b.get(), &t);
  EXPECT_EQ(test::pixels(&t), test::pixels(b.get()));
}

// The shrinking averages divide sums of 16-bit samples by multiplying: exact for every count,
// at the largest sums and just below each multiple.
TEST(SumDivider, TruncatesLikeDivisionForEveryCount) {
  for (std::uint64_t n = 1; n <= 5000; ++n) {
    const TPxSumDivider div(static_cast<int>(n));
    // Sums just below a multiple are the hard ones, since a slightly large reciprocal would round
    // them up. For n = 3, 3 * 65535 - 1 = 196604 must give 65534, not 65535.
    for (std::uint64_t sum : {std::uint64_t(0), n - 1, n, n * 65535, n * 65535 - 1, n * 32768 - 1, n * 1000 + n / 2})
      ASSERT_EQ(div(sum), sum / n) << sum << " / " << n;
  }
}

TEST_F(ProcTest, BilinearHalvingAveragesBlocks) {
  auto b = test::rgb_image(8, 6, [](int x, int y) { return TRGB{uint8_t(x * 30), uint8_t(y * 40), uint8_t((x + y) * 10)}; });
  TPxBitmap t;
  ASSERT_TRUE(PxResampleTo(b.get(), &t, 4, 3, rfBilinear, false));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      int r = 0, g = 0, bl = 0;
      for (int k = 0; k < 4; ++k) {
        // k runs over the 2x2 block, its low bit choosing the column and its high bit the row.
        // Target (1, 0) takes columns 2 and 3, so its blue is the mean of 60, 90, 60 and 90, which
        // is 75.
        const TRGB c = b->GetPixels(2 * x + (k & 1), 2 * y + (k >> 1));
        r += c.r;
        g += c.g;
        bl += c.b;
      }
      const TRGB o = t.GetPixels(x, y);
      EXPECT_NEAR(o.r, r / 4.0, 0.5);
      EXPECT_NEAR(o.g, g / 4.0, 0.5);
      EXPECT_NEAR(o.b, bl / 4.0, 0.5);
    }
}

TEST_F(ProcTest, BicubicOvershootIsClampedNotWrapped) {
  auto b = test::make(8, 8, px48RGB);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const std::uint16_t v = x < 4 ? 0 : 65535;
      b->SetPixels_px48RGB(x, y, TRGB48{v, v, v});
    }
  TPxBitmap t;
  ASSERT_TRUE(PxResampleTo(b.get(), &t, 37, 37, rfBicubic, false));
  ASSERT_EQ(t.GetPixelFormat(), px48RGB);
  // Left of the step the cubic undershoots (clamped to 0), right of it it overshoots (to 65535):
  // a wrapped value would show as the opposite extreme.
  for (int x = 0; x < 37; ++x) {
    const TRGB48 p = t.GetPixels_px48RGB(x, 18);
    if (x < 12) {
      EXPECT_LT(p.r, 1000) << x;
    }
    if (x > 25) {
      EXPECT_GT(p.r, 64535) << x;
    }
  }
  // Ringing may let a value fall by up to 1500 from one column to the next, while a wrapped value
  // would fall by far more. The sum is computed as int, so adding 1500 to 65535 does not overflow.
  for (int x = 1; x < 37; ++x) EXPECT_GE(t.GetPixels_px48RGB(x, 18).r + 1500, t.GetPixels_px48RGB(x - 1, 18).r) << x;
}

TEST_F(ProcTest, SmoothPathCompletesEveryTargetPixel) {
  // Awkward ratios: every target pixel must be covered exactly once (a constant stays constant).
  for (auto s : {std::tuple{7, 5, 3, 11}, std::tuple{1000, 3, 7, 999}, std::tuple{3, 1, 20000, 2}}) {
    auto [sw, sh, dw, dh] = s;
    auto b = test::rgb_image(sw, sh, [](int, int) { return TRGB{77, 150, 222}; });
    for (TResampleFilter f : {rfBilinear, rfBicubic}) {
      TPxBitmap t;
      ASSERT_TRUE(PxResampleTo(b.get(), &t, dw, dh, f, false));
      for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) ASSERT_EQ(t.GetPixels(x, y), (TRGB{77, 150, 222})) << sw << "->" << dw << " " << x << "," << y;
    }
  }
}

TEST_F(ProcTest, StretchCopiesThePalette) {
  auto b = test::make(6, 4, px8p);
  for (int i = 0; i < 256; ++i) b->SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), 3});
  b->Fill(17);
  TPxBitmap t;
  ASSERT_TRUE(PxResampleTo(b.get(), &t, 13, 9, rfNone, false));
  EXPECT_EQ(t.GetPixelFormat(), px8p);
  // Entry 200 was set to {200, 255 - 200, 3}. The pixel below must still be index 17, which means
  // that indexes were copied and not colours.
  EXPECT_EQ(t.GetPalette(200), (TRGB{200, 55, 3}));
  EXPECT_EQ(t.GetPixels_px8(12, 8), 17);
}

// ---- against ImageMagick ----

// Our filters beside ImageMagick's of the same definition (Bell is its Quadratic, BSpline its
// Spline, Nearest its Box). Both sides run on the same photo-like picture; the pixel mappings
// differ a little (ours puts the first and last pixels on the source's), hence a PSNR bound.
TEST_F(ProcTest, FiltersAgreeWithImageMagick) {
  const std::string src = (dir_ / "src.ppm").string();
  // The fixed seed makes the picture repeatable, so the measured values can be compared between
  // runs.
  if (proctest::RunTool({"convert", "-size", "320x240", "-seed", "11", "plasma:fractal", "-blur", "0x0.7", "-depth", "8",
                 src}) != 0)
    PAV_SKIP_WITHOUT_TOOL() << "ImageMagick convert not available";
  auto b = proctest::ReadPPM(src);
  ASSERT_TRUE(b);
  const struct {
    TResampleFilter f;
    const char* im;
  } filters[] = {{rfTriangle, "Triangle"}, {rfHermite, "Hermite"},   {rfBell, "Quadratic"},
                 {rfBSpline, "Spline"},    {rfLanczos3, "Lanczos"},  {rfMitchell, "Mitchell"},
                 {rfNearest, "Box"},       {rfLinear, "Triangle"},   {rfNone, "Point"},
                 {rfFastLinear, "Triangle"}, {rfBilinear, "Triangle"}, {rfBicubic, "Catrom"}};
  for (auto size : {std::pair{107, 80}, std::pair{500, 371}}) {
    for (auto f : filters) {
      // The exclamation mark makes ImageMagick use the exact size. Without it the aspect would be
      // kept, and 107x80 does not quite match that of 320x240.
      const std::string geom = std::to_string(size.first) + "x" + std::to_string(size.second) + "!";
      // Four filters share the name Triangle and therefore this file, which works because each
      // result is read back before the next one is written.
      const std::string out = (dir_ / (std::string("im_") + f.im + ".ppm")).string();
      ASSERT_EQ(proctest::RunTool({"convert", src, "-filter", f.im, "-resize", geom, "-depth", "8", out}), 0);
      auto im = proctest::ReadPPM(out);
      ASSERT_TRUE(im);
      TPxBitmap t;
      ASSERT_TRUE(PxResampleTo(b.get(), &t, size.first, size.second, f.f, false));
      const double db = test::psnr(&t, im.get(), size.first / 10);
      EXPECT_GE(db, 30.0) << "filter " << f.im << " (" << int(f.f) << ") to " << geom;
      // The property key has only the ImageMagick name and the width, so the four Triangle filters
      // overwrite one another and the last one stays. The printed line carries the filter number
      // and shows them all.
      RecordProperty(std::string(f.im) + "_" + std::to_string(size.first), std::to_string(db));
      std::printf("  %-10s %2d -> %s: %.1f dB\n", f.im, int(f.f), geom.c_str(), db);
    }
  }
}

}  // namespace resample_test
}  // namespace pav

namespace pav {
namespace resample_test {

TEST_F(ProcTest, ProcessingObjectResample) {
  // No image: nothing, no progress.
  int calls = 0, finished = 0, last = -1;
  TImageProc none;
  none.OnProgress = [&](void*, int) { ++calls; };
  none.Resample(10, 10, rfLinear, false);
  EXPECT_EQ(calls, 0);

  auto b = test::rgb_image(40, 30, [](int x, int) { return TRGB{uint8_t(x), 0, 0}; });
  TImageProc proc(b.get());
  proc.OnProgress = [&](void*, int p) { last = p; };
  proc.OnFinishWork = [&](void*) { ++finished; };
  // A call that changes nothing must not report finished work, whether the size is already right
  // or the request is refused.
  proc.Resample(40, 30, rfLinear, false);  // same size
  proc.Resample(-2, -2, rfLinear, false);  // refused
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(b->GetWidth(), 40);
  proc.Resample(160, -1, rfLanczos3, true);
  EXPECT_EQ(b->GetWidth(), 160);
  EXPECT_EQ(b->GetHeight(), 120);
  EXPECT_EQ(finished, 2);  // once through ResampleTo, once itself
  EXPECT_EQ(last, 100);
  TPxBitmap t;
  // A height of 0 means the current height, which is 120 after the resize above and no longer 30.
  // The attached image itself stays as it is, because the result goes to t.
  proc.ResampleTo(&t, 20, 0, rfNone, false);
  EXPECT_EQ(t.GetWidth(), 20);
  EXPECT_EQ(t.GetHeight(), 120);
  EXPECT_EQ(b->GetWidth(), 160);

  // With an owner every change saves an undo entry first.
  int owner = 0;
  // Only the address of owner matters. An int pointer selects the owner constructor, so the image
  // has to be attached separately.
  TImageProc undo(&owner);
  undo.SetAttachedPxBitmap(b.get());
  undo.Resample(80, 60, rfLinear, false);
  ASSERT_EQ(undo.UndoCount(), 1);
  EXPECT_EQ(undo.GetUndoCaptions(0), "Resample 80, 60");
}

}  // namespace resample_test
}  // namespace pav
