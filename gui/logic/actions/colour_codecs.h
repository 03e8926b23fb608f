#pragma once
// Rotate, auto square, photo filter, selective colour change, shadow and white balance: the small
// dialogs whose commands carry one or two colours.
#include <array>
#include <string>
#include <string_view>

#include "gui/logic/actions/codec_support.h"
#include "gui/logic/color/color_math.h"

namespace pav::gui {

inline constexpr IntRange kDensityRange{1, 100};
inline constexpr IntRange kShadowRange{0, 1000};

enum class TurnDirection { none, clockwise, counter_clockwise };

struct RotateModel {
  std::string angle = "90";
  TurnDirection direction = TurnDirection::clockwise;
  Rgb color{255, 255, 255};
};
std::string encode(const RotateModel& m, char separator);
bool decode(std::string_view line, RotateModel& m);

struct SquareModel {
  bool smaller = true;
  Rgb color{255, 255, 255};
  int anchor = 0;  // 0 until an anchor is chosen; 1 top, 2 left, 3 centre, 4 right, 5 bottom
};
std::string encode(const SquareModel& m, char separator);
bool decode(std::string_view line, SquareModel& m);
// The anchor radio shown for an anchor: other values show the centre.
inline int square_radio(int anchor) { return anchor >= 1 && anchor <= 5 ? anchor : 3; }

struct PhotoPreset {
  std::string_view caption;
  Rgb color;
};
inline constexpr int kPhotoPresets = 20;
const std::array<PhotoPreset, kPhotoPresets>& photo_presets();
// The preset of a colour, or -1.
int photo_preset_of(Rgb c);

struct PhotoFilterModel {
  bool use_preset = true;
  int preset = 0;
  Rgb color{255, 255, 255};
  int density = 25;
  bool preserve = true;
};
std::string encode(const PhotoFilterModel& m, char separator);
bool decode(std::string_view line, PhotoFilterModel& m);

struct ColorReplaceModel {
  Rgb from{255, 0, 0};
  Rgb to{0, 255, 0};
  int tolerance = 10;
};
std::string encode(const ColorReplaceModel& m, char separator);
bool decode(std::string_view line, ColorReplaceModel& m);

struct ShadowModel {
  int width = 10, distance = 20;
  Rgb shadow{128, 128, 128};
  Rgb background{255, 255, 255};
};
std::string encode(const ShadowModel& m, char separator);
bool decode(std::string_view line, ShadowModel& m);

struct WhiteBalanceModel {
  bool automatic = true;
  Rgb color{255, 255, 255};
};
std::string encode(const WhiteBalanceModel& m, char separator);
bool decode(std::string_view line, WhiteBalanceModel& m);

}  // namespace pav::gui
