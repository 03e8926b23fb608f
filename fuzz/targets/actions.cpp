// The action-line grammar, one line per input line.
#include <string_view>

#include "settings/action_line.h"
#include "fuzz/fuzz_entry.h"

PAV_FUZZ_TARGET(actions) {
  std::string_view text(reinterpret_cast<const char*>(Data), Size);
  // The same record is handed to the parser for each line of the input.
  pav::Script_com rec;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // Without a newline end is npos and substr takes the rest, so an unterminated last line is
    // parsed too.
    const std::string_view line = text.substr(0, end);
    if (pav::get_command_name(line) != "null") pav::parse_command(line, rec);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return 0;
}
