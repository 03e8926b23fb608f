/*
 * Checks edge detection, skew measurement and page orientation on bitmaps whose right answer is
 * known beforehand. The text page is rendered and rotated by ImageMagick and read back from a
 * file; the other inputs are drawn in memory. The edge filters replace the bitmap's pixels and
 * format, while the skew functions return degrees, positive when lines fall to the right.
 */
#include "imagecore/proc/edges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "imagecore/proc/tests/filter_test_helpers.h"

namespace pav {
namespace edges_test {

bool all_white(TPxBitmap* b) {
  for (int y = 0; y < b->GetHeight(); ++y)
    for (int x = 0; x < b->GetWidth(); ++x)
      if (!b->GetPixels_px1g(x, y)) return false;
  return true;
}

TEST(ShenCastan, UniformIsWhiteAndAStepGivesAnEdgeWithAWhiteFrame) {
  auto u = test::uniform(40, 30, TRGB{80, 80, 80});
  TPxBitmap e;
  PxShenCastan(u.get(), &e, 7, 0.99, 0.9, 0, true);
  ASSERT_EQ(e.GetPixelFormat(), px1g);
  EXPECT_TRUE(all_white(&e));
  auto s = test::uniform(40, 30, TRGB{20, 20, 20});
  for (int y = 0; y < 30; ++y)
    for (int x = 20; x < 40; ++x) s->SetPixels_px24RGB(x, y, TRGB{220, 220, 220});
  std::vector<int> progress;
  // Source and destination are one bitmap here, so the 24-bit input must come back as px1g for the
  // reads below. The six reports are i * 100 / 6 cut to whole numbers: 16, 33, 50 and so on.
  PxShenCastan(s.get(), s.get(), 7, 0.99, 0.9, 0, true, [&](void*, int p) { progress.push_back(p); });
  EXPECT_EQ(progress, (std::vector<int>{16, 33, 50, 66, 83, 100}));
  int black = 0;
  // The step lies between columns 19 and 20, so a black pixel in either one counts for the row.
  // Row 29 belongs to the white frame and is left out, leaving 29 rows of which at least 21 must
  // show the edge.
  for (int y = 0; y < 29; ++y) black += !s->GetPixels_px1g(19, y) || !s->GetPixels_px1g(20, y);
  EXPECT_GT(black, 20);
  for (int y = 0; y < 30; ++y) EXPECT_TRUE(s->GetPixels_px1g(0, y));
  for (int x = 0; x < 40; ++x) EXPECT_TRUE(s->GetPixels_px1g(x, 29));
}

// A 1-bit page with black lines falling by `drop` pixels over its width.
std::unique_ptr<TPxBitmap> lines(int w, int h, double slope) {
  auto b = TPxBitmap::CreateSized(w, h, px1g);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixels_px1g(x, y, true);
  for (int base = 20; base < h - 20; base += 25)
    for (int x = 10; x < w - 10; ++x) {
      const int y = base + static_cast<int>(std::lround(x * slope));
      if (y >= 0 && y < h) b->SetPixels_px1g(x, y, false);
    }
  return b;
}

TEST(HoughSkew, ArgumentAndSignTable) {
  // atan(0.01) is 0.573 degrees, which a 0.1 grid rounds to 0.6; the tolerance of 0.11 also lets
  // the neighbours 0.5 and 0.7 pass.
  auto down = lines(1000, 200, 0.01);  // one pixel over 100 to the right
  EXPECT_NEAR(PxHoughSkew(down.get(), {}, 50, 0.1), 0.6, 0.11);
  auto up = lines(1000, 200, -0.01);
  EXPECT_NEAR(PxHoughSkew(up.get(), {}, 50, 0.1), -0.6, 0.11);
  // The same sloping page yields 0 for these arguments, as does a page without black pixels
  // further down, so a result of 0 doesn't tell a caller which case it met.
  EXPECT_EQ(PxHoughSkew(down.get(), {}, 0, 0.1), 0);
  EXPECT_EQ(PxHoughSkew(down.get(), {}, 1, 1), 0);
  EXPECT_EQ(PxHoughSkew(down.get(), {}, 50, 0.05), 0);
  EXPECT_EQ(PxHoughSkew(down.get(), {}, 50, 1.5), 0);
  EXPECT_EQ(PxHoughSkew(down.get(), {}, 181, 0.1), 0);
  EXPECT_NEAR(PxHoughSkew(down.get(), {}, 50, 0.45), 0.5, 1e-9);  // works as 0.4: half degrees
  auto white = TPxBitmap::CreateSized(64, 64, px1g);
  white->Fill(1);
  EXPECT_EQ(PxHoughSkew(white.get(), {}, 50, 0.1), 0);
  EXPECT_EQ(PxSkewDetection(test::uniform(200, 100, TRGB{255, 255, 255}).get(), 100, 50, {}, true, 0.1), 0);
  auto rgb = test::uniform(8, 8, TRGB{0, 0, 0});
  EXPECT_EQ(PxHoughSkew(rgb.get(), {}, 50, 0.1), 0);
}

// Padding bits past the width are not pixels: a white page 1 pixel wide has none to vote.
TEST(HoughSkew, RowPaddingDoesNotVote) {
  auto b = TPxBitmap::CreateSized(3, 50, px1g);
  // 0xE0 sets the three pixel bits to white and clears the five that follow, which would read as
  // black if the detector counted them.
  for (int y = 0; y < 50; ++y) std::memset(b->GetScanLine(y), 0xE0, static_cast<std::size_t>(b->GetRowLen()));
  EXPECT_EQ(PxHoughSkew(b.get(), {}, 50, 0.1), 0);
}

// A text page in DejaVu Sans rotated clockwise (ImageMagick's positive angle) falls to the right.
TEST(SkewDetection, FindsTheAngleOfARotatedTextPage) {
  std::vector<std::string> draw{"-size", "1000x1300", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "22", "-fill", "black"};
  const char* words = "The quick brown fox jumps over the lazy dog while five boxing wizards jump quickly";
  for (int i = 0; i < 30; ++i) {
    draw.push_back("-annotate");
    draw.push_back("+60+" + std::to_string(80 + i * 38));
    draw.push_back(words);
  }
  for (int angle : {3, -3}) {
    std::vector<std::string> args = draw;
    // The white background fills the corners that rotation adds, and 8-bit depth gives the maximum
    // value of 255 that read_pnm insists on.
    args.insert(args.end(), {"-background", "white", "-rotate", std::to_string(angle), "-type", "TrueColor", "-depth", "8"});
    const auto out = test::temp_dir() / ("page" + std::to_string(angle + 10) + ".ppm");
    std::vector<std::string> argv{"convert"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("ppm:" + out.string());
    ASSERT_TRUE(test::run(argv));
    auto img = test::read_pnm(out);
    ASSERT_TRUE(img);
    const double skew = PxSkewDetection(img.get(), 500, 50, {}, true, 0.1);
    EXPECT_NEAR(skew, angle, 0.2) << angle;
    EXPECT_NEAR(PxSkewDetectionFine(img.get(), 2, false, 0.1, skew), angle, 0.3);
  }
}

TEST(Sobel, FlatIsZeroAndAStepIsBright) {
  auto s = test::uniform(10, 6, TRGB{10, 10, 10});
  for (int y = 0; y < 6; ++y)
    for (int x = 5; x < 10; ++x) s->SetPixels_px24RGB(x, y, TRGB{250, 250, 250});
  PxSobel(s.get());
  ASSERT_EQ(s->GetPixelFormat(), px8g);
  EXPECT_EQ(s->GetPixels_px8(2, 2), 0);
  EXPECT_EQ(s->GetPixels_px8(4, 2), 240);  // 4 x 240 / 4
  EXPECT_EQ(s->GetPixels_px8(4, 0), 0);    // border row
  auto d = test::uniform(5, 5, TRGB{0, 0, 0});
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      if (x + y > 4) d->SetPixels_px24RGB(x, y, TRGB{255, 255, 255});
  // At the centre both gradients are 3 x 255 = 765, so the result is still above 255 after the
  // division by 4 and must be clamped, not wrapped.
  PxSobel(d.get());
  EXPECT_EQ(d->GetPixels_px8(2, 2), 255);  // a strong diagonal stays brightest
}

TEST(Orientation, LinesAcrossOrDown) {
  auto rows = lines(200, 200, 0);
  EXPECT_EQ(PxCalcOrientation(rows.get()), 0);
  auto cols = TPxBitmap::CreateSized(200, 200, px1g);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) cols->SetPixels_px1g(x, y, x % 25 != 0);
  EXPECT_EQ(PxCalcOrientation(cols.get()), 90);
}

}  // namespace edges_test
}  // namespace pav
