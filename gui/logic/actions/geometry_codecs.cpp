/*
 * Translates the models of the geometry dialogs to command lines and back, and holds the colour
 * helpers the other codecs use. Decoders write into the model as they go, so an unreadable
 * argument leaves the earlier fields changed and the later ones alone, and the result is still
 * true. The resize dialog's helpers work on the typed texts: they filter keystrokes, restore a
 * fallback and convert values when a unit changes.
 */
#include "gui/logic/actions/geometry_codecs.h"

#include <algorithm>
#include <cmath>

#include "gui/logic/action_grammar.h"

namespace pav::gui {

namespace {

constexpr IntRange kByte{0, 255};

}  // namespace

std::string colour_text(Rgb c) { return int_text(c.r) + ";" + int_text(c.g) + ";" + int_text(c.b); }

// Takes the arguments first, first + 1 and first + 2. Parts are clamped, so 300 becomes 255, and
// `out` is written only after all three are read, so a colour is never half replaced.
bool read_colour(const LineArgs& a, int first, Rgb& out) {
  int v[3];
  for (int i = 0; i < 3; ++i) {
    if (!a.whole(first + i, kByte, v[i])) return false;
  }
  out = {std::uint8_t(v[0]), std::uint8_t(v[1]), std::uint8_t(v[2])};
  return true;
}

// Crop

std::string encode(const CropModel& m, char) {
  // The number of arguments is the only mark of the mode: four are edges, two are a size.
  if (m.edge) return command_text("Crop", {int_text(m.top), int_text(m.bottom), int_text(m.left), int_text(m.right)});
  return command_text("Crop", {int_text(m.height), int_text(m.width)});
}

bool decode(std::string_view line, CropModel& m) {
  const auto a = read_line(line, CloseAt::First);
  if (!a) return false;
  // The name is not compared; the count decides. The mode flag is set last, so it changes only
  // when all the numbers could be read.
  if (a->count() == 4) {
    if (a->whole(1, kCropRange, m.top) && a->whole(2, kCropRange, m.bottom) && a->whole(3, kCropRange, m.left) &&
        a->whole(4, kCropRange, m.right))
      m.edge = true;
  } else if (a->count() == 2) {
    if (a->whole(1, kCropRange, m.height) && a->whole(2, kCropRange, m.width)) m.edge = false;
  } else {
    return false;
  }
  return true;
}

// Resize

std::string encode(const ResizeModel& m, char) {
  // Units and mode are written one higher than stored, but quality is written as it is.
  return command_text("Resize2", {m.height, m.width, m.resolution, int_text(m.size_unit + 1), int_text(m.res_unit + 1),
                                  int_text(m.mode + 1), m.no_enlarge ? "1" : "2", int_text(m.quality)});
}

bool decode(std::string_view line, ResizeModel& m) {
  const auto a = read_line(line, CloseAt::First);
  if (!a) return false;
  constexpr IntRange kUnit{1, 4}, kResUnit{1, 2}, kMode{1, 4}, kQuality{0, 2};
  int v = 0;
  if (a->name == "resize") {
    m.height = std::string((*a)[1]);
    m.width = std::string((*a)[2]);
    long long unit = 0;
    // The third argument must be a whole number, yet its value is not used: this form always ends
    // in pixels.
    if (!whole_number((*a)[3], unit)) return true;
    if (!a->whole(4, kMode, v)) return true;
    m.mode = v - 1;
    m.no_enlarge = (*a)[5] == "1";
    // Quality is optional here; a line without exactly six arguments keeps the model's value.
    if (a->count() == 6) {
      if (!a->whole(6, kQuality, v)) return true;
      m.quality = v;
    }
    m.size_unit = unit_pixels;
    m.res_unit = 0;
    return true;
  }
  if (a->name == "resize2") {
    m.height = std::string((*a)[1]);
    m.width = std::string((*a)[2]);
    m.resolution = std::string((*a)[3]);
    if (!a->whole(4, kUnit, v)) return true;
    m.size_unit = v - 1;
    if (!a->whole(5, kResUnit, v)) return true;
    m.res_unit = v - 1;
    if (!a->whole(6, kMode, v)) return true;
    m.mode = v - 1;
    m.no_enlarge = (*a)[7] == "1";
    if (!a->whole(8, kQuality, v)) return true;
    m.quality = v;
    return true;
  }
  return false;
}

// Keeps digits and the first comma or point, and moves the caret left by the characters dropped
// before it. "1a2.3.4" with the caret at 6 becomes "12.34" with the caret at 4.
std::string filter_size_text(std::string_view text, int& caret) {
  std::string out;
  bool mark = false;
  int dropped_before = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool keep = (c >= '0' && c <= '9') || ((c == ',' || c == '.') && !mark);
    if (c == ',' || c == '.') mark = mark || keep;
    if (keep)
      out += c;
    else if (int(i) < caret)
      ++dropped_before;
  }
  caret = std::max(0, std::min(int(out.size()), caret - dropped_before));
  return out;
}

std::string left_number_text(std::string_view text, std::string_view fallback) {
  long long v = 0;
  // A valid text is returned as typed, not rewritten from the number.
  return whole_number(text, v) ? std::string(text) : std::string(fallback);
}

