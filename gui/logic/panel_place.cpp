#include "gui/logic/panel_place.h"

#include <algorithm>

namespace pav::gui {

namespace {

// Keeps [v, v + size) inside [lo, lo + room); a window larger than the room starts at lo.
int keep_inside(int v, int size, int lo, int room) { return std::max(lo, std::min(v, lo + room - size)); }

int clamp_pointer(int p, int side_length) {
  if (side_length < 2 * kPointerInset) return side_length / 2;
  return std::clamp(p, kPointerInset, side_length - kPointerInset);
}

}  // namespace

PanelPlace category_panel_place(PointerSide side, PlaceRect button, int body_w, int body_h, PlaceRect screen) {
  PanelPlace p;
  if (side == PointerSide::Right) {
    // The body's right edge one pointer's depth left of the button; the tip on the button's edge.
    const int mid = button.y + button.h / 2;
    p.x = keep_inside(button.x - kPanelPointer - body_w, body_w + kPanelPointer, screen.x, screen.w);
    p.y = keep_inside(mid - kLoadingPointerDrop, body_h, screen.y, screen.h);
    p.pointer = clamp_pointer(mid - p.y, body_h);
  } else {
    // The body's right edge one pixel right of the button's, the tip on the button's top.
    const int mid = button.x + button.w / 2;
    p.x = keep_inside(button.x + button.w + 1 - body_w, body_w, screen.x, screen.w);
    p.y = keep_inside(button.y - kPanelPointer - body_h, body_h + kPanelPointer, screen.y, screen.h);
    p.pointer = clamp_pointer(mid - p.x, body_w);
  }
  return p;
}

PlaceRect keep_in_area(PlaceRect window, PlaceRect area) {
  window.x = keep_inside(window.x, window.w, area.x, area.w);
  window.y = keep_inside(window.y, window.h, area.y, area.h);
  return window;
}

}  // namespace pav::gui
