/*
 * Converts the tone, colour depth, blur and border models to command lines and back. Plain sliders
 * go through one shared reader, while gamma and blur are written as decimals and need a formula
 * and its inverse, which must be changed as a pair. Colour depth and black-and-white choose their
 * mode from the command name or the argument count. Values are stored as they are read, so a true
 * result can leave part of the model as it was.
 */
#include "gui/logic/actions/tone_codecs.h"

#include <algorithm>
#include <cmath>

#include "gui/logic/actions/geometry_codecs.h"
#include "platform/text.h"

namespace pav::gui {

namespace {

// Sliders set from the arguments in written order; reading stops at the first that is no number.
template <size_t N>
bool read_sliders(std::string_view line, IntRange range, int* const (&sliders)[N]) {
  // N comes from the braced list of pointers at the call, and pointer i receives argument i + 1,
  // so callers must list the sliders in the order encode writes them.
  const auto a = read_line(line, CloseAt::First);
  if (!a) return false;
  for (size_t i = 0; i < N; ++i)
    if (!a->whole(int(i) + 1, range, *sliders[i])) break;
  return true;
}

// Starts at 2 and stops at 256: 1 gives 2, 100 gives 128, 300 gives 256.
int power_of_two_at_least(int n) {
  int p = 2;
  while (p < n && p < 256) p *= 2;
  return p;
}

}  // namespace

std::string encode(const BCModel& m, char) { return command_text("BC", {int_text(m.brightness), int_text(m.contrast)}); }
bool decode(std::string_view line, BCModel& m) { return read_sliders(line, kPercentSlider, {&m.brightness, &m.contrast}); }

std::string encode(const ColorBalanceModel& m, char) {
  return command_text("RGB", {int_text(m.red), int_text(m.green), int_text(m.blue)});
}
bool decode(std::string_view line, ColorBalanceModel& m) {
  return read_sliders(line, kPercentSlider, {&m.red, &m.green, &m.blue});
}

std::string encode(const HueSatModel& m, char) {
  return command_text("Hue_Sat", {int_text(m.hue), int_text(m.saturation)});
}
bool decode(std::string_view line, HueSatModel& m) {
  const auto a = read_line(line, CloseAt::First);
  if (!a) return false;
  // An "hls" line has its saturation in the third argument, other names in the second. It is read
  // only if the hue converted.
  if (a->whole(1, kHueSlider, m.hue)) a->whole(a->name == "hls" ? 3 : 2, kPercentSlider, m.saturation);
  return true;
}

// A cubic curve from 0.2 at slider 0. Slider 100 gives 1000000 * 0.0000008 + 0.2 = 1.0; slider 182
// would give about 5.02 and is cut to 5.
float gamma_value(int slider) {
  const float v = float(slider);
  return std::min(v * v * v * 0.0000008f + 0.2f, 5.0f);
}
std::string gamma_label(int slider) { return fixed_text(gamma_value(slider), 2, '.'); }
std::string encode(const GammaModel& m, char separator) {
  return command_text("Gamma", {fixed_text(gamma_value(m.slider), 2, separator)});
}
bool decode(std::string_view line, GammaModel& m) {
  const auto a = read_line(line, CloseAt::First);
  if (!a) return false;
  // Clamping to the curve's own limits keeps the cube root from going below zero.
  const float g = std::clamp(str_to_float((*a)[1], '.'), 0.2f, 5.0f);
  // Inverse of gamma_value: 1.0 gives the cube root of 1000000, slider 100. Two written decimals
  // cannot tell the lowest positions apart: slider 10 is 0.2008, written as 0.20 and read back as
  // 0.
  const float v = std::min(std::cbrt((g - 0.2f) / 0.0000008f), 182.0f);
  m.slider = kGammaSlider.clamp(round_even(v));
  return true;
}

std::string typed_color_count(std::string_view text, ColorDepthModel& m) {
  const std::string_view t = platform::trim_blanks(text);
  // Set before the text is looked at, so even an empty box selects the palette; the count then
  // keeps its old value.
  m.kind = DepthKind::palette;
  if (t.empty()) return {};
  long long v = 256;
  if (!whole_number(t, v)) v = 256;
  // A text that is not a number counts as 256. The count is not rounded to a power of two here;
  // encode does that when it writes the line.
  m.colors = kColorCount.clamp(v);
  return int_text(m.colors);
}

std::string encode(const ColorDepthModel& m, char) {
  switch (m.kind) {
    case DepthKind::palette: return command_text("Change_to", {int_text(power_of_two_at_least(m.colors))});
    case DepthKind::gray: return "Change_to_Gray";
    case DepthKind::gray24: return "Change_to_Gray24";
    case DepthKind::high: return "Change_to_High";
    case DepthKind::truecolor: return "Change_to_True";
    case DepthKind::negative: return "Change_to_Negative";
  }
  return {};
}

bool decode(std::string_view line, ColorDepthModel& m) {
  const auto a = read_line(line, CloseAt::First);
  if (!a) return false;
  std::string n = a->name;
  // The names below are in upper case, so the name is folded to match. The cast matters because
  // std::toupper is undefined for negative char values.
  for (char& c : n) c = char(std::toupper(static_cast<unsigned char>(c)));
  struct Named {
    std::string_view name;
    DepthKind kind;
  };
  static constexpr Named kNamed[] = {{"CHANGE_TO_TRUE", DepthKind::truecolor}, {"CHANGE_TO_GRAY", DepthKind::gray},
                                     {"CHANGE_TO_GRAY24", DepthKind::gray24},  {"CHANGE_TO_HIGH", DepthKind::high},
                                     {"CHANGE_TO_NEGATIVE", DepthKind::negative}};
  // Whole names are compared, so the order of the table does not matter although "CHANGE_TO_GRAY"
  // begins "CHANGE_TO_GRAY24".
  for (const Named& k : kNamed)
    if (n == k.name) {
      m.kind = k.kind;
      return true;
    }
  if (n == "CHANGE_TO") {
    long long count = 0;
    // The command is recognised even when its count is unreadable; kind and colours then stay as
    // they were.
    if (!whole_number((*a)[1], count)) return true;
    m.kind = DepthKind::palette;
    m.colors = power_of_two_at_least(kColorCount.clamp(count));
    return true;
  }
  // The count may also be part of the name, from CHANGE_TO_2 to CHANGE_TO_256. Only powers of two
  // match, so CHANGE_TO_100 is refused.
  for (int p = 2; p <= 256; p *= 2)
    if (n == "CHANGE_TO_" + int_text(p)) {
      m.kind = DepthKind::palette;
      m.colors = p;
      return true;
    }
  return false;
}

std::string encode(const BlackWhiteModel& m, char) {
  // Method 4 is the only one written with a threshold, and decode recognises it by the second
  // argument.
  if (m.method == 4) return command_text("Convert_to_black_white", {"4", int_text(m.threshold)});
  return command_text("Convert_to_black_white", {int_text(m.method)});
}
bool decode(std::string_view line, BlackWhiteModel& m) {
  const auto a = read_line(line, CloseAt::First);
  if (!a) return false;
  if (a->count() == 2) {
    // The first of two arguments is not looked at. The method changes only once the threshold has
    // converted.
    if (a->whole(2, kThreshold, m.threshold)) m.method = 4;
    return true;
  }
  const std::string_view x = (*a)[1];
  // 4 is left out because it needs a threshold: a lone "4", like any other text outside the list,
  // keeps the current method.
  if (x.size() == 1 && std::string_view("01235").find(x[0]) != std::string_view::npos) m.method = x[0] - '0';
  return true;
}

std::string encode(const InvertModel&, char) { return "Invert"; }
bool decode(std::string_view line, InvertModel&) { return read_line(line, CloseAt::First).has_value(); }

std::string encode(const AntiAliasModel& m, char) { return command_text("Antialias", {int_text(m.intensity)}); }
bool decode(std::string_view line, AntiAliasModel& m) {
  const auto a = read_line(line, CloseAt::First);
  if (!a || a->count() != 1) return false;
  a->whole(1, kIntensity, m.intensity);
  return true;
}

std::string encode(const BlurModel& m, char separator) {
  if (m.type == 1) return command_text("Split_blur", {int_text(m.intensity)});
  if (m.type == 2) return command_text("Gaussian_blur", {int_text(m.intensity)});
  // One step of intensity is 0.05, so 20 is written as 1.0. With one decimal, an odd intensity
  // comes back as an even neighbour.
  return command_text("Blur", {fixed_text(float(m.intensity) * 5 / 100, 1, separator)});
}
bool decode(std::string_view line, BlurModel& m) {
  const auto a = read_line(line, CloseAt::First);
  if (!a) return false;
  if (a->name == "blur") {
    m.type = 0;
    // Undoes the scaling in encode: 1.0 * 100 / 5 = 20.
    m.intensity = kIntensity.clamp(round_even(double(str_to_float((*a)[1], '.')) * 100 / 5));
  } else if (a->name == "split_blur" || a->name == "gaussian_blur") {
    m.type = a->name == "split_blur" ? 1 : 2;
    a->whole(1, kIntensity, m.intensity);
  } else {
    return false;
  }
  return true;
}

std::string encode(const BorderModel& m, char) {
  return command_text("Add_border", {int_text(m.width), int_text(m.color.r), int_text(m.color.g), int_text(m.color.b),
                                     m.inside ? "1" : "2"});
}
bool decode(std::string_view line, BorderModel& m) {
  const auto a = read_line(line, CloseAt::Last);
  if (!a) return false;
  // Width is argument 1, the colour 2 to 4 and the side 5; a failure in the first four leaves the
  // side unchanged.
  if (!a->whole(1, kBorderWidth, m.width) || !read_colour(*a, 2, m.color)) return true;
  m.inside = (*a)[5] == "1";
  return true;
}

}  // namespace pav::gui
