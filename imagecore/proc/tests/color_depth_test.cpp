/*
 * Checks the reduction of images to grey, one bit or a limited palette, the expansion back to 24
 * bits, colour counting and the row converter beneath such changes. Expected pixels come from a
 * second, plain computation in the test, such as the dither matrix or a brute-force window, or
 * from small hand-made images. Conversions through TImageProc replace the attached bitmap's
 * content and often its pixel format, so source values are read beforehand or from a copy. The
 * grey weights and the number of row workers are process-wide settings that some tests change.
 */
#include "imagecore/proc/color_depth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "imagecore/container/color.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/quantizer.h"
#include "imagecore/proc/tests/proc_test_util.h"

namespace pav {
namespace color_depth_test {

class ColorDepthTest : public proctest::ProcTest {};

// The 8 x 8 matrix as published, typed in again here: column x, row y -> kM[x % 8][y % 8].
constexpr int kM[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

std::unique_ptr<TPxBitmap> Uniform(int w, int h, TRGB c) {
  auto b = TPxBitmap::CreateSized(w, h, px24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixels_px24RGB(x, y, c);
  return b;
}

// The first table fits weights of 21, 71 and 8 percent for red, green and blue, with the fraction
// dropped: red 255 gives 53.55, so 53, and (10, 20, 30) gives 2.1 + 14.2 + 2.4 = 18.7, so 18.
TEST_F(ColorDepthTest, GreyFormulaUsesTheProcessWideWeightsAndTruncates) {
  struct Case {
    TRGB c;
    int grey;
  } cases[] = {
      {PxCreateRGB(255, 0, 0), 53}, {PxCreateRGB(0, 255, 0), 181}, {PxCreateRGB(0, 0, 255), 20},
      {PxCreateRGB(255, 255, 255), 255}, {PxCreateRGB(10, 20, 30), 18}, {PxCreateRGB(1, 1, 1), 1},
  };
  for (const auto& k : cases) EXPECT_EQ(TPxGrayWeights::Current().Gray(k.c), k.grey);
  PxCoreSettings().RedToGrayCoef = 30;
  PxCoreSettings().GreenToGrayCoef = 59;
  PxCoreSettings().BlueToGrayCoef = 11;
  // Current() has to be called again after the settings change. Red now gives 76.5, cut to 76, and
  // the blue pixel below gives 28.05, cut to 28.
  EXPECT_EQ(TPxGrayWeights::Current().Gray(PxCreateRGB(255, 0, 0)), 76);
  auto img = Uniform(2, 1, PxCreateRGB(0, 0, 255));
  TImageProc(img.get()).ConvertToGray();
  EXPECT_EQ(img->GetPixels_px24RGB(1, 0), (TRGB{28, 28, 28}));
}

TEST_F(ColorDepthTest, OrderedDitherFollowsTheMatrixForEveryGreyLevel) {
  // One 8 x 8 tile per grey level, stacked; white exactly when (grey >> 2) > M[x % 8][y % 8].
  auto img = TPxBitmap::CreateSized(8, 8 * 256, px24RGB);
  for (int y = 0; y < 8 * 256; ++y)
    for (int x = 0; x < 8; ++x) {
      const auto g = static_cast<std::uint8_t>(y / 8);
      img->SetPixels_px24RGB(x, y, TRGB{g, g, g});
    }
  PxConvert24ToBWOrdered(img.get(), nullptr);
  ASSERT_EQ(img->GetPixelFormat(), px1g);
  for (int y = 0; y < 8 * 256; ++y)
    for (int x = 0; x < 8; ++x) {
      const int g = y / 8;
      // Levels above 250 need their own rule: 255 >> 2 is 63, which is not greater than the matrix
      // cell holding 63, so a white page would otherwise show black specks.
      const bool white = g > 250 || (g >> 2) > kM[x][y % 8];
      ASSERT_EQ(img->GetPixels_px1g(x, y), white) << g << " at " << x << "," << y % 8;
    }
  // Pure grey 250 is black where the matrix holds 63 (x = 7, y = 0); 251 is always white.
  auto g250 = Uniform(8, 8, TRGB{250, 250, 250});
  PxConvert24ToBWOrdered(g250.get(), nullptr);
  EXPECT_FALSE(g250->GetPixels_px1g(7, 0));
  // A colour with one channel at 250 is not "all above 250".
  auto c = Uniform(8, 8, PxCreateRGB(255, 255, 250));
  // The grey of this colour is 254, and 254 >> 2 = 63 does not exceed the 63 at x = 7, y = 0. The
  // pixel turns black because the white rule looks at the three channels, not at the grey.
  PxConvert24ToBWOrdered(c.get(), nullptr);
  EXPECT_FALSE(c->GetPixels_px1g(7, 0));
}

// A threshold of 0 or more is used as given, -1 asks for the grey of the mean colour and -2 for
// maximum entropy. A pixel is white when its grey is at or above the resolved threshold.
TEST_F(ColorDepthTest, ThresholdsFixedAutomaticAndMaximumEntropy) {
  // Fixed 128 over every grey level: 127 black, 128 white.
  auto ramp = TPxBitmap::CreateSized(256, 1, px24RGB);
  for (int x = 0; x < 256; ++x) ramp->SetPixels_px24RGB(x, 0, TRGB{std::uint8_t(x), std::uint8_t(x), std::uint8_t(x)});
  auto fixed = TPxBitmap::CreateCopy(ramp.get());
  TImageProc(fixed.get()).ConvertToBWThreshold(128);
  for (int x = 0; x < 256; ++x) EXPECT_EQ(fixed->GetPixels_px1g(x, 0), x >= 128) << x;
  // Automatic: the grey of the mean colour (127 for the full ramp).
  EXPECT_EQ(PxResolveThreshold(ramp.get(), -1), 127);
  // Maximum entropy of a two-level page falls between the levels.
  auto page = TPxBitmap::CreateSized(10, 10, px8g);
  page->Fill(230);
  for (int x = 0; x < 10; ++x) page->SetPixels_px8(x, 4, 20);
  const int t = PxResolveThreshold(page.get(), -2);
  EXPECT_GT(t, 20);
  // 230 itself is allowed because a pixel equal to the threshold counts as white; any value from
  // 21 to 230 separates the two levels.
  EXPECT_LE(t, 230);
  auto bw = TPxBitmap::CreateSized(10, 10, px1g);
  PxConvert24ToBWThresholdInto(page.get(), bw.get(), -2, nullptr);
  EXPECT_FALSE(bw->GetPixels_px1g(3, 4));
  EXPECT_TRUE(bw->GetPixels_px1g(3, 5));
  // Three levels: the t of largest psi.
  auto three = TPxBitmap::CreateSized(30, 1, px8g);
  for (int x = 0; x < 30; ++x) three->SetPixels_px8(x, 0, x < 10 ? 10 : x < 20 ? 100 : 200);
  // The three levels are equally frequent, so splitting off the lowest or the highest is equally
  // good. Each value from 11 to 100 makes the same first split, and the test accepts just the
  // lowest value of either split.
  const int t3 = PxResolveThreshold(three.get(), -2);
  EXPECT_TRUE(t3 == 11 || t3 == 101) << t3;
  // The source may be of any format: 16-bit greys use their high byte.
  auto g16 = TPxBitmap::CreateSized(2, 1, px16g);
  // This is 32767, whose high byte is 127. Rounding to 8 bits instead of taking the high byte
  // would give 128 and turn the pixel white.
  g16->SetPixels_px16g(0, 0, 127 * 256 + 255);
  g16->SetPixels_px16g(1, 0, 128 * 256);
  auto out = TPxBitmap::CreateSized(2, 1, px1g);
  PxConvert24ToBWThresholdInto(g16.get(), out.get(), 128, nullptr);
  EXPECT_FALSE(out->GetPixels_px1g(0, 0));
  EXPECT_TRUE(out->GetPixels_px1g(1, 0));
  // A grey page, cut as it stands, gives the bits its RGB form gives, for every kind of threshold.
  for (const int threshold : {-1, -2, 128}) {
    SCOPED_TRACE(threshold);
    // A width of 67 leaves the last byte of each 1-bit row partly used, so the checksums also
    // cover the row ends. The RGB copy is made after the reduction to grey, which gives both
    // images the same levels.
    auto photo = proctest::MakePhoto(67, 23);
    photo->SetPixelFormat(px8g);
    auto wide = TPxBitmap::CreateCopy(photo.get());
    wide->SetPixelFormat(px24RGB);
    ASSERT_EQ(photo->GetPixelFormat(), px8g);
    ASSERT_EQ(wide->GetPixelFormat(), px24RGB);
    TImageProc(photo.get()).ConvertToBWThreshold(threshold);
    TImageProc(wide.get()).ConvertToBWThreshold(threshold);
    ASSERT_EQ(photo->GetPixelFormat(), px1g);
    EXPECT_EQ(proctest::Checksum(photo.get()), proctest::Checksum(wide.get()));
  }
}

TEST_F(ColorDepthTest, FloydSteinbergOnAGeneratedImage) {
  auto img = proctest::MakePhoto(64, 64);
  auto grey = TPxBitmap::CreateCopy(img.get());
  const TPxGrayWeights gw = TPxGrayWeights::Current();
  double sum = 0;
  // The grey sum must be taken before the conversion, which overwrites the same bitmap with bits.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) sum += gw.Gray(img->GetPixels_px24RGB(x, y));
  TImageProc proc(img.get());
  std::vector<int> progress;
  proc.OnProgress = [&](void*, int p) { progress.push_back(p); };
  proc.ConvertToBW_FloydSteinberg();
  ASSERT_EQ(img->GetPixelFormat(), px1g);
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  // Error diffusion keeps the mean: white pixels x 255 within a row's worth of the grey sum.
  int white = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) white += img->GetPixels_px1g(x, y);
  EXPECT_NEAR(white * 255.0, sum, 64 * 255.0);
  // Pins the exact bits. A change to the generated photo, the grey weights or the way errors are
  // spread alters this value, even where the mean check above still passes.
  EXPECT_EQ(proctest::Checksum(img.get()), 0x461b3e98927b7ab2ull);
  // Uniform mid grey gives a pattern, not a flat page, and rows differ by the serpentine.
  auto mid = Uniform(16, 4, TRGB{128, 128, 128});
  TImageProc(mid.get()).ConvertToBW_FloydSteinberg();
  int set = 0;
  for (int x = 0; x < 16; ++x) set += mid->GetPixels_px1g(x, 0);
  EXPECT_GT(set, 0);
  EXPECT_LT(set, 16);
}

TEST_F(ColorDepthTest, LocalThresholdModesAndRefusedWindow) {
  // Left half dark gradient, right half bright: each pixel against its 4 x 4 neighbourhood.
  auto img = TPxBitmap::CreateSized(16, 8, px24RGB);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      // The values alternate like a chessboard, 20 and 60 on the left, 180 and 220 on the right.
      // Windows near x = 8 mix both halves, which is where the three modes differ most.
      const auto v = static_cast<std::uint8_t>((x < 8 ? 20 : 180) + ((x + y) & 1) * 40);
      img->SetPixels_px24RGB(x, y, TRGB{v, v, v});
    }
  // Reference threshold computed directly from the source. A window of 4 has no middle pixel and
  // runs from one before to two after; at the borders it shrinks instead of repeating pixels. The
  // mean drops its fraction, and the median of an even count is the upper of the two middle
  // values.
  auto brute = [&](int x, int y, TPxThreshMode mode) {
    std::vector<int> win;
    for (int yy = y - 1; yy <= y + 2; ++yy)
      for (int xx = x - 1; xx <= x + 2; ++xx)
        if (xx >= 0 && yy >= 0 && xx < 16 && yy < 8) win.push_back(img->GetPixels_px24RGB(xx, yy).r);
    std::sort(win.begin(), win.end());
    int s = 0;
    for (int v : win) s += v;
    if (mode == pxtMean) return s / static_cast<int>(win.size());
    if (mode == pxtMedian) return win[win.size() / 2];
    return (win.front() + win.back()) >> 1;
  };
  for (TPxThreshMode mode : {pxtMean, pxtMedian, pxtMeanMinMax}) {
    auto work = TPxBitmap::CreateCopy(img.get());
    // The last argument is subtracted from the local threshold. Inside the left half a window
    // holds eight 20s and eight 60s, so the mean is 40 and the cut 35: 60 becomes white and 20
    // black.
    TImageProc(work.get()).ConvertToBWLocalThreshold(4, mode, 5);
    ASSERT_EQ(work->GetPixelFormat(), px1g);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x)
        EXPECT_EQ(work->GetPixels_px1g(x, y), img->GetPixels_px24RGB(x, y).r >= brute(x, y, mode) - 5)
            << int(mode) << " " << x << "," << y;
  }
  auto keep = TPxBitmap::CreateCopy(img.get());
  // A window of 1 is refused, which shows in the bitmap keeping its 24-bit format.
  TImageProc(keep.get()).ConvertToBWLocalThreshold(1, pxtMean, 0);
  EXPECT_EQ(keep->GetPixelFormat(), px24RGB);
}

TEST_F(ColorDepthTest, ConvertToColourCounts) {
  auto photo = proctest::MakePhoto(40, 30);
  {
    auto img = TPxBitmap::CreateCopy(photo.get());
    TImageProc(img.get()).ConvertTo(2, pxOrdered);
    EXPECT_EQ(img->GetPixelFormat(), px1g);
  }
  {
    auto img = TPxBitmap::CreateCopy(photo.get());
    TImageProc proc(img.get());
    // Two colours switch the bitmap to 1 bit, but three keep the 24-bit format and just limit the
    // colours used.
    proc.ConvertTo(3, pxOrdered);
    EXPECT_EQ(img->GetPixelFormat(), px24RGB);
    EXPECT_LE(proc.CalcImageNumColors(), 3);
  }
  {
    auto img = TPxBitmap::CreateCopy(photo.get());
    int owner = 0;
    TImageProc proc(&owner);
    proc.SetAttachedPxBitmap(img.get());
    int finished = 0;
    proc.OnFinishWork = [&](void*) { ++finished; };
    // With this many colours allowed the pixels stay as they are, yet the call still reports its
    // end once and records an undo entry.
    proc.ConvertTo(65535, pxOrdered);
    EXPECT_EQ(proctest::Checksum(img.get()), proctest::Checksum(photo.get()));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(proc.GetUndoCaptions(0), "ConvertTo 65535");
  }
  {
    auto img = TPxBitmap::CreateCopy(photo.get());
    TRGB pal[256] = {};
    TImageProc proc(img.get());
    // The palette is an output here: the call fills the first 8 entries, and the pixels, still
    // 24-bit, must use none but those.
    proc.ConvertToPalette(8, pal, pxOrdered);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const TRGB c = img->GetPixels_px24RGB(x, y);
        EXPECT_TRUE(std::find(pal, pal + 8, c) != pal + 8);
      }
    TRGB bw[2] = {};
    auto one = TPxBitmap::CreateCopy(photo.get());
    TImageProc(one.get()).ConvertToPalette(2, bw, pxThreshold);
    EXPECT_EQ(bw[1], (TRGB{255, 255, 255}));
    EXPECT_EQ(one->GetPixelFormat(), px1g);
  }
}

