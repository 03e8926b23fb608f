/*
 * Checks the preview's zoom arithmetic as plain functions, without a window. Whole per cents are
 * used for fitting and stepping, while view_fit and the viewport functions work with scale
 * factors. Expected values cover the limits as well as ordinary steps.
 */
#include <gtest/gtest.h>

#include "gui/logic/preview/zoom_math.h"

namespace pav::gui::zoom {
namespace {

TEST(PreviewZoom, FitIsRoundedDownToWholePerCentLessOne) {
  struct Case {
    double vw, vh;
    int w, h, percent;
  } cases[] = {
      {456, 1000, 1000, 1000, 45},  // 0.456 -> 46 - 1
      {800, 600, 100, 100, 99},     // fits at 1
      {500, 250, 20000, 10000, 1},  // 0.025 -> 2 - 1
      {800, 600, 0, 10, 0},         // nothing to fit
  };
  for (const Case& c : cases) EXPECT_EQ(fit_percent(c.vw, c.vh, c.w, c.h), c.percent) << c.vw;
}

TEST(PreviewZoom, LoadingFitsWithin8000) {
  EXPECT_EQ(fit_within(20000, 10000, 8000), (Size{8000, 4000}));
  EXPECT_EQ(fit_within(10000, 20000, 8000), (Size{4000, 8000}));
  EXPECT_EQ(fit_within(640, 480, 8000), (Size{640, 480}));
}

TEST(PreviewZoom, WheelStepsOfBothWindows) {
  struct Case {
    // The last argument picks the fine step: from 50 a notch up gives 51 instead of 56. Results
    // stay within 1 to 100 for main_wheel, and view_wheel stops at 800.
    int (*f)(int, int, bool);
    int from, delta;
    bool fine;
    int to;
  } cases[] = {
      {main_wheel, 50, 120, false, 56},  {main_wheel, 50, 120, true, 51},  {main_wheel, 50, -120, true, 49},
      {main_wheel, 50, -120, false, 45}, {main_wheel, 100, 120, false, 100}, {main_wheel, 1, -120, false, 1},
      {main_wheel, 0, 120, true, 2},     {view_wheel, 800, 120, false, 800}, {view_wheel, 150, 120, false, 166},
  };
  for (const Case& c : cases) EXPECT_EQ(c.f(c.from, c.delta, c.fine), c.to) << c.from << " " << c.delta;
}

TEST(PreviewZoom, ViewStepsAreExactPerCent) {
  EXPECT_EQ(view_zoom_in(800), 800);
  EXPECT_EQ(view_zoom_out(1), 1);
  EXPECT_EQ(view_zoom_out(189), 180);  // a float gives 1.79
  EXPECT_EQ(view_zoom_in(240), 253);   // and 2.52 here
  EXPECT_EQ(view_zoom_in(100), 106);
}

TEST(PreviewZoom, FitOfTheViewWindowAndViewportMaths) {
  // The bare ratio is 1000 / 2000 = 0.5, so 0.46 leaves some margin; passing 2 as the third
  // argument doubles the result. A tiny bitmap stops at 8.0.
  EXPECT_DOUBLE_EQ(view_fit(1000, 500, 1, 2000, 1000), 0.46);
  EXPECT_DOUBLE_EQ(view_fit(1000, 500, 2, 2000, 1000), 0.92);
  EXPECT_DOUBLE_EQ(view_fit(1000, 1000, 1, 10, 10), 8.0);
  EXPECT_EQ(zoom_about({0, 0}, {100, 50}, 1, 2), (PointF{100, 50}));
  EXPECT_EQ(zoom_about({100, 50}, {100, 50}, 2, 1), (PointF{0, 0}));
  // The pointer moved 10 to the right, which at speed 2 takes the viewport from 100 back to 80.
  EXPECT_EQ(drag_viewport({100, 0}, {10, 10}, {20, 10}, 2), (PointF{80, 0}));
  // The centre of a 200 x 100 viewer stays on the same bitmap pixel.
  const PointF p = keep_centre({100, 50}, 200, 100, 1, 2);
  // The old centre is (100 + 100, 50 + 50) = (200, 100); doubled it is (400, 200), and taking off
  // half the viewer gives (300, 150).
  EXPECT_EQ(p, (PointF{300, 150}));
}

}  // namespace
}  // namespace pav::gui::zoom
