// Category panels beside their buttons: the pointer's tip on the button, the panel kept in the
// work area with its pointer still on the button.
#include "gui/logic/panel_place.h"

#include <gtest/gtest.h>

namespace pav::gui {
namespace {

TEST(PanelPlace, PointerTipsTouchTheButton) {
  const PlaceRect screen{0, 0, 1920, 1080};
  struct Case {
    PointerSide side;
    PlaceRect button;
    int body_w, body_h;
    PanelPlace want;
  };
  const Case cases[] = {
      // Loading: body's right edge 10 left of the button, pointer at the button's middle.
      {PointerSide::Right, {1500, 100, 30, 30}, 500, 400, {1500 - 10 - 500, 115 - kLoadingPointerDrop, kLoadingPointerDrop}},
      // Near the top: pushed down, the pointer slides up to stay on the button (within its inset).
      {PointerSide::Right, {1500, 0, 30, 20}, 500, 400, {990, 0, kPointerInset}},
      // Near the left edge: the panel starts at the screen's edge.
      {PointerSide::Right, {300, 500, 30, 30}, 500, 400, {0, 515 - kLoadingPointerDrop, kLoadingPointerDrop}},
      // Saving: above the button, right edge 1 right of the button's, pointer over its middle.
      {PointerSide::Bottom, {1000, 900, 120, 30}, 500, 300, {1000 + 120 + 1 - 500, 900 - 10 - 300, 500 - 61}},
      // Past the right edge: pushed left, the pointer as far towards the button as the body allows.
      {PointerSide::Bottom, {1900, 900, 60, 30}, 500, 300, {1420, 590, 500 - kPointerInset}},
      // Close to the top: kept inside, even if it then covers the button.
      {PointerSide::Bottom, {1000, 100, 120, 30}, 500, 300, {621, 0, 439}},
  };
  for (const Case& c : cases) EXPECT_EQ(category_panel_place(c.side, c.button, c.body_w, c.body_h, screen), c.want) << c.button.x << "," << c.button.y;
  // A work area that does not start at 0 (a second screen, a panel bar at the top).
  EXPECT_EQ(category_panel_place(PointerSide::Right, {2000, 40, 30, 30}, 500, 400, {1920, 32, 1920, 1048}),
            (PanelPlace{1920, 32, 55 - 32}));
}

}  // namespace
}  // namespace pav::gui