TEST_F(ColorDepthTest, ColourCountCoversEveryFormat) {
  struct Case {
    TPxPixelFormat f;
    int expected;
  } cases[] = {{px1g, 2}, {px8g, 3}, {px8p, 3}, {px16g, 3}, {px48RGB, 3}, {px24RGB, 3}, {px32RGB, 3}};
  for (const auto& k : cases) {
    auto img = TPxBitmap::CreateSized(9, 2, k.f);
    if (k.f == px8p)
      for (int i = 0; i < 256; ++i) img->SetPalette(i, PxCreateRGB(i, 0, 0));
    const int bytes = img->GetBitCount() / 8;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 9; ++x) {
        std::uint8_t* p = img->GetScanLine(y) + x * bytes;
        if (k.f == px1g) continue;
        // Filling the whole pixel with 1, 41 or 81 gives three distinct colours at each depth. The
        // palette set above has a different red for each index, so three indexes also mean three
        // colours there.
        std::memset(p, 40 * (x % 3) + 1, bytes);
      }
    // An image of one colour is still expected to count 2: for px1g the result follows from the
    // format, not from the pixels in use.
    if (k.f == px1g) img->Fill(0);
    TImageProc proc(img.get());
    EXPECT_EQ(proc.CalcImageNumColors(), k.expected) << int(k.f);
  }
}

