/*
 * Computes scales and viewport positions as pure functions without shared state. Stepped zooms
 * work on whole per cent in integers, while fits and viewport moves use doubles. Viewports are
 * offsets in scaled bitmap pixels, so dividing by the scale gives a place in the bitmap.
 */
#include "gui/logic/preview/zoom_math.h"

#include <cmath>

#include "gui/logic/whole_numbers.h"

namespace pav::gui::zoom {

// A 1000 x 1000 picture in an 800 x 600 viewer gives 0.6, so 60 less one: 59. Tiny fits are held
// at 1, which keeps 0 for empty pictures.
int fit_percent(double viewer_width, double viewer_height, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const double s = std::min({viewer_width / width, viewer_height / height, 1.0});
  return std::max(round_even(s * 100) - 1, 1);
}

// 4000 x 3000 with limit 1000 gives 1000 x 750. A very thin picture keeps at least one pixel on
// its short side.
Size fit_within(int width, int height, int limit) {
  if (width <= limit && height <= limit) return {width, height};
  const double s = std::min(double(limit) / width, double(limit) / height);
  return {std::max(1, int(std::lround(width * s))), std::max(1, int(std::lround(height * s)))};
}

namespace {

// From 50, a coarse notch gives 56 up or 45 down. The added per cent matters at the low end: 1 x
// 1.1 alone would be cut back to 1 and never grow.
int wheel(int percent, int delta, bool fine, int hi) {
  const int c = std::max(percent, 1);
  int e;
  if (fine)
    e = c + (delta > 0 ? 1 : delta < 0 ? -1 : 0);
  else if (delta > 0)
    e = (11 * c + 10) / 10;  // trunc((c/100 * 1.1 + 0.01) * 100)
  else
    e = 10 * c / 11;  // trunc(c/100 / 1.1 * 100)
  return std::clamp(e, 1, hi);
}

}  // namespace

int main_wheel(int percent, int delta, bool fine) { return wheel(percent, delta, fine, 100); }

int view_zoom_in(int percent) { return std::clamp((105 * std::max(percent, 1) + 100) / 100, 1, kViewMaxPercent); }

// In integers 189 gives exactly 180.
int view_zoom_out(int percent) { return std::clamp(100 * std::max(percent, 1) / 105, 1, kViewMaxPercent); }

int view_wheel(int percent, int delta, bool fine) { return wheel(percent, delta, fine, kViewMaxPercent); }

double view_fit(double view_width, double view_height, double screen_scale, int bitmap_width, int bitmap_height) {
  if (bitmap_width <= 0 || bitmap_height <= 0) return 1;
  const double s = std::min(view_height * screen_scale / bitmap_height, view_width * screen_scale / bitmap_width);
  // The cap of 8 is kViewMaxPercent written as a scale.
  return std::min(s * 0.92, 8.0);
}

// (viewport + m) / s is the bitmap pixel under m. With viewport 100 and m 50, going from scale 1
// to 2 gives 250, and pixel 150 stays put.
PointF zoom_about(PointF viewport, PointF m, double scale, double new_scale) {
  const double s = scale > 0 ? scale : 1;
  return {(viewport.x + m.x) / s * new_scale - m.x, (viewport.y + m.y) / s * new_scale - m.y};
}

PointF drag_viewport(PointF at_press, PointF mouse_at_press, PointF mouse, double screen_scale) {
  return {at_press.x - (mouse.x - mouse_at_press.x) * screen_scale,
          at_press.y - (mouse.y - mouse_at_press.y) * screen_scale};
}

// The same rule as zoom_about with m at the viewer's centre: width 400, viewport 100, scale 1 to 2
// gives 400.
PointF keep_centre(PointF viewport, double viewer_width, double viewer_height, double bitmap_scale, double new_scale) {
  const double s = bitmap_scale > 0 ? bitmap_scale : 1;
  return {-viewer_width / 2 + new_scale * ((viewer_width / 2 + viewport.x) / s),
          -viewer_height / 2 + new_scale * ((viewer_height / 2 + viewport.y) / s)};
}

}  // namespace pav::gui::zoom
