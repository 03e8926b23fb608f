/*
 * Runs the three automatic enhancement routines on a made-up low-contrast picture and checks
 * properties of the result instead of stored pixels: range, mean, order of levels, size and
 * repeatability. Dull builds the input, and RangeOf reduces an image to the extremes of each
 * channel and one mean. The calls in kOps have fixed arguments, so the worker test and the
 * comparison with TImageProc can use the same settings.
 */
#include "imagecore/proc/auto_enhance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/tests/proc_fixture.h"

namespace pav {
namespace auto_enhance_test {

// Low-contrast picture: red 100..150 across, green 110..140 down, blue a 120..139 ripple.
std::unique_ptr<TPxBitmap> Dull(int base = 100) {
  // Dividing by w - 1 and h - 1 makes the ramps reach their full 50 and 30 at the last column and
  // row. With base 10 the picture is dark: red 10..60, green 20..50, blue 30..49.
  const int w = 60, h = 40;
  std::vector<int> v;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) v.insert(v.end(), {base + x * 50 / (w - 1), base + 10 + y * 30 / (h - 1), base + 20 + (x + y) % 20});
  return testing::MakeRGB(w, h, v);
}

struct TRange {
  // The limits start reversed, so the first pixel sets both.
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  double mean = 0;
};
TRange RangeOf(TPxBitmap& b) {
  TRange r;
  double s = 0;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const TRGB p = b.GetPixels_px24RGB(x, y);
      const int c[3] = {p.r, p.g, p.b};
      for (int i = 0; i < 3; ++i) r.lo[i] = std::min(r.lo[i], c[i]), r.hi[i] = std::max(r.hi[i], c[i]), s += c[i];
    }
  r.mean = s / (3.0 * b.GetWidth() * b.GetHeight());
  return r;
}

// Order matters here: the last test applies these one after another and leaves out index 2 by its
// position.
const std::function<void(TPxBitmap&)> kOps[] = {
    [](TPxBitmap& b) { PxAutoImageEnhance1(b, 20, 10, 100, 2); },
    [](TPxBitmap& b) { PxAutoImageEnhance2(b, 3, 2, 1.2, 20, false); },
    [](TPxBitmap& b) { PxAutoImageEnhance2(b, 3, 0, 1.2, 20, true); },
    [](TPxBitmap& b) { PxAutoImageEnhance3(b, 2.2, 100); },
};

TEST(AutoEnhance, ColourEqualisationStretchesEachChannelToTheFullRange) {
  auto img = Dull();
  PxAutoImageEnhance1(*img, 20, 10, 100, 2);
  const TRange r = RangeOf(*img);
  for (int c = 0; c < 3; ++c) {
    // Red comes in as 100..150 only, so ending within 10 levels of both 0 and 255 proves a real
    // stretch.
    EXPECT_LE(r.lo[c], 10) << c;
    EXPECT_GE(r.hi[c], 245) << c;
  }
  // Equalisation keeps the order of levels along the red ramp of a row.
  for (int x = 1; x < img->GetWidth(); ++x) EXPECT_GE(testing::Px(*img, x, 0).r, testing::Px(*img, x - 1, 0).r) << x;
}

TEST(AutoEnhance, RetinexStretchesToTheDeviationWindow) {
  for (bool lum : {false, true}) {
    auto img = Dull();
    PxAutoImageEnhance2(*img, 3, 2, 1.2, 20, lum);
    const TRange r = RangeOf(*img);
    int widest = 0;
    for (int c = 0; c < 3; ++c) widest = std::max(widest, r.hi[c] - r.lo[c]);
    EXPECT_GE(widest, 150) << lum;  // input channels span at most 50 levels
  }
  auto img = Dull();
  auto orig = TPxBitmap::CreateCopy(img.get());
  PxAutoImageEnhance2(*img, 0, 0, 1.2, 20, false);  // no scale: nothing
  EXPECT_TRUE(testing::SamePixels(*img, *orig));
}

TEST(AutoEnhance, LuminanceAdaptationLiftsADarkPictureAndKeepsItsSize) {
  auto img = Dull(10);
  const TRange before = RangeOf(*img);
  PxAutoImageEnhance3(*img, 2.2, 100);
  EXPECT_EQ(img->GetWidth(), 60);
  EXPECT_EQ(img->GetHeight(), 40);
  const TRange after = RangeOf(*img);
  EXPECT_GT(after.mean, before.mean + 40);
  auto grey = Dull(10);
  PxAutoImageEnhance3(*grey, 2.2, 0);  // saturation 0: grey
  for (int x = 0; x < 60; x += 7) {
    const TRGB p = testing::Px(*grey, x, 5);
    EXPECT_TRUE(p.r == p.g && p.g == p.b) << x;
  }
  auto same = Dull(10);
  auto orig = TPxBitmap::CreateCopy(same.get());
  PxAutoImageEnhance3(*same, 0, 100);  // gamma 0 refused
  EXPECT_TRUE(testing::SamePixels(*same, *orig));
}

TEST(AutoEnhance, SameOutputWithOneAndEightWorkersAndTinyImages) {
  auto src = Dull();
  for (std::size_t i = 0; i < std::size(kOps); ++i) {
    // The same operation on the same source must not depend on how the work is divided among
    // workers.
    auto one = testing::WithWorkers(1, *src, kOps[i]);
    auto eight = testing::WithWorkers(8, *src, kOps[i]);
    EXPECT_TRUE(testing::SamePixels(*one, *eight)) << i;
    for (int side : {1, 2, 3}) {
      // Sides of 1 to 3 leave hardly any neighbours to read; only the call's return and the
      // unchanged width are checked, not the pixels.
      auto tiny = testing::Noise(side, side, 3);
      kOps[i](*tiny);
      EXPECT_EQ(tiny->GetWidth(), side) << i;
    }
  }
}

TEST(AutoEnhance, ProcessorMethodsRunTheFreeRoutines) {
  auto src = Dull();
  auto viaProc = TPxBitmap::CreateCopy(src.get());
  TImageProc proc(viaProc.get());
  int finished = 0;
  proc.OnFinishWork = [&](void*) { ++finished; };
  proc.AutoImageEnhance1(20, 10, 100, 2);
  proc.AutoImageEnhance2(3, 2, 1.2, 20, false);
  proc.AutoImageEnhance3(2.2, 100);
  // Each of the three methods must report its end exactly once.
  EXPECT_EQ(finished, 3);
  auto direct = TPxBitmap::CreateCopy(src.get());
  for (const auto& op : kOps) {
    // The processor ran the second routine only with false as its last argument, so the true
    // variant is skipped. The address test works because op is a reference into the array. The
    // rest must run in the processor's order, as each routine works on the output of the one
    // before.
    if (&op == &kOps[2]) continue;
    op(*direct);
  }
  EXPECT_TRUE(testing::SamePixels(*viaProc, *direct));
}

}  // namespace auto_enhance_test
}  // namespace pav
