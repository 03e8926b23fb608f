#pragma once
// Shared arithmetic of the sized actions: sizes in inches or centimetres at a resolution, the
// rounding of every pixel value, and the one gate a new image size passes before it is made.
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/actions/action_language.h"
#include "imagecore/container/pixel_format.h"
#include "imagecore/io/codec.h"

namespace pav {

// Nearest whole number, halves to the even neighbour.
inline int action_round(double v) {
  if (!(std::fabs(v) < 2147483647.0)) return v > 0 ? 2147483647 : -2147483647;
  return static_cast<int>(std::nearbyint(v));
}

// A colour argument (R + 256 G + 65536 B) as a pixel.
inline TRGB action_rgb(std::int32_t c) {
  return TRGB{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)};
}

// A pixel-sized argument divided by the job's scale ratio.
inline int scaled_pixels(double v) { return action_round(v / scale_ratio); }

// Dots per inch of a resolution argument: -1 stands for 300; resolution unit 1 is per centimetre.
inline float action_dpi(float resolution, int resolution_unit) {
  if (resolution == -1.0f) resolution = 300.0f;
  return resolution_unit == 1 ? resolution * 2.54f : resolution;
}

// A size argument in pixels (not yet rounded or scaled): size unit 1 inches, 2 centimetres,
// anything else pixels.
inline float size_in_pixels(float value, int size_unit, float dpi) {
  if (size_unit == 1) return value * dpi;
  if (size_unit == 2) return value * dpi / 2.54f;
  return value;
}

// Writes why an action failed as the note after the log's fail text; 1.
inline int action_failed(std::string* why, const std::string& text) {
  if (why) *why = "(" + text + ")";
  return 1;
}

// True when an image of w x h at `bits` per pixel may be made; otherwise the reason in `why`.
inline bool new_size_allowed(std::int64_t w, std::int64_t h, int bits, std::string* why) {
  if (w < 1 || h < 1) {
    action_failed(why, "the new size " + std::to_string(w) + " x " + std::to_string(h) + " has no pixels");
    return false;
  }
  std::string reason;
  if (PxCheckImageSize(w, h, bits, &reason)) return true;
  action_failed(why, reason);
  return false;
}

}  // namespace pav
