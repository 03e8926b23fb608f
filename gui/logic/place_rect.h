#pragma once
// A rectangle on the screen in pixels, for the placement of panels and submenus.
namespace pav::gui {

struct PlaceRect {
  int x = 0, y = 0, w = 0, h = 0;
  int right() const { return x + w; }
  int bottom() const { return y + h; }
};

}  // namespace pav::gui