TEST_F(ColorDepthTest, ExpansionAndBackTo24Bit) {
  auto bw = TPxBitmap::CreateSized(13, 2, px1g);
  bw->Fill(0);
  for (int x = 0; x < 13; x += 3) bw->SetPixels_px1g(x, 1, true);
  // The alpha value is set before the conversion and read after it, because changing the pixel
  // format must not lose the alpha channel.
  bw->GetAlphaChannel()->SetPixels_px8(0, 0, 7);
  TImageProc proc(bw.get());
  proc.ConvertTo24Bit();
  ASSERT_EQ(bw->GetPixelFormat(), px24RGB);
  for (int x = 0; x < 13; ++x) {
    EXPECT_EQ(bw->GetPixels_px24RGB(x, 0), (TRGB{0, 0, 0}));
    const std::uint8_t v = x % 3 == 0 ? 255 : 0;
    EXPECT_EQ(bw->GetPixels_px24RGB(x, 1), (TRGB{v, v, v}));
  }
  EXPECT_EQ(bw->GetAlpha(0, 0), 7);
  // Other formats are left as they are.
  auto g = TPxBitmap::CreateSized(3, 3, px8g);
  g->Fill(9);
  TImageProc(g.get()).ConvertTo24Bit();
  EXPECT_EQ(g->GetPixelFormat(), px8g);
  // The 24-byte table entries.
  const std::uint8_t* t = PxExpansionTable();
  EXPECT_EQ(t[0xA0 * 24 + 0], 255);
  EXPECT_EQ(t[0xA0 * 24 + 3], 0);
  EXPECT_EQ(t[0xA0 * 24 + 6], 255);
}

