#pragma once
// Crop, resize, auto crop, auto rotate, mirror and split: each dialog's values and its command
// line in both directions. Numbers read from a line are clamped to the range of the control that
// shows them; a line the dialog's reader refuses leaves the model as it was, and an argument that
// does not convert stops the reading there (what was read before stays).
#include <optional>
#include <string>
#include <string_view>

#include "gui/logic/actions/codec_support.h"
#include "gui/logic/color/color_math.h"

namespace pav::gui {

inline constexpr IntRange kCropRange{0, 100000};
inline constexpr IntRange kSplitRange{1, 100};
inline constexpr IntRange kToleranceRange{1, 100};

struct CropModel {
  bool edge = true;  // from the edges, else from the centre
  int top = 10, bottom = 10, left = 10, right = 10;
  int width = 100, height = 100;
};
std::string encode(const CropModel& m, char separator);
bool decode(std::string_view line, CropModel& m);

// Size units of the two unit lists; mode and quality are list indexes.
enum ResizeUnit { unit_pixels = 0, unit_inches = 1, unit_cm = 2, unit_percents = 3 };
enum ResizeMode { use_both = 0, use_height = 1, use_width = 2, use_both_keep = 3 };
struct ResizeModel {
  std::string height = "100", width = "100", resolution = "100";
  int size_unit = unit_percents;
  int res_unit = 0;  // 0 pixels/inch, 1 pixels/cm
  int mode = use_both_keep;
  bool no_enlarge = false;
  int quality = 1;  // 0 high, 1 normal, 2 low
};
std::string encode(const ResizeModel& m, char separator);
bool decode(std::string_view line, ResizeModel& m);

// Typing in the width or height box keeps the digits and the first "," or "."; `caret` moves
// back by the characters dropped before it.
std::string filter_size_text(std::string_view text, int& caret);
// Leaving a box the mode uses: a text that is not a whole number becomes `fallback`.
std::string left_number_text(std::string_view text, std::string_view fallback);
inline bool mode_uses_height(int mode) { return mode != use_width; }
inline bool mode_uses_width(int mode) { return mode != use_height; }
// The resolution text after a unit change: ×2.54 towards pixels/inch, ÷2.54 towards pixels/cm.
std::string resolution_for_unit(std::string_view text, int new_res_unit, char separator);

// A width or height text after its unit list changed (units as ResizeUnit): the same length in
// the new unit, for a source `source_px` pixels long at the resolution `resolution` (a text in
// `res_unit`, 0 pixels/inch, 1 pixels/cm). Pixels are written whole, the other units with
// `decimals` decimals. Nothing when the length cannot be known: a source of 0 or 1 pixel, a text
// or resolution that reads as 0 where it is needed, or a result out of any sensible range.
std::optional<std::string> size_for_unit(std::string_view text, int old_unit, int new_unit, int source_px,
                                         std::string_view resolution, int res_unit, int decimals, char separator);

struct AutoCropModel {
  bool color_at = true;  // the colour of a corner pixel, else the colour given
  int corner = 0;        // top-left, top-right, bottom-left, bottom-right
  Rgb color{255, 255, 255};
  int tolerance = 1;
};
std::string encode(const AutoCropModel& m, char separator);
bool decode(std::string_view line, AutoCropModel& m);

struct AutoRotateModel {
  Rgb color{255, 255, 255};
  bool antialias = false;
  int quality = 1;    // fast, bilinear, bicubic
  int mode = 1;       // 1 deskew, 2 landscape to portrait, 3 portrait to landscape, 4 EXIF
  int direction = 1;  // 1 clockwise, 2 counter-clockwise (modes 2 and 3)
};
std::string encode(const AutoRotateModel& m, char separator);
bool decode(std::string_view line, AutoRotateModel& m);

struct MirrorModel {
  bool vertical = false;
};
std::string encode(const MirrorModel& m, char separator);
bool decode(std::string_view line, MirrorModel& m);

struct SplitModel {
  int rows = 2, columns = 2;
};
std::string encode(const SplitModel& m, char separator);
bool decode(std::string_view line, SplitModel& m);

// A colour given as three arguments from `first` on, each clamped to 0..255.
bool read_colour(const LineArgs& a, int first, Rgb& out);
// The three arguments of a colour: "r;g;b".
std::string colour_text(Rgb c);

}  // namespace pav::gui
