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

// Splits the line into rec. Comment lines are not special here: callers ask
// get_command_name first. On a malformed line only com_count changes (to -1).
// Pieces after the 20th argument are dropped; "\chr59\" in an argument becomes ";".
void parse_command(std::string_view line, Script_com& rec);

}  // namespace pav
