#pragma once
// The small dialogs whose commands carry only numbers and switches: noise, JPEG repair, lens,
// auto contrast, black-and-white noise, upscale, sharpen, JPEG resize, exposure, channel
// separation and auto enhance (see geometry_codecs.h for the reading rules they share).
#include <array>
#include <string>
#include <string_view>

#include "gui/logic/actions/codec_support.h"

namespace pav::gui {

inline constexpr IntRange kNoiseSize{1, 1000};
inline constexpr IntRange kJpegSize{1, 99999};
inline constexpr IntRange kJpegQuality{1, 100};
inline constexpr IntRange kZeroToHundred{0, 100};

// A dialog of one slider whose command is "Name(value)", read back from argument 1 of a line
// of any name.
struct SliderCommand {
  std::string_view keyword;
  IntRange range;
  int default_value;
};
inline constexpr SliderCommand kLens{"Remove_distortion", {-100, 100}, 0};
inline constexpr SliderCommand kExposure{"Exposure", {-100, 100}, 0};
inline constexpr SliderCommand kAutoEnhance{"Auto_enhance", {0, 100}, 50};

template <const SliderCommand& C>
struct SliderModel {
  int value = C.default_value;
};
using LensModel = SliderModel<kLens>;
using ExposureModel = SliderModel<kExposure>;
using AutoEnhanceModel = SliderModel<kAutoEnhance>;

std::string encode_slider(const SliderCommand& c, int value);
bool decode_slider(std::string_view line, const SliderCommand& c, int& value);
template <const SliderCommand& C>
std::string encode(const SliderModel<C>& m, char) {
  return encode_slider(C, m.value);
}
template <const SliderCommand& C>
bool decode(std::string_view line, SliderModel<C>& m) {
  return decode_slider(line, C, m.value);
}

struct NoiseModel {
  bool mono = false;
  int intensity = 20;
};
std::string encode(const NoiseModel& m, char separator);
bool decode(std::string_view line, NoiseModel& m);

struct JpegRepairModel {
  int intensity = 50, sharpen = 10;
};
std::string encode(const JpegRepairModel& m, char separator);
bool decode(std::string_view line, JpegRepairModel& m);

struct AutoContrastModel {};
std::string encode(const AutoContrastModel& m, char separator);
bool decode(std::string_view line, AutoContrastModel& m);

struct BwNoiseModel {
  int size = 2;
  bool white = false;
};
std::string encode(const BwNoiseModel& m, char separator);
bool decode(std::string_view line, BwNoiseModel& m);

// The image-type list of the upscale dialog, in the order it shows them, and the model code the
// engine takes for each.
enum UpscaleKind { upscale_auto = 0, upscale_clipart = 1, upscale_photo = 2 };
int upscale_model_code(int kind);
struct UpscaleModel {
  bool x4 = false;
  int kind = upscale_auto;
};
std::string encode(const UpscaleModel& m, char separator);
bool decode(std::string_view line, UpscaleModel& m);

struct SharpModel {
  int type = 0;  // 0 auto sharp, 1 sharpen, 2 unsharp mask
  int intensity = 20;
};
std::string encode(const SharpModel& m, char separator);
bool decode(std::string_view line, SharpModel& m);

struct JpegResizeModel {
  int size = 500, quality = 80;
};
std::string encode(const JpegResizeModel& m, char separator);
bool decode(std::string_view line, JpegResizeModel& m);

struct SeparateModel {
  bool cmyk = false;
  std::array<bool, 3> rgb{true, true, true};
  std::array<bool, 4> cmyk_flags{true, true, true, true};
};
std::string encode(const SeparateModel& m, char separator);
bool decode(std::string_view line, SeparateModel& m);

}  // namespace pav::gui
