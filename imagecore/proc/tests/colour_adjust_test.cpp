/*
 * Checks the HSV and HSL models and the adjustments in hue, contrast, intensity, gamma, channel
 * gain and levels. The adjustments work in place, so successive calls in a test often build on the
 * previous result, and their order matters for the expected numbers. Values are worked out by hand
 * except for one gamma test, which compares with ImageMagick. The last test runs seven adjustments
 * with one and eight workers.
 */
#include "imagecore/proc/colour_adjust.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "imagecore/proc/colour_models.h"
#include "imagecore/proc/tests/proc_fixture.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace colour_adjust_test {

using testing::MakeRGB;
using testing::Px;

TEST(ColourModels, HsvCasesOfTheModel) {
  // Hue is in degrees, saturation and value run from 0 to 99. The result for (1, 2, 3) fits
  // channels being rounded to those coarse steps first: they become 0, 1, 1, a full cyan with hue
  // 180.
  struct Case {
    int r, g, b, h, s, v;
  } cases[] = {
      {255, 0, 0, 0, 99, 99}, {0, 255, 0, 120, 99, 99}, {0, 0, 255, 240, 99, 99}, {128, 128, 128, 0, 0, 50},
      {0, 0, 0, 0, 0, 0},     {255, 255, 0, 60, 99, 99}, {1, 2, 3, 180, 99, 1},
  };
  for (const auto& c : cases) {
    int h, s, v;
    PxRGBToHSV(PxCreateRGB(c.r, c.g, c.b), h, s, v);
    EXPECT_EQ(std::vector<int>({h, s, v}), std::vector<int>({c.h, c.s, c.v})) << c.r << "," << c.g << "," << c.b;
  }
  // Hue wraps in both directions, so 900 acts as 180, while saturation and value are clamped to
  // 0..99. Value 50 gives 50 / 99 x 255 = 128.8, rounded to 129, so grey 128 does not survive the
  // round trip.
  struct Back {
    int h, s, v;
    TRGB out;
  } backs[] = {
      {0, 99, 99, PxCreateRGB(255, 0, 0)},    {360, 99, 99, PxCreateRGB(255, 0, 0)},
      {-360, 99, 99, PxCreateRGB(255, 0, 0)}, {720 + 180, 99, 99, PxCreateRGB(0, 255, 255)},
      {200, 99, 0, PxCreateRGB(0, 0, 0)},     {10, 0, 50, PxCreateRGB(129, 129, 129)},
      {0, 150, 150, PxCreateRGB(255, 0, 0)},  {120, -5, 99, PxCreateRGB(255, 255, 255)},
  };
  for (const auto& b : backs) {
    TRGB p{};
    PxHSVToRGB(p, b.h, b.s, b.v);
    EXPECT_EQ(p, b.out) << b.h << "," << b.s << "," << b.v;
  }
}

TEST(ColourModels, HslCasesAndRoundTrip) {
  double h, s, l;
  PxRGBToHSL(PxCreateRGB(255, 255, 255), h, s, l);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(l, 1);
  EXPECT_EQ(PxHSLToRGB(0, 1, 0.5), PxCreateRGB(255, 0, 0));
  // In this model the three components are fractions, so a third of the circle is green.
  EXPECT_EQ(PxHSLToRGB(1.0 / 3, 1, 0.5), PxCreateRGB(0, 255, 0));
  EXPECT_EQ(PxHSLToRGB(0.5, 0, 0.5), PxCreateRGB(128, 128, 128));  // 127.5 to the even 128
  // Every colour of a coarse cube survives RGB -> HSL -> RGB.
  for (int r = 0; r < 256; r += 17)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 51) {
        const TRGB c = PxCreateRGB(r, g, b);
        PxRGBToHSL(c, h, s, l);
        EXPECT_EQ(PxHSLToRGB(h, s, l), c);
      }
}

TEST(ColourAdjust, HsvVarShifts) {
  // Zero shifts keep every pixel, although the model's 100 steps would move grey and (1, 2, 3).
  auto img = MakeRGB(3, 1, {128, 128, 128, 1, 2, 3, 255, 0, 0});
  auto before = testing::RGBBytes(*img);
  PxHSVvar(*img, 0, 0, 0);
  EXPECT_EQ(testing::RGBBytes(*img), before);
  PxHSVvar(*img, 0, 0, 1);  // any shift goes through the model: grey 128 -> V 51
  // 51 / 99 x 255 = 131.4, which gives 131.
  EXPECT_EQ(Px(*img, 0, 0), PxCreateRGB(131, 131, 131));

  // All of these equal 180 modulo 360, for example -900 + 3 x 360, so red must turn to cyan each
  // time.
  for (int hue : {180, -180, 540, -900, 360 * 1000 + 180}) {
    auto red = MakeRGB(1, 1, {255, 0, 0});
    PxHSVvar(*red, hue, 0, 0);
    EXPECT_EQ(Px(*red, 0, 0), PxCreateRGB(0, 255, 255)) << hue;
  }
  auto red = MakeRGB(1, 1, {255, 0, 0});
  PxHSVvar(*red, 0, -200, 0);  // saturation clamps at 0: grey of the value
  EXPECT_EQ(Px(*red, 0, 0), PxCreateRGB(255, 255, 255));
}

