#pragma once
// The colour picker's state without its window: the colour in RGB, HSV and hex, the mode of the
// three value edits, and what typing, the markers and "Apply" do to it. The colour the picker
// opened with, a typed one and one picked from the screen are kept exactly; only a marker the
// user moves derives a colour from its position.
#include <array>
#include <string>
#include <string_view>

#include "gui/logic/color/color_math.h"

namespace pav::gui {

enum class PickerMode { rgb = 0, hsv = 1, hex = 2 };

struct PickerEdits {
  std::array<std::string, 3> texts;
  std::array<std::string, 3> captions;
  std::array<bool, 3> visible{true, true, true};
};

struct PickerState {
  int rr1 = 255, gg1 = 255, bb1 = 255;
  int hh1 = 0, ss1 = 0, vv1 = 100;
  std::string hex1 = "FFFFFF";
  PickerMode type1 = PickerMode::rgb;

  // Starts from a colour (the swatch's, or the one remembered from the last opening).
  void open(Rgb c);
  // Brings the other two forms in line with the one `mode` names.
  void recalculate_colors(PickerMode mode);
  // The user typed `text` into value edit 0, 1 or 2 of the current mode. False when the text
  // is no number (nothing changes); numbers are clamped to their channel's range.
  bool typed(int edit, std::string_view text);
  // A marker moved: saturation and value from the square, hue from the bar, each 0..1.
  // Channels below 3 snap to 0, above 253 to 255.
  void marker_moved(float s, float v, float h);
  // A pixel picked from the screen.
  void picked(Rgb c);
  // RGB → HSV → HEX → RGB.
  void next_mode();
  PickerEdits edits() const;

  Rgb colour() const { return {std::uint8_t(rr1), std::uint8_t(gg1), std::uint8_t(bb1)}; }
  // What "Apply" writes: the six digits of the colour shown.
  std::string result_hex() const { return rgb_to_hex(colour()); }

  // Where the markers stand for the current colour: square fractions (left→right saturation,
  // bottom→top value) and the hue bar position in percent from its left end.
  float marker_s() const { return float(ss1) / 100; }
  float marker_v() const { return float(vv1) / 100; }
  float hue_bar_value() const { return 100 - float(hh1) * 100 / 360; }
};

}  // namespace pav::gui
