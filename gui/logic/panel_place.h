#pragma once
// Where a category panel opens next to its button, in logical screen pixels. The panel is a body
// with a small pointer on one side whose tip touches the button: the loading panel stands to the
// left of its button with the pointer on its right side, the saving panel above its button with
// the pointer below. A panel that would leave the work area is pushed back in, and its pointer
// slides along its side so that it still points at the button.

#include "gui/logic/place_rect.h"

namespace pav::gui {

enum class PointerSide { Right, Bottom };

// The pointer's depth beside the body, and how far its middle stays from the body's corners.
inline constexpr int kPanelPointer = 10;
inline constexpr int kPointerInset = 16;
// The loading panel's pointer sits this far below the body's top: beside the tab strip.
inline constexpr int kLoadingPointerDrop = 53;

struct PanelPlace {
  int x = 0, y = 0;  // the window's top left; the body starts there
  int pointer = 0;   // the pointer's middle along its side, from the body's top or left
  bool operator==(const PanelPlace&) const = default;
};

PanelPlace category_panel_place(PointerSide side, PlaceRect button, int body_w, int body_h, PlaceRect screen);

// `window` moved the least so that it lies inside `area`; one larger than the area starts at its
// top left.
PlaceRect keep_in_area(PlaceRect window, PlaceRect area);

}  // namespace pav::gui