TEST(ColourAdjust, HslVarShifts) {
  auto img = MakeRGB(2, 1, {255, 0, 0, 10, 200, 30});
  // Hue is shifted in degrees, but saturation and lightness in percent: the 100 below adds 1 to a
  // lightness that cannot exceed 1.
  PxHSLvar(*img, 120, 0, 0);
  EXPECT_EQ(Px(*img, 0, 0), PxCreateRGB(0, 255, 0));
  PxHSLvar(*img, 0, 0, 100);  // lightness clamps at 1: white
  EXPECT_EQ(Px(*img, 0, 0), PxCreateRGB(255, 255, 255));
  EXPECT_EQ(Px(*img, 1, 0), PxCreateRGB(255, 255, 255));
}

TEST(ColourAdjust, ContrastAndIntensity) {
  auto img = MakeRGB(2, 2, {0, 10, 250, 100, 20, 200, 50, 30, 150, 255, 40, 100});
  const auto before = testing::RGBBytes(*img);
  PxContrast(*img, 0, 101, 25, 175);
  EXPECT_EQ(testing::RGBBytes(*img), before);
  PxContrast(*img, -100, 101, 25, 175);  // k = 0: every channel its mean
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(Px(*img, x, y), PxCreateRGB(101, 25, 175));
  auto c = MakeRGB(1, 1, {100, 110, 120});
  // Channels move away from the given mean by the factor k: 110 becomes 100 + 2 x 10 = 120 and 120
  // becomes 140. An amount of 0 means k = 1, which leaves the image as it was.
  PxContrast(*c, 10, 100, 100, 100);  // k = 2 around 100
  EXPECT_EQ(Px(*c, 0, 0), PxCreateRGB(100, 120, 140));

  auto i = MakeRGB(2, 1, {0, 7, 255, 100, 200, 50});
  PxIntensityRGBAll(*i, 300, 0, -300);
  EXPECT_EQ(Px(*i, 0, 0), PxCreateRGB(255, 7, 0));
  EXPECT_EQ(Px(*i, 1, 0), PxCreateRGB(255, 200, 0));
  // The first pixel is (255, 7, 0) by now. Adding INT32_MAX to 7 in 32 bits would overflow, so the
  // offset has to be limited or the sum widened first.
  PxIntensityRGBAll(*i, INT32_MIN, INT32_MAX, 0);  // extreme offsets clamp, no overflow
  EXPECT_EQ(Px(*i, 0, 0), PxCreateRGB(0, 255, 0));
}

TEST(ColourAdjust, GammaTablesAndRefusal) {
  auto img = MakeRGB(2, 1, {64, 64, 64, 255, 0, 9});
  EXPECT_TRUE(PxGammaCorrect(*img, 1, pxcAll));
  EXPECT_EQ(Px(*img, 0, 0), PxCreateRGB(64, 64, 64));
  // The exponent is 1 / gamma: 255 x sqrt(64 / 255) = 127.7, rounded to 128, while 0 and 255 map
  // to themselves. A gamma of 0 or below returns false and leaves the pixels untouched.
  EXPECT_TRUE(PxGammaCorrect(*img, 2, pxcRed));
  EXPECT_EQ(Px(*img, 0, 0), PxCreateRGB(128, 64, 64));
  EXPECT_EQ(Px(*img, 1, 0), PxCreateRGB(255, 0, 9));
  const auto kept = testing::RGBBytes(*img);
  for (double g : {0.0, -1.0, -0.5})
    EXPECT_FALSE(PxGammaCorrect(*img, g, pxcAll)) << g;
  EXPECT_EQ(testing::RGBBytes(*img), kept);

  TPxBitmap w(1, 1, px48RGB);
  w.SetPixels_px48RGB(0, 0, PxCreateRGB48(16384, 65535, 0));
  EXPECT_TRUE(PxGammaCorrect(w, 2, pxcRed | pxcGreen));
  const TRGB48 p = w.GetPixels_px48RGB(0, 0);
  EXPECT_EQ(p.r, 32768);  // 65535 * sqrt(16384 / 65535) = 32767.75
  EXPECT_EQ(p.g, 65535);
  EXPECT_EQ(p.b, 0);
}

