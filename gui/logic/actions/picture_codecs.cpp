/*
 * Converts four models that name picture files to command lines and back. Helpers shared by the
 * watermark and static background write and read the common head (file, x, y, opacity) and the
 * optional transparent colour. Decoders store values in the caller's model as they go, so a line
 * that stops at an unreadable number still returns true and keeps what came before. The argument
 * count tells whether a transparent colour is present, so both directions must agree on the
 * layout.
 */
#include "gui/logic/actions/picture_codecs.h"

#include "gui/logic/actions/geometry_codecs.h"
#include "platform/text.h"

namespace pav::gui {

namespace {

// Blankness is judged on the trimmed text, but any other name is written with its own blanks.
// Decoding does not undo the substitution: a blank file comes back as kBlankPictureName.
std::string picture_argument(std::string_view file) {
  return platform::trim_blanks(file).empty() ? std::string(kBlankPictureName) : text_argument(file);
}

// File, x, y and opacity: the head of every watermark line.
template <class M>
std::string placed_head(const M& m) {
  return picture_argument(m.file) + ";" + int_text(m.x) + ";" + int_text(m.y) + ";" + int_text(m.opacity);
}

template <class M>
bool read_placed_head(const LineArgs& a, M& m) {
  // Stored before any number is checked, so the new name stays even when a coordinate then fails
  // to convert.
  m.file = std::string(a[1]);
  return a.whole(2, kPositionRange, m.x) && a.whole(3, kPositionRange, m.y) && a.whole(4, kOpacityRange, m.opacity);
}

// A transparent colour from `first` on: red, green, blue, tolerance; the switch goes on.
template <class M>
bool read_key(const LineArgs& a, int first, M& m) {
  if (!read_colour(a, first, m.color)) return false;
  if (!a.whole(first + 3, kOpacityRange, m.tolerance)) return false;
  // Reached only after all four numbers were read, so a half-read colour does not turn the switch
  // on.
  m.transparent = true;
  return true;
}

template <class M>
std::string key_text(const M& m) {
  return colour_text(m.color) + ";" + int_text(m.tolerance);
}

}  // namespace

int snapped_scale(int v) { return v >= 97 && v <= 103 ? 100 : v; }

// Image watermark

std::string encode(const ImageWatermarkModel& m, char) {
  const std::string tail = int_text(m.scale) + ";" + left_angle(m.angle) + ";" + int_text(m.position);
  // Four head, four key and three tail values make 11 arguments, or 7 without the key; decode
  // looks for exactly these counts.
  if (m.transparent) return "Watermark3(" + placed_head(m) + ";" + key_text(m) + ";" + tail + ")";
  return "Watermark3(" + placed_head(m) + ";" + tail + ")";
}

bool decode(std::string_view line, ImageWatermarkModel& m) {
  const auto a = read_line(line, CloseAt::Last, true);
  if (!a) return false;
  const bool older = a->name == "watermark", second = a->name == "watermark2", third = a->name == "watermark3";
  if (!older && !second && !third) return false;
  if (!read_placed_head(*a, m)) return true;
  const int n = a->count();
  // A "watermark" line has 9 arguments with a key or 5 without, the last being the angle. It
  // carries no scale or position, so these become 100 and percents.
  if (older) {
    m.angle = "0";
    if (n == 9) {
      if (!read_key(*a, 5, m)) return true;
      m.angle = left_angle(typed_angle((*a)[9]));
    } else if (n == 5) {
      m.angle = left_angle(typed_angle((*a)[5]));
    }
    m.position = 0;
    m.scale = 100;
  } else if (second) {
    m.scale = 100;
    if (n == 10) {
      if (!read_key(*a, 5, m) || !a->whole(9, kWatermarkScale, m.scale)) return true;
    } else if (n == 6) {
      if (!a->whole(5, kWatermarkScale, m.scale)) return true;
    }
    m.angle = "0";
  } else {
    m.scale = 100;
    if (n == 11 && !read_key(*a, 5, m)) return true;
    if (n == 11 || n == 7) {
      // Scale, angle and position are arguments 9, 10 and 11 behind a key, otherwise 5, 6 and 7.
      const int at = n == 11 ? 9 : 5;
      if (!a->whole(at, kWatermarkScale, m.scale)) return true;
      m.angle = left_angle(typed_angle((*a)[at + 1]));
      a->whole(at + 2, {0, 1}, m.position);
    }
  }
  return true;
}

// Background change

std::string encode(const BackgroundChangeModel& m, char) {
  return "Replace_background(" + text_argument(m.file) + ";" + (m.stretch ? "1" : "2") + ";" + colour_text(m.color) +
         ";" + int_text(m.tolerance) + ")";
}

bool decode(std::string_view line, BackgroundChangeModel& m) {
  const auto a = read_line(line, CloseAt::Last, true);
  if (!a) return false;
  m.file = std::string((*a)[1]);
  // Any text but "1" means no stretching, including the "2" that encode writes.
  m.stretch = (*a)[2] == "1";
  if (read_colour(*a, 3, m.color)) a->whole(6, kOpacityRange, m.tolerance);
  return true;
}

// Static background

std::string encode(const StaticBackgroundModel& m, char) {
  if (m.transparent)
    return "Static_background(" + placed_head(m) + ";" + key_text(m) + ";" + int_text(m.position) + ")";
  return "Static_background(" + placed_head(m) + ";" + int_text(m.position) + ")";
}

bool decode(std::string_view line, StaticBackgroundModel& m) {
  const auto a = read_line(line, CloseAt::Last, true);
  if (!a || a->name != "static_background") return false;
  if (!read_placed_head(*a, m)) return true;
  // Nine arguments are head, key and position, five are head and position; with another count only
  // the head is taken.
  if (a->count() == 9) {
    if (read_key(*a, 5, m)) a->whole(9, {0, 1}, m.position);
  } else if (a->count() == 5) {
    a->whole(5, {0, 1}, m.position);
  }
  return true;
}

// Image replace

std::string encode(const ImageReplaceModel& m, char) {
  return "Image_replace(" + text_argument(m.find) + ";" + text_argument(m.replacement) + ")";
}

bool decode(std::string_view line, ImageReplaceModel& m) {
  const auto a = read_line(line, CloseAt::Last, true);
  if (!a) return false;
  m.find = std::string((*a)[1]);
  m.replacement = std::string((*a)[2]);
  return true;
}

}  // namespace pav::gui
