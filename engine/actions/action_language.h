#pragma once
// Reading action lines as the edit-action engine does: the job's pre-scan helpers
// (parse_action_name, parse_action_args), the tolerant real, the argument kinds of the keyword
// table, and the two process-wide values the action routines share.
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "settings/action_line.h"

namespace pav {

// The ratio by which pixel-sized arguments are divided: 1 in engine jobs unless the job's
// scale_koef says otherwise (set once, before the workers start); the image library sets it per
// preview. Routines only read it while they run.
extern double scale_ratio;
// Stop flag of long routines: the engine never sets it; the image library does.
extern std::atomic<bool> stop_requested;
// The size of the full image a preview was reduced from; 0 outside previews. The text
// watermarks size automatic text relative to preview_source_height when it is above 0.
extern std::atomic<int> preview_source_width, preview_source_height;

// scale_koef as the job hands it on: anything that is not a finite number above 0 counts as 1.
double scale_ratio_from(double scale_koef);

// The keyword of a line: the trimmed line, "null" for comment and malformed lines, otherwise
// the text before the first "(" (the same rules as get_command_name).
std::string parse_action_name(std::string_view line);

// Fills rec like parse_command, but the first ")" must be the last character, and splitting
// stops at an empty argument: the rest from that ";" on becomes the last argument.
void parse_action_args(std::string_view line, Script_com& rec);

// A real typed with "," or "." as decimal separator, whatever the locale; unreadable text is 0.
// Single precision, so "1.1" gives 1.10000002f.
float str_to_float_tolerant(std::string_view text);

// An argument the table reads as a whole number that is not one (an empty text included).
class TActionArgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The argument kinds of the keyword table.
// int: optional sign and decimal digits within 32 bits; anything else throws TActionArgError.
int action_int(const Script_com& rec, int index);
// flag: true exactly for the text "1".
bool action_flag(const Script_com& rec, int index);
// colour: three ints from index on, each cut to its low 8 bits, as R + G*256 + B*65536.
std::int32_t action_colour(const Script_com& rec, int index);
// real: str_to_float_tolerant.
float action_real(const Script_com& rec, int index);

}  // namespace pav