TEST(ColourAdjust, GammaMatchesImageMagick) {
  if (!testing::HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "convert missing";
  auto img = testing::Noise(256, 3, 5);
  // The first row holds each grey level once, so the whole gamma table is compared; one level of
  // difference is allowed for rounding.
  for (int x = 0; x < 256; ++x) img->SetPixels_px24RGB(x, 0, PxCreateRGB(x, x, x));
  for (double g : {0.45, 2.0, 3.3}) {
    const auto ref = testing::ThroughConvert(*img, {"-gamma", std::to_string(g)});
    ASSERT_FALSE(ref.empty());
    auto ours = TPxBitmap::CreateCopy(img.get());
    PxGammaCorrect(*ours, g, pxcAll);
    EXPECT_LE(testing::MaxDiff(testing::RGBBytes(*ours), ref), 1) << g;
  }
}

TEST(ColourAdjust, ChannelGains) {
  auto img = MakeRGB(2, 1, {100, 100, 100, 200, 255, 255});
  // Gains are listed as blue, green, red, so the 2 doubles red: 100 becomes 200 and 200 is clamped
  // to 255. Fractions are dropped, as the second set shows: 255 x 0.5 gives 127.
  const double g[3] = {1, 1, 2};
  PxApplyChannelGains(*img, g);
  EXPECT_EQ(Px(*img, 0, 0), PxCreateRGB(200, 100, 100));
  EXPECT_EQ(Px(*img, 1, 0), PxCreateRGB(255, 255, 255));
  const double t[3] = {0.999, 0.5, 0};
  PxApplyChannelGains(*img, t);
  EXPECT_EQ(Px(*img, 1, 0), PxCreateRGB(0, 127, 254));

  // Progress rises and ends at the last finished row.
  auto big = testing::Noise(8, 50, 1);
  std::vector<int> seen;
  std::mutex m;
  PxApplyChannelGains(*big, g, [&](void*, int per) {
    // The lock keeps the list intact if row workers report progress from several threads.
    std::lock_guard<std::mutex> l(m);
    seen.push_back(per);
  });
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // The last of the 50 rows has index 49, and 49 x 100 / 50 = 98.
  EXPECT_EQ(seen.back(), 98);
}

TEST(ColourAdjust, AutoLevelsToSingleLevelReference) {
  auto ref = MakeRGB(2, 1, {200, 10, 30, 200, 10, 30});
  // Target red levels 0..255 spread evenly: the lower half becomes 0, the upper 200.
  std::vector<int> px;
  for (int i = 0; i < 256; ++i) px.insert(px.end(), {i, 0, 0});
  auto tgt = MakeRGB(256, 1, px);
  // The only red level in the reference is 200, so its cumulative curve jumps from 0 to 255 there.
  // An equalised 127 is nearer to 0 and 128 nearer to 255, which puts the step between x = 127 and
  // x = 128.
  PxAutoLevelsRGB(*ref, *tgt);
  for (int x = 0; x < 256; ++x) {
    // Equalised value of level x is Trunc((x + 1) * 255 / 256): 127 up to x = 127.
    EXPECT_EQ(Px(*tgt, x, 0).r, x <= 127 ? 0 : 200) << x;
  }
  // A non-24-bit reference does nothing.
  TPxBitmap grey(2, 1, px8g);
  grey.Fill(5);
  auto copy = TPxBitmap::CreateCopy(tgt.get());
  PxAutoLevelsRGB(grey, *tgt);
  EXPECT_TRUE(testing::SamePixels(*copy, *tgt));
}

TEST(ColourAdjust, SameOutputWithOneAndEightWorkers) {
  auto src = testing::Noise(97, 61, 9);
  auto ref = testing::Noise(40, 30, 2);
  const double gains[3] = {1.3, 0.8, 1.1};
  const std::vector<std::pair<const char*, std::function<void(TPxBitmap&)>>> ops = {
      {"hsv", [](TPxBitmap& b) { PxHSVvar(b, 33, -7, 5); }},
      {"hsl", [](TPxBitmap& b) { PxHSLvar(b, -40, 10, -5); }},
      {"contrast", [](TPxBitmap& b) { PxContrast(b, 30, 120, 100, 80); }},
      {"intensity", [](TPxBitmap& b) { PxIntensityRGBAll(b, 20, -30, 5); }},
      {"gamma", [](TPxBitmap& b) { PxGammaCorrect(b, 1.7, pxcAll); }},
      {"gains", [&](TPxBitmap& b) { PxApplyChannelGains(b, gains); }},
      {"autolevels", [&](TPxBitmap& b) { PxAutoLevelsRGB(*ref, b); }},
  };
  for (const auto& [name, op] : ops) {
    auto one = testing::WithWorkers(1, *src, op);
    auto eight = testing::WithWorkers(8, *src, op);
    EXPECT_TRUE(testing::SamePixels(*one, *eight)) << name;
    // Also requires a visible change, since an adjustment that did nothing would pass the
    // comparison between worker counts.
    EXPECT_FALSE(testing::SamePixels(*one, *src)) << name;
  }
}

}  // namespace colour_adjust_test
}  // namespace pav
