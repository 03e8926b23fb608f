#pragma once
// Where the floating parts of the action tabs open: the colour picker beside the button that
// asked for it (or where the user left it last time), and the add-action menu's submenus inside
// the work area.
#include <cstdint>

#include "gui/logic/window_rules.h"

namespace pav::gui {

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// The picker's last opening: which button at which place, and where the picker was left.
struct ColorPickerMemory {
  std::uintptr_t sender = 0;
  Point place;
  bool valid = false;
  Point position;
};

// The picker's top-left for an opening from `sender` whose top-left is at `place` (global).
// The same sender at the same place gets memory.position back; any other opening puts the
// picker's panel 30 below the sender's top-left (`panel_offset` is the panel's place inside the
// picker) and is remembered. Either way a picker that would reach within 20 of the right or
// bottom edge of `screen` is pulled in (40 from the right, 60 from the bottom).
Point color_picker_position(ColorPickerMemory& memory, std::uintptr_t sender, Point place, Point panel_offset,
                            int panel_width, int panel_height, const Bounds& screen);

// The top of a submenu of `height` that wants to open at `want_top` (global): moved up so that
// it ends 1 above the work area's bottom when it would pass it, never above the work area.
int submenu_top(int want_top, int height, const Bounds& work_area);

// The stylize gallery's thumbnails: 54 preset commands, index 0 the unedited picture.
inline constexpr int kStylizePresets = 54;
// The command of preset `index` ("" for 0 and for indexes outside the table).
const char* stylize_preset(int index);

}  // namespace pav::gui
