#include "gui/logic/action_kinds.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/logic/action_placement.h"
#include "settings/action_line.h"

namespace pav::gui {
namespace {

TEST(ActionKinds, NamesToDialogs) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Resize2", "TfResize"}, {"resize", "TfResize"}, {"RESIZE2", "TfResize"},
      {"CHANGE_TO_GRAY", "TfColorDepth"}, {"colordepth", "TfColorDepth"}, {"change_to_bw2", "TfColorDepth"},
      {"color_noise", "TfNoise"}, {"mono_noise", "TfNoise"}, {"noise", "TfNoise"},
      {"separate_cmyk", "TfSeparate"}, {"canvas_size4", "TfCanvasSize"}, {"Watermark3", "TfImageWatermark"},
      {"jpeg_repair", "TfJpeg"}, {"jpeg_resize", "TfJpegResize"}, {"ripple_tooth", "TfStylize"},
      {"Hue_Sat", "TfHueSaturation"}, {"ellipse", "TfPrimitives"}, {"auto_white", "TfWhiteBalance"},
      {"square", "TfSquare"}, {"unsharp_mask", "TfSharp"}, {"BC", "TfBC"},
      {"null", ""}, {"", ""}, {"frobnicate", ""}, {"resize3", ""}, {"crop ", ""},
  };
  for (const auto& [name, form] : cases) EXPECT_EQ(action_form_class(name), form) << name;
}

TEST(ActionPlacement, ColorPickerRemembersSenderAndPlace) {
  const Bounds screen{0, 0, 1280, 800};
  ColorPickerMemory m;
  const Point offset{10, 5};
  // First opening: the panel 30 below the button's top-left.
  EXPECT_EQ(color_picker_position(m, 1, {100, 200}, offset, 300, 250, screen), (Point{90, 225}));
  m.position = {400, 300};  // the user moved it
  EXPECT_EQ(color_picker_position(m, 1, {100, 200}, offset, 300, 250, screen), (Point{400, 300}));
  // Same button elsewhere, or another button at the same place: a fresh placement.
  EXPECT_EQ(color_picker_position(m, 1, {120, 200}, offset, 300, 250, screen), (Point{110, 225}));
  EXPECT_EQ(color_picker_position(m, 2, {120, 200}, offset, 300, 250, screen), (Point{110, 225}));
  // Clamped at the right and the bottom of the sender's screen.
  EXPECT_EQ(color_picker_position(m, 3, {1100, 700}, offset, 300, 250, screen), (Point{940, 490}));
  const Bounds second{1280, 0, 1920, 1080};
  EXPECT_EQ(color_picker_position(m, 3, {1300, 100}, offset, 300, 250, second), (Point{1290, 125}));
}

TEST(ActionPlacement, SubmenuStaysInTheWorkArea) {
  const Bounds work{0, 0, 1280, 700};  // the screen is 800 high, the work area ends 100 above
  EXPECT_EQ(submenu_top(100, 400, work), 100);
  EXPECT_EQ(submenu_top(500, 400, work), 299);
  EXPECT_EQ(submenu_top(500, 900, work), 0);
}

TEST(ActionPlacement, StylizePresets) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, ""}, {1, "stylize2(1;50)"}, {29, "stylize2(29;50)"}, {30, "stylize(1)"}, {42, "stylize(13)"},
      {43, "spray(20)"}, {50, "posterize(20)"}, {53, "ripple_triangle(20)"}, {54, ""}, {-1, ""},
  };
  for (const auto& [i, cmd] : cases) EXPECT_EQ(stylize_preset(i), cmd) << i;
  // Every preset opens the stylize dialog again.
  for (int i = 1; i < kStylizePresets; ++i) EXPECT_EQ(action_form_class(get_command_name(stylize_preset(i))), "TfStylize");
}

}  // namespace
}  // namespace pav::gui
