/*
 * Parses with from_chars after removing the blanks and the plus sign that it would refuse, and
 * prints with to_chars. The output argument is written only on success.
 */
#include "gui/logic/whole_numbers.h"

#include <charconv>
#include <cmath>

#include "platform/text.h"

namespace pav::gui {

bool whole_number(std::string_view text, long long& out) {
  text = platform::trim_blanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  long long v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ptr != text.data() + text.size()) return false;
  // On overflow from_chars still passes all the digits but leaves v alone, so
  // "99999999999999999999" becomes 2^62.
  if (r.ec == std::errc::result_out_of_range)
    v = text.front() == '-' ? -(1LL << 62) : (1LL << 62);
  else if (r.ec != std::errc())
    return false;
  out = v;
  return true;
}

std::string int_text(long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
int round_even(double v) { return int(std::nearbyint(v)); }

}  // namespace pav::gui
