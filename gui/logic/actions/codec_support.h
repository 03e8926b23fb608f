#pragma once
// What the action codecs share: reading the arguments of a line, whole numbers clamped to their
// control's range, and numbers written without the C locale (to_chars, the user's separator).
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "gui/logic/action_grammar.h"
#include "gui/logic/whole_numbers.h"

namespace pav::gui {

struct IntRange {
  int lo, hi;
  constexpr int clamp(long long v) const { return v < lo ? lo : v > hi ? hi : int(v); }
};

// The intensity sliders of blur, noise, sharpen and anti-aliasing.
inline constexpr IntRange kIntensity{1, 100};

// A parsed line. Arguments are numbered from 1; those past the count read as empty.
struct LineArgs {
  Script_com rec;
  std::string name;  // lower case
  int count() const { return rec.com_count; }
  std::string_view operator[](int n) const {
    return n >= 1 && n <= rec.com_count ? std::string_view(rec.com_args[size_t(n - 1)]) : std::string_view();
  }
  // Argument n as a whole number clamped to `range`; false when it is not one.
  bool whole(int n, IntRange range, int& out) const;
};

// The line split by the dialog's reader, or nothing when the reader refuses it. Dialogs that
// write free text or file names decode "\chr59\" back to ";".
std::optional<LineArgs> read_line(std::string_view line, CloseAt close, bool decode_semicolons = false);

// A text or file name as an argument: ";" escaped, so no later argument shifts, and a line
// break as the engine's two characters "\n" (a line holds one command).
std::string text_argument(std::string_view text);
// File names are written as they are typed, so one with a line break cannot be written at all.
bool has_line_break(std::string_view text);
inline constexpr std::string_view kLineBreakPathRefused = "File names with line breaks cannot be used in actions";

// Rotation boxes: a typed text (trimmed) becomes a whole number of 0..360, unreadable text 0;
// an empty text stays empty while typing and becomes "0" when the box is left.
std::string typed_angle(std::string_view text);
inline std::string left_angle(std::string_view text) { return text.empty() ? "0" : std::string(text); }

// Fixed notation with `decimals` digits after `separator`.
std::string fixed_text(float v, int decimals, char separator);
// "Name(a;b;c)", or the name alone without arguments.
std::string command_text(std::string_view name, std::initializer_list<std::string> args);

}  // namespace pav::gui
