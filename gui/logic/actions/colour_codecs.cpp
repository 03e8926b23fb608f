/*
 * Translates six small colour dialogs' models to command lines and back. Each decode changes an
 * existing model in argument order and stops at the first value it cannot read, so later fields
 * keep what they held. A colour takes three arguments, which is why the argument after a colour at
 * 2 is number 5. Decoders that do not compare the name rely on the caller to have chosen the model
 * by it.
 */
#include "gui/logic/actions/colour_codecs.h"

#include "gui/logic/actions/geometry_codecs.h"

namespace pav::gui {

// Rotate

std::string encode(const RotateModel& m, char) {
  // An empty angle is written as "0". Only clockwise gives "-1"; the direction none is written as
  // "1", like counter-clockwise.
  return "Rotate(" + left_angle(m.angle) + ";" + colour_text(m.color) + ";" +
         (m.direction == TurnDirection::clockwise ? "-1" : "1") + ")";
}

bool decode(std::string_view line, RotateModel& m) {
  const auto a = read_line(line, CloseAt::Last);
  if (!a) return false;
  // typed_angle limits the number to 0..360 and leaves empty text empty, which left_angle then
  // turns into "0".
  m.angle = left_angle(typed_angle((*a)[1]));
  if (!read_colour(*a, 2, m.color)) return true;
  const std::string_view d = (*a)[5];
  m.direction = d == "-1" ? TurnDirection::clockwise : d == "1" ? TurnDirection::counter_clockwise : TurnDirection::none;
  return true;
}

// Square

std::string encode(const SquareModel& m, char) {
  return "Square(" + std::string(m.smaller ? "1" : "2") + ";" + colour_text(m.color) + ";" + int_text(m.anchor) + ")";
}

bool decode(std::string_view line, SquareModel& m) {
  const auto a = read_line(line, CloseAt::Last);
  if (!a || a->name != "square") return false;
  m.smaller = (*a)[1] == "1";
  // The wide range lets an anchor outside 1..5 survive loading and saving, while square_radio
  // shows it as the centre.
  if (read_colour(*a, 2, m.color)) a->whole(5, {-1000000, 1000000}, m.anchor);
  return true;
}

// Photo filter

const std::array<PhotoPreset, kPhotoPresets>& photo_presets() {
  // Built on the first call and kept, so the reference stays valid. The order matters:
  // PhotoFilterModel::preset is an index into this list.
  static const std::array<PhotoPreset, kPhotoPresets> list = {{
      {"Warming filter 1", {236, 138, 0}},  {"Warming filter 2", {250, 150, 0}}, {"Warming filter 3", {235, 177, 19}},
      {"Cooling filter 1", {0, 109, 255}},  {"Cooling filter 2", {0, 93, 255}},  {"Cooling filter 3", {0, 181, 255}},
      {"Red", {234, 26, 26}},               {"Orange", {243, 132, 23}},          {"Yellow", {249, 227, 28}},
      {"Green", {25, 201, 25}},             {"Cyan", {29, 203, 234}},            {"Blue", {29, 53, 234}},
      {"Violet", {155, 29, 234}},           {"Magenta", {227, 24, 227}},         {"Sepia", {172, 122, 51}},
      {"Deep red", {255, 0, 0}},            {"Deep blue", {0, 34, 205}},         {"Deep emerald", {0, 140, 0}},
      {"Deep yellow", {255, 213, 0}},       {"Underwater", {0, 193, 177}},
  }};
  return list;
}

int photo_preset_of(Rgb c) {
  // The first match wins, so two entries with one colour would make the later one unreachable from
  // a loaded line.
  for (int i = 0; i < kPhotoPresets; ++i)
    if (photo_presets()[size_t(i)].color == c) return i;
  return -1;
}

std::string encode(const PhotoFilterModel& m, char) {
  const bool preset = m.use_preset && m.preset >= 0 && m.preset < kPhotoPresets;
  // In preset mode the list's colour is written and m.color is ignored; an index outside the list
  // gives black.
  const Rgb c = m.use_preset ? (preset ? photo_presets()[size_t(m.preset)].color : Rgb{0, 0, 0}) : m.color;
  return "Photo_filter(" + std::string(m.use_preset ? "1" : "0") + ";" + colour_text(c) + ";" + int_text(m.density) +
         ";" + (m.preserve ? "1" : "0") + ")";
}

// The engine reads the colour, not the flag: a colour of the list shows as that entry, any other
// as "Color:", so the line written next draws what the loaded one drew.
bool decode(std::string_view line, PhotoFilterModel& m) {
  const auto a = read_line(line, CloseAt::Last);
  if (!a) return false;
  long long flag = 0;
  if (!whole_number((*a)[1], flag)) return true;
  Rgb c;
  if (!read_colour(*a, 2, c)) return true;
  m.color = c;
  const int preset = photo_preset_of(c);
  if (preset >= 0) m.preset = preset;
  // Preset mode needs both the flag and a listed colour. 1;10;20;30 loads as a custom colour, and
  // 0;255;0;0 stays custom too, although the preset index moves to "Deep red".
  m.use_preset = flag == 1 && preset >= 0;
  if (!a->whole(5, kDensityRange, m.density)) return true;
  long long keep = 0;
  // A missing or unreadable sixth argument keeps the current setting; a readable number other than
  // 1 turns it off.
  if (whole_number((*a)[6], keep)) m.preserve = keep == 1;
  return true;
}

// Selective colour change

std::string encode(const ColorReplaceModel& m, char) {
  return "Color_replace(" + colour_text(m.from) + ";" + colour_text(m.to) + ";" + int_text(m.tolerance) + ")";
}

bool decode(std::string_view line, ColorReplaceModel& m) {
  const auto a = read_line(line, CloseAt::Last);
  if (!a) return false;
  // The chain runs left to right: colours at 1 and 4, then the tolerance at 7, which is clamped to
  // 0..100.
  if (read_colour(*a, 1, m.from) && read_colour(*a, 4, m.to)) a->whole(7, {0, 100}, m.tolerance);
  return true;
}

// Shadow

std::string encode(const ShadowModel& m, char) {
  return "Add_shadow(" + int_text(m.width) + ";" + int_text(m.distance) + ";" + colour_text(m.shadow) + ";" +
         colour_text(m.background) + ")";
}

bool decode(std::string_view line, ShadowModel& m) {
  const auto a = read_line(line, CloseAt::Last);
  if (!a) return false;
  // Width and distance are clamped, so 1500 loads as 1000. The background at 6 is read only when
  // all before it could be.
  if (a->whole(1, kShadowRange, m.width) && a->whole(2, kShadowRange, m.distance) && read_colour(*a, 3, m.shadow))
    read_colour(*a, 6, m.background);
  return true;
}

// White balance

std::string encode(const WhiteBalanceModel& m, char) {
  // The automatic command carries no colour, so a chosen colour is lost when the line is loaded
  // into a new model.
  return m.automatic ? "Auto_white" : "White_balance(" + colour_text(m.color) + ")";
}

bool decode(std::string_view line, WhiteBalanceModel& m) {
  const auto a = read_line(line, CloseAt::Last);
  if (!a) return false;
  if (a->name == "auto_white") {
    m.automatic = true;
  } else if (a->name == "white_balance") {
    // The mode changes even if the colour that follows cannot be read.
    m.automatic = false;
    read_colour(*a, 1, m.color);
  } else {
    return false;
  }
  return true;
}

}  // namespace pav::gui