// The old unit is not passed, so call this only when the unit has really changed. 300 per inch
// becomes "118.1" per cm, and that goes back to "300.0".
std::string resolution_for_unit(std::string_view text, int new_res_unit, char separator) {
  float v = str_to_float(text, separator);
  v = new_res_unit == 0 ? v * 2.54f : v / 2.54f;
  return fixed_text(v, 1, separator);
}

// Converts through pixels, and an empty result tells the caller to leave the text alone. With 300
// pixels per inch, 2 inches are 600 pixels and so 5.08 cm.
std::optional<std::string> size_for_unit(std::string_view text, int old_unit, int new_unit, int source_px,
                                         std::string_view resolution, int res_unit, int decimals, char separator) {
  if (old_unit == new_unit || source_px <= 1) return std::nullopt;
  // Brought to pixels per inch first, so the formulas below need only one resolution.
  const double ppi = double(str_to_float(resolution, separator)) * (res_unit == 1 ? 2.54 : 1.0);
  const bool physical = old_unit == unit_inches || old_unit == unit_cm || new_unit == unit_inches || new_unit == unit_cm;
  // Pixels and percents convert without a resolution; inches and cm divide or multiply by it. The
  // negated test also stops a NaN.
  if (physical && !(ppi > 0)) return std::nullopt;
  const double v = str_to_float(text, separator);
  double px = 0;
  switch (old_unit) {
    case unit_pixels: px = v; break;
    case unit_inches: px = v * ppi; break;
    case unit_cm: px = v * ppi / 2.54; break;
    case unit_percents: px = v * source_px / 100.0; break;
    default: return std::nullopt;
  }
  // A length the user could have meant: a typed "0" or nonsense stays as typed.
  if (!(px > 0) || px > 1e9) return std::nullopt;
  switch (new_unit) {
    // At least one pixel: 0.3 would otherwise round to 0.
    case unit_pixels: return int_text(std::max(1LL, std::llround(px)));
    case unit_inches: return fixed_text(float(px / ppi), decimals, separator);
    case unit_cm: return fixed_text(float(px * 2.54 / ppi), decimals, separator);
    case unit_percents: return fixed_text(float(px * 100.0 / source_px), decimals, separator);
    default: return std::nullopt;
  }
}

// Auto crop

std::string encode(const AutoCropModel& m, char) {
  return command_text("Auto_crop", {m.color_at ? "1" : "2", int_text(m.corner), int_text(m.color.r),
                                    int_text(m.color.g), int_text(m.color.b), int_text(m.tolerance)});
}

bool decode(std::string_view line, AutoCropModel& m) {
  const auto a = read_line(line, CloseAt::Last);
  if (!a) return false;
  m.color_at = (*a)[1] == "1";
  // The corner is clamped to 0..3; the colour follows at 3 and the tolerance at 6.
  if (!a->whole(2, {0, 3}, m.corner)) return true;
  if (!read_colour(*a, 3, m.color)) return true;
  a->whole(6, kToleranceRange, m.tolerance);
  return true;
}

// Auto rotate

std::string encode(const AutoRotateModel& m, char) {
  std::string mode = int_text(m.mode);
  // Modes 2 and 3 carry the direction as a second digit in the same argument, so mode 3 with
  // direction 2 is "32", while mode 4 is just "4".
  if (m.mode == 2 || m.mode == 3) mode += int_text(m.direction);
  return command_text("Auto_rotate", {colour_text(m.color), m.antialias ? "1" : "2", int_text(m.quality), mode});
}

bool decode(std::string_view line, AutoRotateModel& m) {
  const auto a = read_line(line, CloseAt::Last);
  if (!a) return false;
  if (!read_colour(*a, 1, m.color)) return true;
  m.antialias = (*a)[4] == "1";
  if (!a->whole(5, {0, 2}, m.quality)) return true;
  // Reset first, so a line without a usable sixth argument loads as mode 1 and direction 1
  // whatever the model held.
  m.mode = 1;
  m.direction = 1;
  if (a->count() == 6) {
    const std::string_view x = (*a)[6];
    if (x == "4")
      m.mode = 4;
    else if (!x.empty() && (x[0] == '2' || x[0] == '3'))
      m.mode = x[0] - '0';
    // The second digit counts only in a text of exactly two characters; "2" alone keeps direction
    // 1.
    if (x.size() == 2 && (x[1] == '1' || x[1] == '2')) m.direction = x[1] - '0';
  }
  return true;
}

// Mirror

std::string encode(const MirrorModel& m, char) { return m.vertical ? "Mirror(1)" : "Mirror(2)"; }

bool decode(std::string_view line, MirrorModel& m) {
  const auto a = read_line(line, CloseAt::First);
  if (!a) return false;
  // Any argument other than "1", even a missing one, clears the flag.
  m.vertical = (*a)[1] == "1";
  return true;
}

// Split

std::string encode(const SplitModel& m, char) { return command_text("Split", {int_text(m.rows), int_text(m.columns)}); }

bool decode(std::string_view line, SplitModel& m) {
  const auto a = read_line(line, CloseAt::First);
  if (!a || a->count() != 2) return false;
  // Columns are read only after the rows succeed; both are clamped to the same range.
  if (a->whole(1, kSplitRange, m.rows)) a->whole(2, kSplitRange, m.columns);
  return true;
}

}  // namespace pav::gui
