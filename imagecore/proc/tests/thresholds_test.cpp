/*
 * Checks thresholding, histogram stretching and colour-range replacement on bitmaps whose results
 * can be worked out by hand, and on noise against ImageMagick's convert. The operations write into
 * the bitmap they are given, so a test that needs its input later copies it first, and a second
 * call on the same bitmap works on the output of the first. The last test demands identical pixels
 * from one and eight workers, and from TImageProc and a direct call.
 */
#include "imagecore/proc/thresholds.h"

#include <gtest/gtest.h>

#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/tests/proc_fixture.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace thresholds_test {

using testing::MakeRGB;
using testing::Px;
const TRGB kBlack{0, 0, 0}, kWhite{255, 255, 255};
TRGB Grey(int v) { return PxCreateRGB(v, v, v); }

TEST(Thresholds, ThresholdCases) {
  auto img = MakeRGB(4, 1, {0, 0, 0, 50, 50, 50, 150, 150, 150, 201, 201, 201});
  auto same = TPxBitmap::CreateCopy(img.get());
  PxThreshold(*img, kBlack, kWhite, kWhite, kBlack);  // black..white does nothing, even to 0
  EXPECT_TRUE(testing::SamePixels(*img, *same));
  // The call above changed nothing, so the levels are still 0, 50, 150 and 201: 50 lies below 100
  // and turns black, 150 lies inside the limits and stays, 201 lies above 200 and turns white.
  PxThreshold(*img, Grey(100), Grey(200), kBlack, kWhite);
  EXPECT_EQ(Px(*img, 1, 0), Grey(0));
  EXPECT_EQ(Px(*img, 2, 0), Grey(150));
  EXPECT_EQ(Px(*img, 3, 0), Grey(255));
  // The upper test sees the new value: a DownVal above UpLimit becomes UpVal.
  auto two = MakeRGB(1, 1, {10, 10, 10});
  // 10 is below 20 and becomes 150; 150 is above 100 and ends as 7. Testing the original 10
  // against the upper limit would leave 150.
  PxThreshold(*two, Grey(20), Grey(100), Grey(150), Grey(7));
  EXPECT_EQ(Px(*two, 0, 0), Grey(7));
}

TEST(Thresholds, Threshold2AndHistEqualize) {
  // Pixel x of this ramp holds grey level x, so the x in the Px calls below is also the input
  // level.
  std::vector<int> ramp;
  for (int i = 0; i < 256; ++i) ramp.insert(ramp.end(), {i, i, i});
  auto img = MakeRGB(256, 1, ramp);
  auto orig = TPxBitmap::CreateCopy(img.get());
  PxThreshold2(*img, 0, 255, true, true, true);
  EXPECT_TRUE(testing::SamePixels(*img, *orig));
  // The flags pick the channels: level 0 rises to the lower limit 128 in red and blue, while
  // green, with its flag false, stays 0.
  PxThreshold2(*img, 128, 255, true, false, true);
  EXPECT_EQ(Px(*img, 0, 0), PxCreateRGB(128, 0, 128));
  EXPECT_EQ(Px(*img, 255, 0), Grey(255));

  auto eq = TPxBitmap::CreateCopy(orig.get());
  PxHistEqualize(*eq, kBlack, kWhite);
  EXPECT_TRUE(testing::SamePixels(*eq, *orig));
  PxHistEqualize(*eq, Grey(55), Grey(200));  // 55..255 -> 0..255, then 0..200 -> 0..255
  EXPECT_EQ(Px(*eq, 55, 0), Grey(0));
  // Level 100 is 45 above the low end 55: 45 / 200 x 255 = 57.375 rounds to 57, then 57 / 200 x
  // 255 = 72.675 rounds to 73.
  EXPECT_EQ(Px(*eq, 100, 0), Grey(PxClampByte(int(std::nearbyint(std::nearbyint(45 / 200.0 * 255) / 200 * 255)))));
  EXPECT_EQ(Px(*eq, 255, 0), Grey(255));
}

TEST(Thresholds, LevelStretchMatchesImageMagick) {
  if (!testing::HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "convert missing";
  auto img = testing::Noise(256, 4, 3);
  // 25.098...% of 255 is 64, the black point passed to PxHistEqualize below; one level of
  // difference is allowed for rounding.
  const auto ref = testing::ThroughConvert(*img, {"-level", "25.0980392157%,100%"});
  ASSERT_FALSE(ref.empty());
  PxHistEqualize(*img, Grey(64), kWhite);
  EXPECT_LE(testing::MaxDiff(testing::RGBBytes(*img), ref), 1);
  auto t = testing::Noise(64, 8, 4);
  const auto tref = testing::ThroughConvert(*t, {"-channel", "RGB", "-threshold", "39.2156862745%"});
  ASSERT_FALSE(tref.empty());
  // 39.2156...% of 255 is 100. With both limits at 100 no level passes through unchanged, so the
  // match must be exact.
  PxThreshold(*t, Grey(100), Grey(100), kBlack, kWhite);  // <= 100 black, above white
  EXPECT_EQ(testing::RGBBytes(*t), tref);
}

TEST(Thresholds, HistAutoEqualizeSmallImage) {
  // One level everywhere: its output range is 0..255 and every 3 x 3 mean is the level itself.
  auto img = MakeRGB(5, 4, std::vector<int>(60, 77));
  auto orig = TPxBitmap::CreateCopy(img.get());
  PxHistAutoEqualize(*img);
  EXPECT_TRUE(testing::SamePixels(*img, *orig));
  // Two levels, half the pixels each: 10 spreads over 0..127, 20 over 127..255; every pixel
  // then takes its neighbourhood's mean or the nearer end of its range.
  std::vector<int> two;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const int v = x < 2 ? 10 : 20;
      two.insert(two.end(), {v, v, v});
    }
  auto t = MakeRGB(4, 4, two);
  PxHistAutoEqualize(*t);
  // The rows are all alike, so y does not affect the means. The two middle columns average 120 / 9
  // = 13.33 and 150 / 9 = 16.67; only the first falls inside its level's range.
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(Px(*t, 0, y), Grey(10));   // mean of its 3 x 3 is 10: inside 0..127
    EXPECT_EQ(Px(*t, 1, y), Grey(13));   // mean (6 x 10 + 3 x 20) / 9
    EXPECT_EQ(Px(*t, 2, y), Grey(127));  // mean 16 is below its range 127..255: the low end
    EXPECT_EQ(Px(*t, 3, y), Grey(127));  // mean 20 is below 127 too
  }
}

