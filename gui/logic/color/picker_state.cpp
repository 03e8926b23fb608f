/*
 * Keeps the RGB, HSV and hex forms of one colour in step. Typed and picked input sets one form,
 * and recalculate_colors derives the others from it. A moved marker sets all three directly,
 * because a detour through RGB would lose the hue of a grey or black.
 */
#include "gui/logic/color/picker_state.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "gui/logic/whole_numbers.h"

namespace pav::gui {

namespace {

// Rounds to whole degrees and percents, which is coarser than the bytes, so RGB is not computed
// back from the result.
void hsv_from_rgb(PickerState& p) {
  const Hsv c = rgb_to_hsv(p.rr1, p.gg1, p.bb1);
  p.hh1 = round_even(c.h * 360);
  p.ss1 = round_even(c.s * 100);
  p.vv1 = round_even(c.v * 100);
}

}  // namespace

void PickerState::open(Rgb c) { picked(c); }

void PickerState::picked(Rgb c) {
  rr1 = c.r, gg1 = c.g, bb1 = c.b;
  recalculate_colors(PickerMode::rgb);
}

void PickerState::recalculate_colors(PickerMode mode) {
  if (mode == PickerMode::hsv) {
    const Rgb c = hsv_to_rgb(float(vv1) / 100, float(ss1) / 100, float(hh1) / 360);
    rr1 = c.r, gg1 = c.g, bb1 = c.b;
  } else if (mode == PickerMode::hex) {
    const Rgb c = hex_to_rgb(hex1);
    rr1 = c.r, gg1 = c.g, bb1 = c.b;
    hsv_from_rgb(*this);
  } else {
    hsv_from_rgb(*this);
  }
  // Rebuilt from the channels in every mode, so an incomplete typed "ab" turns into "ABFFFF".
  hex1 = rgb_to_hex(colour());
}

bool PickerState::typed(int edit, std::string_view text) {
  if (edit < 0 || edit > 2) return false;
  if (type1 == PickerMode::hex) {
    // Hex mode shows only the middle edit, so input for the other two is refused.
    if (edit != 1) return false;
    std::string h;
    for (char c : text)
      if (c != '#') h += c;
    hex1 = h;
  } else {
    std::string t(text);
    // edits() shows saturation and value with a percent sign, so "50%" has to read as 50.
    if (type1 == PickerMode::hsv) t.erase(std::remove(t.begin(), t.end(), '%'), t.end());
    long long v = 0;
    if (!whole_number(t, v)) return false;
    if (type1 == PickerMode::rgb) {
      int* ch[3] = {&rr1, &gg1, &bb1};
      *ch[edit] = int(std::clamp<long long>(v, 0, 255));
    } else {
      int* ch[3] = {&hh1, &ss1, &vv1};
      *ch[edit] = int(std::clamp<long long>(v, 0, edit == 0 ? 360 : 100));
    }
  }
  recalculate_colors(type1);
  return true;
}

void PickerState::marker_moved(float s, float v, float h) {
  s = std::clamp(s, 0.0f, 1.0f), v = std::clamp(v, 0.0f, 1.0f), h = std::clamp(h, 0.0f, 1.0f);
  const Rgb c = hsv_to_rgb(v, s, h);
  const auto snap = [](int x) { return x < 3 ? 0 : x > 253 ? 255 : x; };
  rr1 = snap(c.r), gg1 = snap(c.g), bb1 = snap(c.b);
  // Taken from the marker and not from the snapped channels, so the marker stays where the user
  // put it, to the nearest whole step.
  hh1 = round_even(h * 360);
  ss1 = round_even(s * 100);
  vv1 = round_even(v * 100);
  hex1 = rgb_to_hex(colour());
}

void PickerState::next_mode() {
  type1 = type1 == PickerMode::rgb ? PickerMode::hsv : type1 == PickerMode::hsv ? PickerMode::hex : PickerMode::rgb;
}

PickerEdits PickerState::edits() const {
  PickerEdits e;
  const auto num = [](int v) { return int_text(v); };
  switch (type1) {
    case PickerMode::rgb:
      e.captions = {"R", "G", "B"};
      e.texts = {num(rr1), num(gg1), num(bb1)};
      break;
    case PickerMode::hsv:
      e.captions = {"H", "S", "V"};
      e.texts = {num(hh1), num(ss1) + "%", num(vv1) + "%"};
      break;
    case PickerMode::hex:
      e.captions = {"", "HEX", ""};
      e.texts = {"", "#" + hex1, ""};
      e.visible = {false, true, false};
      break;
  }
  return e;
}

}  // namespace pav::gui
