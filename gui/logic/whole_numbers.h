#pragma once
// Whole numbers as the dialogs type, read and write them: never through the C locale.
#include <string>
#include <string_view>

namespace pav::gui {

// Blanks around, an optional sign, decimal digits: nothing else is a whole number. Values past
// the 64-bit range read as very large (callers clamp them to their range).
bool whole_number(std::string_view text, long long& out);
std::string int_text(long long v);
// Rounds to the nearest whole number, halves to even.
int round_even(double v);

}  // namespace pav::gui
