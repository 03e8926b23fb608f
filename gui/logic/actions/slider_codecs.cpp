/*
 * Converts the small number-and-switch models to command lines and back, with one encode and
 * decode pair for each and a shared pair for the single-slider commands. Some decoders check the
 * command name or the argument count and refuse a mismatch before touching the model; others
 * accept a line of any name that read_line can split. After that, a number that does not convert
 * keeps its old value and the result is still true.
 */
#include "gui/logic/actions/slider_codecs.h"

#include "gui/logic/actions/tone_codecs.h"

namespace pav::gui {

std::string encode_slider(const SliderCommand& c, int value) { return command_text(c.keyword, {int_text(value)}); }

bool decode_slider(std::string_view line, const SliderCommand& c, int& value) {
  const auto a = read_line(line, CloseAt::First);
  if (!a) return false;
  // The result of the read is not passed on: true means the line was understood, not that `value`
  // changed.
  a->whole(1, c.range, value);
  return true;
}

std::string encode(const NoiseModel& m, char) {
  return command_text(m.mono ? "Mono_noise" : "Color_noise", {int_text(m.intensity)});
}
bool decode(std::string_view line, NoiseModel& m) {
  const auto a = read_line(line, CloseAt::First);
  if (!a || (a->name != "color_noise" && a->name != "mono_noise")) return false;
  // The two commands differ only in name, so the name alone carries the mono switch.
  m.mono = a->name == "mono_noise";
  a->whole(1, kIntensity, m.intensity);
  return true;
}

std::string encode(const JpegRepairModel& m, char) {
  return command_text("Jpeg_repair", {int_text(m.intensity), int_text(m.sharpen)});
}
bool decode(std::string_view line, JpegRepairModel& m) {
  const auto a = read_line(line, CloseAt::First);
  if (!a) return false;
  // The sharpen value is read only once the intensity has converted, so a bad first argument
  // leaves both as they were.
  if (a->whole(1, kZeroToHundred, m.intensity)) a->whole(2, kZeroToHundred, m.sharpen);
  return true;
}

std::string encode(const AutoContrastModel&, char) { return "Auto_contrast"; }
// There are no values to fetch; the answer is just whether read_line accepts the line.
bool decode(std::string_view line, AutoContrastModel&) { return read_line(line, CloseAt::First).has_value(); }

std::string encode(const BwNoiseModel& m, char) {
  return command_text("remove_noise", {int_text(m.size), m.white ? "2" : "1"});
}
bool decode(std::string_view line, BwNoiseModel& m) {
  const auto a = read_line(line, CloseAt::First);
  if (!a || a->count() != 2) return false;
  if (!a->whole(1, kNoiseSize, m.size)) return true;
  // Two separate tests rather than one comparison: a text that is neither "1" nor "2" keeps the
  // current colour.
  if ((*a)[2] == "1") m.white = false;
  if ((*a)[2] == "2") m.white = true;
  return true;
}

// List order and engine codes differ: clipart is second in the list but has code 3, photo is third
// with code 2. Any other kind gets code 1, the same as auto.
int upscale_model_code(int kind) {
  switch (kind) {
    case upscale_clipart: return 3;
    case upscale_photo: return 2;
    default: return 1;
  }
}

std::string encode(const UpscaleModel& m, char) {
  return command_text("Upscale", {m.x4 ? "4" : "2", int_text(upscale_model_code(m.kind))});
}
bool decode(std::string_view line, UpscaleModel& m) {
  const auto a = read_line(line, CloseAt::Last);
  if (!a) return false;
  // Cleared before the count is checked, so a line with an unexpected count still falls back to x2
  // but keeps its kind.
  m.x4 = false;
  if (a->count() != 1 && a->count() != 2) return true;
  m.x4 = (*a)[1] == "4";
  m.kind = upscale_auto;
  int code = 1;
  // The code is clamped to 1..3 first, so a 7 counts as 3 and selects clipart. With one argument
  // the kind stays auto.
  if (a->count() == 2 && a->whole(2, {1, 3}, code))
    m.kind = code == 3 ? upscale_clipart : code == 2 ? upscale_photo : upscale_auto;
  return true;
}

std::string encode(const SharpModel& m, char) {
  if (m.type == 1) return command_text("Sharpen", {int_text(m.intensity)});
  if (m.type == 2) return command_text("Unsharp_mask", {int_text(m.intensity)});
  return "Auto_sharp";
}
bool decode(std::string_view line, SharpModel& m) {
  const auto a = read_line(line, CloseAt::First);
  if (!a) return false;
  if (a->name == "auto_sharp") {
    m.type = 0;
    // Auto_sharp carries no number, so the intensity returns to the model's default.
    m.intensity = 20;
  } else if (a->name == "sharpen" || a->name == "unsharp_mask") {
    m.type = a->name == "sharpen" ? 1 : 2;
    a->whole(1, kIntensity, m.intensity);
  } else {
    return false;
  }
  return true;
}

std::string encode(const JpegResizeModel& m, char) {
  return command_text("Jpeg_Resize", {int_text(m.size), int_text(m.quality)});
}
bool decode(std::string_view line, JpegResizeModel& m) {
  const auto a = read_line(line, CloseAt::Last);
  // Exactly two arguments are required; otherwise the line is refused with the model unchanged.
  if (!a || a->count() != 2) return false;
  if (a->whole(1, kJpegSize, m.size)) a->whole(2, kJpegQuality, m.quality);
  return true;
}

std::string encode(const SeparateModel& m, char) {
  const auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
  if (m.cmyk)
    return command_text("Separate_cmyk", {flag(m.cmyk_flags[0]), flag(m.cmyk_flags[1]), flag(m.cmyk_flags[2]),
                                          flag(m.cmyk_flags[3])});
  return command_text("Separate_rgb", {flag(m.rgb[0]), flag(m.rgb[1]), flag(m.rgb[2])});
}
bool decode(std::string_view line, SeparateModel& m) {
  const auto a = read_line(line, CloseAt::First);
  if (!a) return false;
  // Name and count must both match before anything is stored. Only the flags of the named colour
  // system are replaced; the other set keeps its values.
  if (a->name == "separate_rgb" && a->count() == 3) {
    m.cmyk = false;
    for (int i = 0; i < 3; ++i) m.rgb[size_t(i)] = (*a)[i + 1] == "1";
    return true;
  }
  if (a->name == "separate_cmyk" && a->count() == 4) {
    m.cmyk = true;
    for (int i = 0; i < 4; ++i) m.cmyk_flags[size_t(i)] = (*a)[i + 1] == "1";
    return true;
  }
  return false;
}

}  // namespace pav::gui