TEST(Thresholds, ColourRanges) {
  auto img = MakeRGB(3, 1, {255, 0, 0, 250, 10, 5, 0, 0, 255});
  auto orig = TPxBitmap::CreateCopy(img.get());
  // The red and blue of the first two pixels are in range, so only the inverted green range 20..0
  // keeps them from being replaced: all three channels have to match.
  PxCastColorRange(*img, PxCreateRGB(200, 20, 0), PxCreateRGB(255, 0, 255), kWhite);  // green range empty
  EXPECT_TRUE(testing::SamePixels(*img, *orig));
  // Both ends of a range count as inside: red 255 and green 10 sit exactly on the upper limits.
  PxCastColorRange(*img, PxCreateRGB(240, 0, 0), PxCreateRGB(255, 10, 10), Grey(9));
  EXPECT_EQ(Px(*img, 0, 0), Grey(9));
  EXPECT_EQ(Px(*img, 1, 0), Grey(9));
  EXPECT_EQ(Px(*img, 2, 0), PxCreateRGB(0, 0, 255));

  auto h = MakeRGB(3, 1, {255, 0, 0, 255, 20, 0, 0, 0, 255});  // hues 0, 5, 240
  // Hue 0 would match if 350..10 wrapped past 360. The false flags leave the bitmap alone, so the
  // next call still finds hues 0, 5 and 240.
  EXPECT_EQ(PxMatchHSVRange(*h, 350, 10, 0, 99, 0, 99, false, kBlack, false, kBlack), 0);  // no wrap
  EXPECT_EQ(PxMatchHSVRange(*h, 0, 10, 50, 99, 50, 99, true, kWhite, true, kBlack), 2);
  EXPECT_EQ(Px(*h, 0, 0), kWhite);
  EXPECT_EQ(Px(*h, 2, 0), kBlack);
}

TEST(Thresholds, SameOutputWithOneAndEightWorkersAndThroughTheProcessor) {
  auto src = testing::Noise(83, 67, 6);
  // The order matters: ops[2] is used again below as the direct counterpart of proc.HistEqualize,
  // so its arguments must stay equal to the ones given there.
  const std::vector<std::function<void(TPxBitmap&)>> ops = {
      [](TPxBitmap& b) { PxThreshold(b, Grey(60), Grey(180), Grey(5), Grey(250)); },
      [](TPxBitmap& b) { PxThreshold2(b, 90, 200, true, true, false); },
      [](TPxBitmap& b) { PxHistEqualize(b, Grey(30), Grey(220)); },
      [](TPxBitmap& b) { PxHistAutoEqualize(b); },
      [](TPxBitmap& b) { PxCastColorRange(b, Grey(0), Grey(128), kWhite); },
      [](TPxBitmap& b) { PxMatchHSVRange(b, 0, 180, 10, 99, 10, 99, true, kWhite, true, kBlack); },
  };
  for (std::size_t i = 0; i < ops.size(); ++i) {
    auto one = testing::WithWorkers(1, *src, ops[i]);
    auto eight = testing::WithWorkers(8, *src, ops[i]);
    EXPECT_TRUE(testing::SamePixels(*one, *eight)) << i;
  }
  auto viaProc = TPxBitmap::CreateCopy(src.get());
  TImageProc proc(viaProc.get());
  int finished = 0;
  proc.OnFinishWork = [&](void*) { ++finished; };
  proc.HistEqualize(Grey(30), Grey(220));
  EXPECT_EQ(finished, 1);
  auto direct = testing::WithWorkers(1, *src, ops[2]);
  EXPECT_TRUE(testing::SamePixels(*viaProc, *direct));
  TPxBitmap grey(4, 4, px16g);
  TImageProc refuse(&grey);
  // With automatic conversion off, a 16-bit grey bitmap is refused and the match count is 0,
  // although the ranges passed are wide open.
  refuse.SetAutoConvertFormat(false);
  EXPECT_EQ(refuse.MatchHSVRange(0, 359, 0, 99, 0, 99, false, kBlack, false, kBlack), 0);
}

}  // namespace thresholds_test
}  // namespace pav
