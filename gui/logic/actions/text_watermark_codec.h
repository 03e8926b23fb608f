#pragma once
// The text watermark: text or an image-information field, font, size code, colour, position,
// rotation, opacity and an optional page. Text and family are written with ";" escaped and line
// breaks as the engine's "\n", and read back with the last ")" closing the line.
#include <array>
#include <string>
#include <string_view>

#include "gui/logic/actions/codec_support.h"
#include "gui/logic/color/color_math.h"

namespace pav::gui {

inline constexpr IntRange kPageRange{1, 10000};
inline constexpr int kInfoFields = 14;
// Size codes of the three named sizes; any other text that is not a whole number gives 14.
inline constexpr int kSizeSmall = -1, kSizeMedium = -2, kSizeLarge = -3, kSizeUnreadable = 14;
// The point size the font dialog starts from for a named size.
inline constexpr int kNamedSizePoints = 24;

struct TextWatermarkModel {
  std::string text;
  int x = 50, y = 50;
  int position = 0;  // 0 percents, 1 pixels
  std::string angle = "0";
  int opacity = 100;
  bool info_on = false;
  int info_index = 0;  // list index 0..13; written as index + 1 while the switch is on
  bool page_on = false;
  int page = 1;
  std::string family = "Arial";
  int size = kSizeMedium;
  Rgb color{0, 0, 0};
  bool bold = false, italic = false, underline = false, strike = false;
};
std::string encode(const TextWatermarkModel& m, char separator);
bool decode(std::string_view line, TextWatermarkModel& m);

// The size box's text: a whole number is the size itself; else the text compared with the three
// captions (callers pass both case-folded, so translated captions match too).
int typed_size_code(std::string_view text, const std::array<std::string, 3>& captions);

// What the font dialog gave back. A size equal to the one it started from keeps a named size.
struct FontChoice {
  std::string family;
  bool bold = false, italic = false, underline = false, strike = false;
  int points = kNamedSizePoints;
};
FontChoice font_start(const TextWatermarkModel& m);
void apply_font_choice(TextWatermarkModel& m, const FontChoice& chosen);

}  // namespace pav::gui
