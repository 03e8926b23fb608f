/*
 * Computes where the colour picker and the submenus open, and supplies the stylize preset
 * commands. The picker's position is read from and written back to a memory that the caller keeps
 * between openings; the other functions depend only on their arguments.
 */
#include "gui/logic/action_placement.h"

#include <algorithm>
#include <array>
#include <string>

namespace pav::gui {

Point color_picker_position(ColorPickerMemory& memory, std::uintptr_t sender, Point place, Point panel_offset,
                            int panel_width, int panel_height, const Bounds& screen) {
  Point p;
  if (memory.valid && memory.sender == sender && memory.place == place) {
    p = memory.position;
  } else {
    p = {place.x - panel_offset.x, place.y + 30 - panel_offset.y};
    memory.sender = sender;
    memory.place = place;
    memory.valid = true;
  }
  // With a right edge of 1920 and a width of 300, a picker at x 1700 would reach 2000 and is moved
  // to 1580.
  if (p.x + panel_width + 20 > screen.right()) p.x = screen.right() - panel_width - 40;
  if (p.y + panel_height + 20 > screen.bottom()) p.y = screen.bottom() - panel_height - 60;
  // The position is stored after the pull-in, so reopening starts from where the picker really
  // was.
  memory.position = p;
  return p;
}

int submenu_top(int want_top, int height, const Bounds& work_area) {
  int top = want_top;
  if (top + height > work_area.bottom()) top = work_area.bottom() - height - 1;
  return std::max(top, work_area.top);
}

const char* stylize_preset(int index) {
  // Built once and kept, so the returned pointers stay valid. Index 29 gives "stylize2(29;50)", 30
  // gives "stylize(1)" and 43 gives "spray(20)"; the eleven effects end at 53, the last slot.
  static const std::array<std::string, kStylizePresets> table = [] {
    std::array<std::string, kStylizePresets> t;
    for (int i = 1; i <= 29; ++i) t[i] = "stylize2(" + std::to_string(i) + ";50)";
    for (int i = 30; i <= 42; ++i) t[i] = "stylize(" + std::to_string(i - 29) + ")";
    const char* const effects[] = {"spray",     "fisheye",       "mosaic",       "twist",          "tile",
                                   "trace",     "solorize",      "posterize",    "ripple_random",  "ripple_tooth",
                                   "ripple_triangle"};
    for (int i = 0; i < 11; ++i) t[43 + i] = std::string(effects[i]) + "(20)";
    return t;
  }();
  return index >= 0 && index < kStylizePresets ? table[index].c_str() : "";
}

}  // namespace pav::gui