TEST_F(ColorDepthTest, TwoColourImagesBecomeOneBitWithTheDarkerColourFirst) {
  auto img = Uniform(20, 5, TRGB{255, 255, 255});
  for (int x = 3; x < 9; ++x) img->SetPixels_px24RGB(x, 2, TRGB{0, 0, 0});
  TRGB c1{}, c2{};
  // White is met first in the image, yet black must come out as c1, so the order goes by
  // brightness. A set bit stands for c2, the lighter colour. One colour, or three as at the end of
  // the test, gives no bitmap.
  auto bits = PxBitmapTo1BitIfTwoColors(img.get(), c1, c2);
  ASSERT_TRUE(bits);
  EXPECT_EQ(c1, (TRGB{0, 0, 0}));
  EXPECT_EQ(c2, (TRGB{255, 255, 255}));
  EXPECT_TRUE(bits->GetPixels_px1g(0, 0));
  EXPECT_FALSE(bits->GetPixels_px1g(4, 2));
  auto one = Uniform(4, 4, TRGB{1, 2, 3});
  EXPECT_FALSE(PxBitmapTo1BitIfTwoColors(one.get(), c1, c2));
  one->SetPixels_px24RGB(0, 0, TRGB{0, 0, 0});
  one->SetPixels_px24RGB(1, 3, TRGB{9, 9, 9});
  EXPECT_FALSE(PxBitmapTo1BitIfTwoColors(one.get(), c1, c2));
}

