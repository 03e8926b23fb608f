#pragma once
// Zoom arithmetic of the preview pane and the View window. Scales are kept as whole per cent
// where the windows step them, so that 1.89 zoomed out is 1.80 and not a float's 1.79.
#include <algorithm>

namespace pav::gui::zoom {

struct PointF {
  double x = 0, y = 0;
  bool operator==(const PointF&) const = default;
};

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// The preview's first scale: the fit of w x h into the viewer, at most 1, rounded to whole per
// cent and one per cent less (0.456 -> 45, a picture that fits at 1 -> 99). 0 for an empty one.
int fit_percent(double viewer_width, double viewer_height, int width, int height);

// w x h shrunk (never grown) to lie within limit x limit, keeping the aspect.
Size fit_within(int width, int height, int limit);

// The main preview's wheel: per cent from `percent` (0 read as 1). With Shift or Ctrl one per
// cent a notch; else x 1.1 + 1 per cent up, / 1.1 down, cut to whole per cent; 1 .. 100.
int main_wheel(int percent, int delta, bool fine);

// The View window's steps, 1 .. 800 per cent: in x 1.05 + 1, out / 1.05, cut to whole per cent;
// the wheel as the main one's over the wider range.
inline constexpr int kViewMaxPercent = 800;
int view_zoom_in(int percent);
int view_zoom_out(int percent);
int view_wheel(int percent, int delta, bool fine);
// Fit of a bitmap into the view (its size in device pixels: view size x screen scale), x 0.92,
// at most 8. Not rounded.
double view_fit(double view_width, double view_height, double screen_scale, int bitmap_width, int bitmap_height);

// The viewport after a zoom from `scale` to `new_scale` about the point `m` of the view: the
// bitmap pixel under m stays under it.
PointF zoom_about(PointF viewport, PointF m, double scale, double new_scale);
// The viewport while dragging: where it was at the press, less the mouse's way in device pixels.
PointF drag_viewport(PointF at_press, PointF mouse_at_press, PointF mouse, double screen_scale);
// The main preview keeps the centre of the viewer when it zooms a shown full-size result.
PointF keep_centre(PointF viewport, double viewer_width, double viewer_height, double bitmap_scale, double new_scale);

}  // namespace pav::gui::zoom
