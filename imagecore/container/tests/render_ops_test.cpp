// The render operations at their edge values, one table row per case (source, destination,
// expected result of one channel, all three channels equal).
#include "imagecore/container/render_ops.h"

#include <gtest/gtest.h>

#include "imagecore/container/color.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/container/startup.h"

namespace pav {
namespace {

struct OpCase {
  // May hold a number that names no operation: the last two table rows cast 44 and 255 and expect
  // the destination to stay unchanged.
  TPxRenderOperation op;
  int s, d, want;
  // Matters for the interleaving operations, which pick by row parity: pxlStereoEven takes the
  // source on row 4 and keeps the destination on row 3, and pxlStereoOdd does the reverse. Other
  // table rows leave it out and get 0.
  int row = 0;
};

class RenderOps : public ::testing::TestWithParam<OpCase> {
 protected:
  // Runs once before the first table row. The settings and the cosine table are shared global
  // state, so they are put in a known condition before an operation can read them.
  static void SetUpTestSuite() {
    PxCoreSettings().Reset();
    PxBuildCosineTable();
  }
};

TEST_P(RenderOps, Channel) {
  const OpCase c = GetParam();
  const TRGB s = PxCreateRGB(c.s, c.s, c.s);
  TRGB d = PxCreateRGB(c.d, c.d, c.d);
  // The destination is both operand and result, which is why d is a fresh copy for each case.
  PxApplyRenderOperation(&s, &d, c.op, c.row);
  EXPECT_EQ(d.r, c.want);
  EXPECT_EQ(d.g, c.want);
  EXPECT_EQ(d.b, c.want);
}

// The rows pin down rounding and switch points, so a neater formula can break them. pxlMul of two
// whites gives 254, matching 65025 / 256 and not a division by 255; pxlExclusion then gives 255 +
// 255 - 2 * 254 = 2. pxlOverlay changes branch between destination 127, where 2 * 255 * 127 / 256
// = 253, and 128, where the result is 255; pxlHardLight does so on the source. pxlDiv with source
// 0 returns the destination. With grey input, pxlHue, pxlSaturation and pxlColor keep the
// destination's 50, while the two luminosity modes take the source's 200.
INSTANTIATE_TEST_SUITE_P(
    EdgeValues, RenderOps,
    ::testing::Values(
        OpCase{pxlNormal, 0, 255, 0}, OpCase{pxlNormal, 255, 0, 255}, OpCase{pxlAdd, 200, 100, 255},
        OpCase{pxlAdd, 0, 0, 0}, OpCase{pxlSub, 200, 10, 190}, OpCase{pxlSub, 77, 77, 0}, OpCase{pxlDiv, 0, 99, 99},
        OpCase{pxlDiv, 255, 255, 1}, OpCase{pxlMul, 255, 255, 254}, OpCase{pxlMul, 0, 255, 0},
        OpCase{pxlOR, 0xF0, 0x0F, 255}, OpCase{pxlAND, 0xF0, 0x0F, 0}, OpCase{pxlXOR, 255, 255, 0},
        OpCase{pxlMAX, 3, 250, 250}, OpCase{pxlMIN, 3, 250, 3}, OpCase{pxlAverage, 255, 0, 127},
        OpCase{pxlScreen, 128, 128, 191}, OpCase{pxlScreen, 0, 0, 0}, OpCase{pxlScreen, 255, 0, 255},
        OpCase{pxlNegation, 255, 255, 0}, OpCase{pxlNegation, 0, 0, 0}, OpCase{pxlExclusion, 255, 255, 2},
        OpCase{pxlExclusion, 0, 0, 0}, OpCase{pxlOverlay, 255, 127, 253}, OpCase{pxlOverlay, 255, 128, 255},
        OpCase{pxlOverlay, 0, 0, 0}, OpCase{pxlHardLight, 127, 255, 253}, OpCase{pxlHardLight, 128, 255, 255},
        OpCase{pxlSoftLight, 0, 0, 0}, OpCase{pxlSoftLight, 255, 255, 255}, OpCase{pxlXFader, 255, 255, 254},
        OpCase{pxlXFader, 0, 0, 0}, OpCase{pxlColorEdge, 255, 0, 255}, OpCase{pxlColorEdge, 0, 100, 100},
        OpCase{pxlColorBurn, 0, 200, 0}, OpCase{pxlColorBurn, 255, 255, 255},
        OpCase{pxlInverseColorDodge, 0, 255, 255}, OpCase{pxlInverseColorDodge, 100, 0, 100},
        OpCase{pxlInverseColorBurn, 200, 0, 0}, OpCase{pxlInverseColorBurn, 255, 255, 255},
        OpCase{pxlSoftDodge, 255, 0, 255}, OpCase{pxlSoftDodge, 255, 255, 255}, OpCase{pxlSoftDodge, 0, 0, 0},
        OpCase{pxlSoftBurn, 0, 255, 255}, OpCase{pxlSoftBurn, 255, 255, 255}, OpCase{pxlReflect, 255, 0, 255},
        OpCase{pxlReflect, 0, 255, 255}, OpCase{pxlGlow, 0, 255, 255}, OpCase{pxlGlow, 255, 0, 255},
        OpCase{pxlFreeze, 0, 255, 0}, OpCase{pxlFreeze, 255, 255, 255}, OpCase{pxlEat, 255, 0, 0},
        OpCase{pxlEat, 255, 255, 255}, OpCase{pxlSubtractive, 100, 100, 0}, OpCase{pxlSubtractive, 255, 255, 254},
        OpCase{pxlInterpolation, 255, 255, 255}, OpCase{pxlInterpolation, 0, 0, 0},
        OpCase{pxlStamp, 255, 255, 255}, OpCase{pxlStamp, 0, 255, 0}, OpCase{pxlHue, 200, 50, 50},
        OpCase{pxlSaturation, 200, 50, 50}, OpCase{pxlColor, 200, 50, 50}, OpCase{pxlLuminosity, 200, 50, 200},
        OpCase{pxlLuminosity2, 200, 50, 200}, OpCase{pxlStereoEven, 9, 1, 9, 4}, OpCase{pxlStereoEven, 9, 1, 1, 3},
        OpCase{pxlStereoOdd, 9, 1, 9, 3}, OpCase{pxlStereoOdd, 9, 1, 1, 4},
        OpCase{static_cast<TPxRenderOperation>(44), 9, 1, 1}, OpCase{static_cast<TPxRenderOperation>(255), 9, 1, 1}));

TEST(RenderOpsColour, SingleChannelAndStereo) {
  // This is a separate suite, so the set-up of RenderOps does not run for it and it resets the
  // settings itself.
  PxCoreSettings().Reset();
  const TRGB s = PxCreateRGB(10, 20, 30);
  const TRGB d0 = PxCreateRGB(200, 210, 220);
  TRGB d = d0;
  PxApplyRenderOperation(&s, &d, pxlGreen, 0);
  EXPECT_EQ(d, PxCreateRGB(200, 20, 220));
  d = d0;
  // Red stays from the destination, while green and blue come from the source.
  PxApplyRenderOperation(&s, &d, pxlStereoColor, 0);
  EXPECT_EQ(d, PxCreateRGB(200, 20, 30));
  d = d0;
  // The same split, but each side is first reduced to its grey value.
  PxApplyRenderOperation(&s, &d, pxlStereoBW, 0);
  EXPECT_EQ(d.r, PxRGBToGray(d0));
  EXPECT_EQ(d.g, PxRGBToGray(s));
  // Dubois: all three results come from the destination as it was.
  const TRGB white = PxCreateRGB(255, 255, 255);
  d = white;
  // White on both sides must come out as exactly 255 in each channel, which shows any loss in the
  // weighted sums.
  PxApplyRenderOperation(&white, &d, pxlStereoColorDubois, 0);
  EXPECT_EQ(d, PxCreateRGB(255, 255, 255));
  // Soft light works per channel with its own source channel.
  const TRGB blueOnly = PxCreateRGB(0, 0, 255);
  d = PxCreateRGB(128, 128, 128);
  // Red and green both have source 0 over 128 and must agree, while blue has 255. Using one source
  // channel for all three would make d grey and fail the last check.
  PxApplyRenderOperation(&blueOnly, &d, pxlSoftLight, 0);
  EXPECT_EQ(d.r, d.g);
  EXPECT_NE(d.b, d.r);
}

}  // namespace
}  // namespace pav
