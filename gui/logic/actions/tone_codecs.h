#pragma once
// Brightness/contrast, colour balance, hue/saturation, gamma, colour depth, black and white,
// invert, anti-aliasing, blur and border: values and command lines (see geometry_codecs.h for
// the reading rules they share).
#include <string>
#include <string_view>

#include "gui/logic/actions/codec_support.h"
#include "gui/logic/color/color_math.h"

namespace pav::gui {

inline constexpr IntRange kPercentSlider{-100, 100};
inline constexpr IntRange kHueSlider{-180, 180};
inline constexpr IntRange kGammaSlider{0, 182};
inline constexpr IntRange kColorCount{2, 256};
inline constexpr IntRange kThreshold{0, 255};
inline constexpr IntRange kBorderWidth{0, 1000};

struct BCModel {
  int brightness = 0, contrast = 0;
};
std::string encode(const BCModel& m, char separator);
bool decode(std::string_view line, BCModel& m);

struct ColorBalanceModel {
  int red = 0, green = 0, blue = 0;
};
std::string encode(const ColorBalanceModel& m, char separator);
bool decode(std::string_view line, ColorBalanceModel& m);

struct HueSatModel {
  int hue = 0, saturation = 0;
};
std::string encode(const HueSatModel& m, char separator);
bool decode(std::string_view line, HueSatModel& m);  // also the older hls(hue;lightness;saturation)

struct GammaModel {
  int slider = 100;
};
// g = v³ × 0.0000008 + 0.2 in single precision, at most 5.
float gamma_value(int slider);
// The label beside the slider: two decimals, always ".".
std::string gamma_label(int slider);
std::string encode(const GammaModel& m, char separator);
bool decode(std::string_view line, GammaModel& m);

enum class DepthKind { palette, gray, gray24, high, truecolor, negative };
struct ColorDepthModel {
  DepthKind kind = DepthKind::palette;
  int colors = 256;  // the last count the box held; written as the next power of two
};
// What typing in the count box leaves: an empty (trimmed) text stays empty and keeps the count;
// anything else becomes a count of 2..256 (unreadable: 256), which the box shows.
std::string typed_color_count(std::string_view text, ColorDepthModel& m);
std::string encode(const ColorDepthModel& m, char separator);
bool decode(std::string_view line, ColorDepthModel& m);

struct BlackWhiteModel {
  int method = 5;  // 0 dithering, 1 Floyd-Steinberg, 2 auto, 3 maximum entropy, 4 threshold, 5 grayscale
  int threshold = 127;
};
std::string encode(const BlackWhiteModel& m, char separator);
bool decode(std::string_view line, BlackWhiteModel& m);

struct InvertModel {};
std::string encode(const InvertModel& m, char separator);
bool decode(std::string_view line, InvertModel& m);

struct AntiAliasModel {
  int intensity = 20;
};
std::string encode(const AntiAliasModel& m, char separator);
bool decode(std::string_view line, AntiAliasModel& m);

struct BlurModel {
  int type = 0;  // 0 blur, 1 split blur, 2 Gaussian blur
  int intensity = 20;
};
std::string encode(const BlurModel& m, char separator);
bool decode(std::string_view line, BlurModel& m);

struct BorderModel {
  int width = 20;
  Rgb color{255, 255, 255};
  bool inside = true;
};
std::string encode(const BorderModel& m, char separator);
bool decode(std::string_view line, BorderModel& m);

}  // namespace pav::gui
