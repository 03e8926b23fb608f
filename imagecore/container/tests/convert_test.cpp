// Every (source, target) pair of pixel formats on one generated image: the result matches the
// conversion rules pixel for pixel, the source is never changed, and lossless pairs round-trip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/color.h"
#include "imagecore/container/core_settings.h"

namespace pav {
namespace {

constexpr TPxPixelFormat kFormats[] = {px1g, px8p, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB};
// Indexed by the enum value, so the order must follow TPxPixelFormat; the entry for 0 keeps the
// rest in step.
const char* kNames[] = {"null", "1g", "8p", "8g", "16g", "24RGB", "32f", "CMYK", "48RGB", "CIELab", "32RGB"};

// A 37 x 11 image (odd width: partial 1-bit bytes, row padding) of seeded pseudo-random pixels.
std::unique_ptr<TPxBitmap> make_image(TPxPixelFormat f) {
  auto b = TPxBitmap::CreateSized(37, 11, f);
  // A fixed seed per format repeats the same image on each run and gives different formats
  // different data.
  std::mt19937 gen(1234 + f);
  // Enough bytes to cover the pixels with a partial last byte: 37 / 8 + 1 = 5 for 1 bit. For
  // whole-byte formats it is one too many, so the loop below also stops at the row length.
  const int n = PxPixelFormatBitCount[f] * 37 / 8 + 1;
  for (int y = 0; y < 11; ++y) {
    std::uint8_t* row = b->GetScanLine(y);
    if (f == px32f) {
      // Floats are generated as thousandths from 0 to 1, since random bytes could form NaN or huge
      // values that the rules below do not cover.
      for (int x = 0; x < 37; ++x) reinterpret_cast<float*>(row)[x] = (gen() % 1001) / 1000.0f;
    } else {
      for (int i = 0; i < n && i < b->GetRowLen(); ++i) row[i] = static_cast<std::uint8_t>(gen());
    }
  }
  // A random palette makes index and colour unrelated, so a conversion that took the index for a
  // grey level would fail.
  if (f == px8p)
    for (int i = 0; i < 256; ++i) b->GetPaletteBuffer()[i] = PxUnpackRGB(gen());
  return b;
}

// The weights add up to 100, so a grey colour comes back unchanged: (v * 21 + v * 71 + v * 8) /
// 100 = v. Integer division truncates, and expected values depend on that.
int y8(TRGB c) { return (c.r * 21 + c.g * 71 + c.b * 8) / 100; }
// The 16-bit counterpart with weights that add up to 1000; the largest sum, 65535 * 1000, still
// fits an int.
std::uint16_t y16(int r, int g, int b) { return static_cast<std::uint16_t>((r * 212 + g * 713 + b * 75) / 1000); }

// The bytes of the target pixel as the conversion rules give them.
std::vector<std::uint8_t> expected(TPxBitmap& s, TPxPixelFormat t, int x, int y) {
  // The order matters: rules that work from the source's own precision return first, and what is
  // left falls through to the 24-bit colour. Targets of px1g, and px8p from a colour source, are
  // checked in the test itself and do not come here.
  const TPxPixelFormat f = s.GetPixelFormat();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(PxPixelFormatBitCount[t] + 7) / 8);
  // Copies the value's raw bytes, so the type passed must have exactly the size and layout of the
  // target pixel.
  auto put = [&](const auto& v) { std::memcpy(out.data(), &v, sizeof v); };
  const std::uint8_t* row = s.GetScanLine(y);
  // Direct rules that keep more than the 24-bit colour would.
  if (f == px1g && t == px8p) return {static_cast<std::uint8_t>(s.GetPixels_px1g(x, y) ? 1 : 0)};
  if (f == px8g) {
    const std::uint8_t v = row[x];
    if (t == px8p) return {v};
    // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and the high byte
    // gives back the original.
    if (t == px16g) { put(static_cast<std::uint16_t>(v * 257)); return out; }
    if (t == px32f) { put(v / 255.0f); return out; }
  }
  if (f == px16g) {
    const std::uint16_t w = s.GetPixels_px16g(x, y);
    // Taking the high byte truncates: 0x12FF gives 0x12.
    if (t == px8p || t == px8g) return {static_cast<std::uint8_t>(w >> 8)};
    if (t == px32f) { put(w / 65535.0f); return out; }
    if (t == px48RGB) { put(TRGB48{w, w, w}); return out; }
  }
  if (f == px32f) {
    const float v = s.GetPixels_px32f(x, y);
    // Truncated, not rounded: 0.5 gives 127.5 and is stored as 127.
    if (t == px8p) return {static_cast<std::uint8_t>(v * 255.0f)};
    if (t == px16g) { put(static_cast<std::uint16_t>(v * 65535.0f)); return out; }
    if (t == px48RGB) { const auto w = static_cast<std::uint16_t>(v * 65535.0f); put(TRGB48{w, w, w}); return out; }
  }
  if (f == px48RGB) {
    const TRGB48 p = s.GetPixels_px48RGB(x, y);
    // Worked out from all 16 bits of the channels; going through GetPixels would first cut them to
    // 8.
    if (t == px16g) { put(y16(p.r, p.g, p.b)); return out; }
    if (t == px32f) { put(static_cast<float>((p.r * 0.2126 + p.g * 0.7152 + p.b * 0.0722) / 65535.0)); return out; }
  }
  // Everything else: the pixel as a colour, then the colour rule of the target.
  const TRGB c = s.GetPixels(x, y);
  switch (t) {
    case px8g: return {static_cast<std::uint8_t>(y8(c))};
    case px16g: put(y16(c.r * 257, c.g * 257, c.b * 257)); return out;
    case px24RGB: put(c); return out;
    case px32f: put(static_cast<float>((c.r * 0.2126 + c.g * 0.7152 + c.b * 0.0722) / 255.0)); return out;
    case pxCMYK: put(static_cast<std::uint32_t>(RGBToCMYK(PxPackRGB(c)))); return out;
    case px48RGB: put(PxCreateRGB48(c.r * 257, c.g * 257, c.b * 257)); return out;
    case pxCIELab: put(PxRGBToCIELab(c)); return out;
    // The source has no fourth byte to offer, so the target's is set to 255.
    case px32RGB: put(TRGBA{c.b, c.g, c.r, 255}); return out;
    default: return out;
  }
}

std::vector<std::uint8_t> pixel_bytes(TPxBitmap& b, int x, int y) {
  // Needs a format of whole bytes; for px1g the count would be 0 and any two pixels would compare
  // equal.
  const int n = b.GetBitCount() / 8;
  const std::uint8_t* p = b.GetScanLine(y) + x * n;
  return std::vector<std::uint8_t>(p, p + n);
}

std::vector<std::uint8_t> image_bytes(TPxBitmap& b) {
  std::vector<std::uint8_t> v;
  // Leaves out row padding, whose content is not part of the image. 37 one-bit pixels take (37 +
  // 7) / 8 = 5 bytes, and the last of them uses 37 & 7 = 5 bits, so the mask below keeps 0xF8.
  const std::int64_t n = (static_cast<std::int64_t>(b.GetWidth()) * b.GetBitCount() + 7) / 8;
  for (int y = 0; y < b.GetHeight(); ++y) {
    v.insert(v.end(), b.GetScanLine(y), b.GetScanLine(y) + n);
    // Bits past the last pixel of a 1-bit row are padding.
    if (b.GetPixelFormat() == px1g && (b.GetWidth() & 7)) v.back() &= static_cast<std::uint8_t>(0xFF << (8 - (b.GetWidth() & 7)));
  }
  return v;
}

class ConvertPair : public ::testing::TestWithParam<std::tuple<TPxPixelFormat, TPxPixelFormat>> {
 protected:
  void SetUp() override { PxCoreSettings().Reset(); }
};

// Converts a generated image, compares each target pixel with the rule for the pair, and checks
// that the source kept format and pixels. The source is captured before the conversion, because
// the expected values are computed from it afterwards.
TEST_P(ConvertPair, MatchesRulesAndKeepsSource) {
  const auto [sf, tf] = GetParam();
  // Sources with colour go to px8p through a palette built for the image; the grey ones and px1g
  // use a fixed palette instead, which is checked exactly further down.
  const bool colourSource = sf == px24RGB || sf == pxCMYK || sf == px48RGB || sf == pxCIELab || sf == px32RGB;
  auto src = make_image(sf);
  const std::vector<std::uint8_t> before = image_bytes(*src);
  TPxBitmap dst(37, 11, tf);
  // The ordered method depends just on a pixel's level and position, so it can be predicted pixel
  // by pixel; the threshold method would need the mean of the whole image.
  dst.fDefaultDitherMethod = pxOrdered;
  dst.CopyAndConvertFormat(src.get());
  ASSERT_EQ(src->GetPixelFormat(), sf) << "the source must keep its format";
  EXPECT_EQ(image_bytes(*src), before) << "the source must keep its pixels";
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 37; ++x) {
      if (tf == px8p && colourSource) {
        // Palette built by the quantiser: the entry of each index is near the pixel's colour.
        const TRGB want = src->GetPixels(x, y), got = dst.GetPalette(dst.GetPixels_px8(x, y));
        // The quantiser may choose its entries freely, so this bounds the summed difference of the
        // three channels at 192.
        ASSERT_LE(std::abs(want.r - got.r) + std::abs(want.g - got.g) + std::abs(want.b - got.b), 3 * 64);
      } else if (tf == px1g) {
        // Ordered rule: white where the matrix entry lies below a quarter of the grey level.
        static const int M[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
                                    {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
                                    {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
                                    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
        // 16-bit and float sources are compared at their full precision, so the level may have a
        // fraction; reducing it to a byte first could flip pixels near a matrix step.
        double level;
        if (sf == px16g) level = src->GetPixels_px16g(x, y) / 257.0;
        else if (sf == px32f) level = src->GetPixels_px32f(x, y) * 255.0f;
        else if (sf == px8g) level = src->GetPixels_px8(x, y);
        else level = y8(src->GetPixels(x, y));
        // The entries run from 0 to 63. Level 255 is above the highest step, 4 * 63 = 252, so
        // white gets no black dots; level 0 is not above 0, so black stays black.
        ASSERT_EQ(dst.GetPixels_px1g(x, y), 4 * M[x & 7][y & 7] < level) << x << "," << y;
      } else {
        ASSERT_EQ(pixel_bytes(dst, x, y), expected(*src, tf, x, y)) << x << "," << y;
      }
    }
  // A 1-bit source yields indices 0 and 1, so just those two entries are pinned. The other grey
  // sources need the full ramp, where index and grey level agree.
  if (tf == px8p && sf == px1g) {
    EXPECT_EQ(dst.GetPalette(0), (TRGB{0, 0, 0}));
    EXPECT_EQ(dst.GetPalette(1), (TRGB{255, 255, 255}));
  } else if (tf == px8p && !colourSource) {
    for (int i = 0; i < 256; ++i) ASSERT_EQ(dst.GetPalette(i), PxCreateRGB(i, i, i));
  }
  // Lossless pairs come back exactly.
  const bool lossless = (sf == px8g && (tf == px16g || tf == px24RGB || tf == px48RGB || tf == px32RGB || tf == px8p)) ||
                        (sf == px24RGB && (tf == px48RGB || tf == px32RGB)) || (sf == px16g && tf == px48RGB) ||
                        (sf == px1g && tf != px1g);
  // The way back relies on the grey weights adding up to the divisor: px16g to px48RGB gives three
  // equal channels w, and (212 + 713 + 75) * w / 1000 is w again. A px1g source survives since it
  // holds just black and white.
  if (lossless) {
    TPxBitmap back(37, 11, sf);
    back.CopyAndConvertFormat(&dst);
    EXPECT_EQ(image_bytes(back), before);
  }
}

// Ten formats without the pairs of equal format give 10 * 10 - 10 = 90 cases.
std::vector<std::tuple<TPxPixelFormat, TPxPixelFormat>> all_pairs() {
  std::vector<std::tuple<TPxPixelFormat, TPxPixelFormat>> v;
  for (auto s : kFormats)
    for (auto t : kFormats)
      if (s != t) v.emplace_back(s, t);
  return v;
}

INSTANTIATE_TEST_SUITE_P(AllPairs, ConvertPair, ::testing::ValuesIn(all_pairs()),
                         [](const auto& info) {
                           // Builds test names such as 8g_to_24RGB; they must be unique within the
                           // suite.
                           return std::string(kNames[std::get<0>(info.param)]) + "_to_" + kNames[std::get<1>(info.param)];
                         });

TEST(Convert, Examples) {
  PxCoreSettings().Reset();
  TPxBitmap red(1, 1, px24RGB);
  red.SetPixels_px24RGB(0, 0, PxCreateRGB(255, 0, 0));
  TPxBitmap g(1, 1, px8g), w(1, 1, px16g), f(1, 1, px32f);
  g.CopyAndConvertFormat(&red);
  w.CopyAndConvertFormat(&red);
  f.CopyAndConvertFormat(&red);
  // 255 * 21 / 100 = 53.55, truncated.
  EXPECT_EQ(g.GetPixels_px8(0, 0), 53);
  // The channel is widened first: 255 * 257 = 65535, then 65535 * 212 / 1000 = 13893.42,
  // truncated. Widening the 8-bit result instead would give 53 * 257 = 13621.
  EXPECT_EQ(w.GetPixels_px16g(0, 0), 13893);
  EXPECT_FLOAT_EQ(f.GetPixels_px32f(0, 0), 0.2126f);
}

TEST(Convert, FloatsAreClampedNeverWrapped) {
  TPxBitmap f(4, 1, px32f);
  // Above the range, below it, the exact top, and a middle value that shows truncation: 0.5 * 255
  // = 127.5 gives 127.
  const float v[4] = {1.5f, -0.5f, 1.0f, 0.5f};
  for (int x = 0; x < 4; ++x) f.SetPixels_px32f(x, 0, v[x]);
  TPxBitmap g(4, 1, px8g), w(4, 1, px16g);
  g.CopyAndConvertFormat(&f);
  w.CopyAndConvertFormat(&f);
  EXPECT_EQ(g.GetPixels_px8(0, 0), 255);
  EXPECT_EQ(g.GetPixels_px8(1, 0), 0);
  EXPECT_EQ(g.GetPixels_px8(2, 0), 255);
  EXPECT_EQ(g.GetPixels_px8(3, 0), 127);
  EXPECT_EQ(w.GetPixels_px16g(0, 0), 65535);
  EXPECT_EQ(w.GetPixels_px16g(1, 0), 0);
}

TEST(Convert, OneBitResults) {
  PxCoreSettings().Reset();
  // On a uniform image each pixel equals the mean, which is the hard case for the threshold
  // method: a plain "above the mean" would turn white into black, and "at or above" would turn
  // black into white.
  for (auto method : {pxThreshold, pxOrdered}) {
    SCOPED_TRACE(method);
    // All black stays black, all white stays white, through 8-bit grey and back.
    for (int v : {0, 255}) {
      TPxBitmap grey(16, 16, px8g);
      grey.Fill(v);
      TPxBitmap bw(16, 16, px1g);
      bw.fDefaultDitherMethod = method;
      bw.CopyAndConvertFormat(&grey);
      EXPECT_EQ(bw.IsAllBlack(), v == 0);
      if (v == 255) {
        // Brings the flag in line with the pixels before GetFull is asked.
        bw.SyncFull();
        EXPECT_TRUE(bw.GetFull()) << "no black dot on pure white";
      }
    }
    // Floats: 1.0 and above white everywhere, 0 and below black.
    TPxBitmap f(16, 8, px32f);
    // Half the image lies above the range and half below it, so both methods must clamp and still
    // separate the two.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) f.SetPixels_px32f(x, y, y < 4 ? 1.25f : -0.25f);
    TPxBitmap bw(16, 8, px1g);
    bw.fDefaultDitherMethod = method;
    bw.CopyAndConvertFormat(&f);
    for (int x = 0; x < 16; ++x) {
      EXPECT_TRUE(bw.GetPixels_px1g(x, 0));
      EXPECT_FALSE(bw.GetPixels_px1g(x, 7));
    }
  }
  // The ordered rule on a float compares at the 0..255 level: mid-grey is half white.
  TPxBitmap f(8, 8, px32f);
  f.Fill(0.5);
  TPxBitmap bw(8, 8, px1g);
  bw.fDefaultDitherMethod = pxOrdered;
  bw.CopyAndConvertFormat(&f);
  int white = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) white += bw.GetPixels_px1g(x, y);
  // The level is 0.5 * 255 = 127.5, and 4 * m is below it for the entries 0 to 31, half of the 64.
  EXPECT_EQ(white, 32);
}

TEST(Convert, ThresholdUsesTheMeanGrey) {
  TPxBitmap g(4, 1, px8g);
  const std::uint8_t v[4] = {10, 20, 200, 210};  // mean 110
  for (int x = 0; x < 4; ++x) g.SetPixels_px8(x, 0, v[x]);
  // The dither method is left at its initial value, so this also pins the mean threshold as the
  // default.
  TPxBitmap bw(4, 1, px1g);
  bw.CopyAndConvertFormat(&g);
  EXPECT_FALSE(bw.GetPixels_px1g(0, 0));
  EXPECT_FALSE(bw.GetPixels_px1g(1, 0));
  EXPECT_TRUE(bw.GetPixels_px1g(2, 0));
  EXPECT_TRUE(bw.GetPixels_px1g(3, 0));
}

TEST(Convert, GreyStretchToColourOnceThenCleared) {
  TPxBitmap w(3, 1, px16g);
  w.SetPixels_px16g(0, 0, 500);
  w.SetPixels_px16g(1, 0, 1000);
  w.SetPixels_px16g(2, 0, 4000);
  // Black and white values set the range that is stretched to 0..255: 500 of 1000 gives 127.5,
  // stored as 127, 1000 gives 255, and 4000 lies beyond white and is held at 255.
  w.fBlackValue = 0;
  w.fWhiteValue = 1000;
  w.SetPixelFormat(px24RGB);
  EXPECT_EQ(w.GetPixels_px24RGB(0, 0).r, 127);
  EXPECT_EQ(w.GetPixels_px24RGB(1, 0).g, 255);
  EXPECT_EQ(w.GetPixels_px24RGB(2, 0).b, 255);
  // Both are cleared once used, so a later conversion does not stretch the pixels again.
  EXPECT_EQ(w.fBlackValue, 0);
  EXPECT_EQ(w.fWhiteValue, 0);
}

TEST(Convert, InPlaceKeepsAlphaAndEmptyImagesOnlyRecord) {
  TPxBitmap b(5, 4, px24RGB);
  b.Fill(0x0000FF);
  // One alpha value unlike the rest shows that the channel is carried over with its content, not
  // created anew.
  b.SetAlpha(2, 3, 7);
  b.SetPixelFormat(px48RGB);
  ASSERT_EQ(b.GetPixelFormat(), px48RGB);
  EXPECT_EQ(b.GetPixels_px48RGB(1, 1).r, 65535);
  ASSERT_TRUE(b.GetHasAlphaChannel());
  EXPECT_EQ(b.GetAlpha(2, 3), 7);
  b.SetPixelFormat(px48RGB);  // no change
  EXPECT_EQ(b.GetPixels_px48RGB(1, 1).r, 65535);

  TPxBitmap e;
  // With no pixels to convert, the format is just recorded for later use.
  e.SetPixelFormat(px8g);
  EXPECT_EQ(e.GetPixelFormat(), px8g);
  EXPECT_TRUE(e.IsEmpty());
}

// The widths differ, 4 against 5, so the target must keep both its pixels and its format; no
// scaling or partial copy takes place.
TEST(Convert, SizeMismatchDoesNothing) {
  TPxBitmap s(4, 4, px8g), d(5, 4, px24RGB);
  s.Fill(9);
  d.Fill(0x123456);
  const TRGB before = d.GetPixels_px24RGB(0, 0);
  d.CopyAndConvertFormat(&s);
  EXPECT_EQ(d.GetPixels_px24RGB(0, 0), before);
  // A colour number holds red in its lowest byte, so 0x123456 is red 0x56, green 0x34, blue 0x12.
  EXPECT_EQ(d.GetPixels_px24RGB(0, 0), PxCreateRGB(0x56, 0x34, 0x12));
}

}  // namespace
}  // namespace pav
