#pragma once
// The action line grammar: a name followed by its arguments in parentheses,
// separated by ";", for example "resize(800;600)". Files written by the GUI
// and read by the engine depend on it, so it is kept exactly.
#include <array>
#include <string>
#include <string_view>

namespace pav {

constexpr int kMaxCommandArgs = 20;

// One parsed action line.
struct Script_com {
  std::string com_name;
  // -1 malformed line, 0 no parentheses, else 1 to kMaxCommandArgs.
  int com_count = -1;
  // Only the first com_count are meaningful; later slots keep what they held.
  std::array<std::string, kMaxCommandArgs> com_args;
};

// The command's name, or "null" for comment lines ("//", "#") and malformed lines.
std::string get_command_name(std::string_view line);

// How a reader splits a line. The engine's reading is the default; the GUI's dialogs read
// some commands with the first ")" closing the line and refuse lines they could not hold.
struct CommandRules {
  bool first_close = false;        // the first ")" must end the line (else the last one does)
  bool decode_semicolons = true;   // "\chr59\" in an argument becomes ";"
  bool reject_extra_args = false;  // more than kMaxCommandArgs arguments: malformed (else dropped)
};

// Splits the line into rec. Comment lines are not special here: callers ask
// get_command_name first. On a malformed line only com_count changes (to -1).
// Pieces after the 20th argument are dropped; "\chr59\" in an argument becomes ";".
void parse_command(std::string_view line, Script_com& rec);
void parse_command(std::string_view line, Script_com& rec, const CommandRules& rules);

// A text argument as it is written into a line: every ";" becomes "\chr59\", which
// parse_command turns back into ";".
std::string escape_semicolons(std::string_view text);
std::string unescape_semicolons(std::string_view text);

}  // namespace pav