// The numbers after the buffers are the source depth, then the palette size, the pixel count and
// the target depth. The result is the count of bytes written, with a partly used byte counted
// whole: nine 4-bit pixels give 5.
TEST_F(ColorDepthTest, RowConverterPairs) {
  const TRGB pal[4] = {TRGB{0, 0, 0}, TRGB{255, 255, 255}, TRGB{1, 2, 3}, TRGB{4, 5, 6}};
  const std::uint8_t bits1[2] = {0xA5, 0x80};  // 1010 0101 1
  std::uint8_t out[64] = {};
  EXPECT_EQ(PxConvertRow(bits1, out, 1, nullptr, pal, 4, 9, 8), 9);
  const std::uint8_t expect8[9] = {1, 0, 1, 0, 0, 1, 0, 1, 1};
  EXPECT_EQ(std::memcmp(out, expect8, 9), 0);
  std::memset(out, 0, sizeof out);
  EXPECT_EQ(PxConvertRow(bits1, out, 1, nullptr, pal, 4, 9, 4), 5);
  EXPECT_EQ(out[0], 0x10);
  EXPECT_EQ(out[4], 0x10);
  // The buffer starts as all ones so that the check for 0x80 proves the seven unused bits of the
  // second byte are cleared.
  std::uint8_t back[2] = {0xFF, 0xFF};
  EXPECT_EQ(PxConvertRow(expect8, back, 8, nullptr, pal, 4, 9, 1), 2);
  EXPECT_EQ(back[0], 0xA5);
  EXPECT_EQ(back[1], 0x80);
  // The high half comes first, so these are the palette indexes 2, 3 and 1; the last half byte
  // lies beyond the three pixels.
  const std::uint8_t nib[2] = {0x23, 0x10};
  EXPECT_EQ(PxConvertRow(nib, out, 4, nullptr, pal, 4, 3, 24), 9);
  EXPECT_EQ(out[0], 1);  // pal[2].b
  EXPECT_EQ(out[3], 4);  // pal[3].b
  EXPECT_EQ(out[6], 255);
  // 24 -> 8 through a quantiser returns the pixel count; 32 -> 24 drops the fourth byte.
  auto img = Uniform(5, 1, TRGB{10, 20, 30});
  img->SetPixels_px24RGB(4, 0, TRGB{40, 50, 60});
  TRGB qpal[256];
  TPxQuantizer q(img.get(), qpal, 16);
  EXPECT_EQ(PxConvertRow(img->GetScanLine(0), out, 24, &q, qpal, 16, 5, 8), 5);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[4], 1);
  const std::uint8_t px32[8] = {1, 2, 3, 99, 4, 5, 6, 99};
  EXPECT_EQ(PxConvertRow(px32, out, 32, nullptr, pal, 4, 2, 24), 6);
  EXPECT_EQ(out[3], 4);
  // A pair of depths the converter does not support is reported by a result of 0.
  EXPECT_EQ(PxConvertRow(px32, out, 32, nullptr, pal, 4, 2, 16), 0);
  EXPECT_EQ(PxConvertRow(px32, out, 4, nullptr, pal, 4, 2, 1), 0);
}

