#pragma once
// Where a submenu of the main menu opens: beside its item, to the left when it would pass the
// right edge of the work area, and moved up when it would pass its bottom (a taskbar there).
#include "gui/logic/place_rect.h"

namespace pav::gui {

struct SubmenuPlaceInput {
  PlaceRect popup;      // the menu's main column on the screen (pixels)
  PlaceRect item;       // the item, in the column's coordinates
  int sub_width = 0, sub_height = 0;
  PlaceRect work_area;  // available geometry of the screen (pixels)
  double scale = 1.0;   // placement factor of popups (`win7_scale`)
};

// The submenu's top-left corner in the column's coordinates.
struct PlacePoint {
  int x = 0, y = 0;
};
PlacePoint submenu_place(const SubmenuPlaceInput& in);

}  // namespace pav::gui
