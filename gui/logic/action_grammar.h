#pragma once
// How the action dialogs read and write their command lines. The grammar itself is the one the
// engine reads (settings/action_line); the dialogs choose which ")" closes a line and whether
// "\chr59\" is decoded, and refuse lines with more arguments than a command can hold.
#include <string>
#include <string_view>

#include "settings/action_line.h"

namespace pav::gui {

enum class CloseAt {
  First,  // the first ")" must end the line: an argument can hold no ")"
  Last,   // the last ")" ends the line: file names like "a(1).png" stay whole
};

// A malformed line, and one with more than kMaxCommandArgs arguments, gives com_count -1.
Script_com parse_dialog_command(std::string_view line, CloseAt close, bool decode_semicolons = true);

// A number typed by the user or read from a line: first with `separator` as the decimal
// separator (no group separators), then with "," and "." swapped; anything else is 0.
float str_to_float(std::string_view text, char separator);

// ASCII lower case: command names are compared without regard to case.
std::string lower_ascii(std::string_view text);

}  // namespace pav::gui