TEST_F(ColorDepthTest, SameOutputWithOneAndEightRowWorkers) {
  auto photo = proctest::MakePhoto(203, 157);
  auto run = [&](int workers, auto op) {
    PxSetRowWorkers(workers);
    auto img = TPxBitmap::CreateCopy(photo.get());
    TImageProc proc(img.get());
    op(proc);
    return proctest::Checksum(img.get());
  };
  const std::vector<std::function<void(TImageProc&)>> ops = {
      [](TImageProc& p) { p.ConvertTo(256, pxOrdered); },
      [](TImageProc& p) { p.ConvertTo(16, pxOrdered); },
      [](TImageProc& p) { p.ConvertToBWOrdered(); },
      [](TImageProc& p) { p.ConvertToBWThreshold(-2); },
      [](TImageProc& p) { p.ConvertToBWLocalThreshold(9, pxtMedian, 3); },
      [](TImageProc& p) { p.ConvertToGray(); },
      [](TImageProc& p) { p.Negative(); },
      [](TImageProc& p) { p.DisposeChannels("RGB"); },
  };
  for (std::size_t i = 0; i < ops.size(); ++i) EXPECT_EQ(run(1, ops[i]), run(8, ops[i])) << "operation " << i;
  // An image kept in a temporary file gives the same result (one band, a row mapped at a time).
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // Set again on each pass because run(1, ...) at the end of the pass leaves the process at one
    // worker.
    PxSetRowWorkers(8);
    auto onDisk = std::make_unique<TPxBitmap>();
    // The limit has to be 0 before Assign, which is when the image is stored. The location check
    // below makes sure the pass does not merely repeat the in-memory case.
    onDisk->SetMinFileSize(0);
    onDisk->Assign(photo.get());
    ASSERT_EQ(onDisk->GetLocation(), pxFile);
    TImageProc proc(onDisk.get());
    ops[i](proc);
    EXPECT_EQ(proctest::Checksum(onDisk.get()), run(1, ops[i])) << "operation " << i << " on disk";
  }
}

}  // namespace color_depth_test
}  // namespace pav
