/*
 * Splits the text of an action line into a Script_com and turns its arguments into typed values.
 * parse_action_args stores the name, the argument texts and the count, with -1 as the count of a
 * malformed line; the action_ readers then take one argument by its zero-based index. The
 * whole-number reader throws on bad text, and the colour reader is built on it. scale_ratio is a
 * plain double and needs its value before other threads read it, while the stop flag and the
 * preview sizes are atomic.
 */
#include "engine/actions/action_language.h"

#include <charconv>
#include <cmath>

#include "engine/services/text_utils.h"

namespace pav {

double scale_ratio = 1.0;
std::atomic<bool> stop_requested{false};
std::atomic<int> preview_source_width{0}, preview_source_height{0};

double scale_ratio_from(double scale_koef) {
  return std::isfinite(scale_koef) && scale_koef > 0 ? scale_koef : 1.0;
}

std::string parse_action_name(std::string_view line) { return get_command_name(line); }

void parse_action_args(std::string_view line, Script_com& rec) {
  const std::string_view s = trim_blanks(line);
  const size_t open = s.find('(');
  const size_t close = s.find(')');
  if (open == std::string_view::npos && close == std::string_view::npos) {
    if (s.empty()) {
      rec.com_count = -1;
      return;
    }
    rec.com_name = std::string(s);
    rec.com_count = 0;
    return;
  }
  // The first ")" closes the line: it must be the last character, after a "(" that is not the
  // first one, with something between them.
  if (open == std::string_view::npos || close == std::string_view::npos || open == 0 || close + 1 != s.size() ||
      close < open + 2) {
    rec.com_count = -1;
    return;
  }
  rec.com_name = std::string(s.substr(0, open));
  std::string_view rest = s.substr(open + 1, close - open - 1);
  int count = 0;
  // "a;b;;c" gives "a", "b" and ";c", a count of 3. A trailing ";" adds no argument, because
  // nothing is left to split, and texts beyond kMaxCommandArgs are dropped.
  while (!rest.empty() && count < kMaxCommandArgs) {
    if (rest.front() == ';') {
      // An empty argument ends the splitting: the rest, this ";" included, is the last one.
      rec.com_args[count++] = unescape_semicolons(rest);
      break;
    }
    const size_t semi = rest.find(';');
    rec.com_args[count++] = unescape_semicolons(rest.substr(0, semi));
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  rec.com_count = count;
}

float str_to_float_tolerant(std::string_view text) { return str_to_float_any(text); }

int action_int(const Script_com& rec, int index) {
  static const std::string kNone;
  const std::string& t = index < kMaxCommandArgs ? rec.com_args[static_cast<size_t>(index)] : kNone;
  std::string_view v = t;
  // std::from_chars takes a minus sign but no plus, so a leading plus is removed first.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  int out = 0;
  const char* end = v.data() + v.size();
  const auto r = std::from_chars(v.data(), end, out);
  // The number must use up the whole text, so "12px" and "3.5" fail instead of being read as 12
  // and 3.
  if (v.empty() || r.ec != std::errc() || r.ptr != end || (v.front() == '-' && v.size() == 1))
    throw TActionArgError("argument " + std::to_string(index + 1) + " (\"" + t + "\") is not a whole number");
  return out;
}

bool action_flag(const Script_com& rec, int index) {
  return index < kMaxCommandArgs && rec.com_args[static_cast<size_t>(index)] == "1";
}

std::int32_t action_colour(const Script_com& rec, int index) {
  // The mask wraps instead of clamping: 256 becomes 0 and -1 becomes 255. The arguments 255, 128,
  // 0 give 255 + 128*256 = 33023.
  const int r = action_int(rec, index) & 0xFF;
  const int g = action_int(rec, index + 1) & 0xFF;
  const int b = action_int(rec, index + 2) & 0xFF;
  return r | (g << 8) | (b << 16);
}

float action_real(const Script_com& rec, int index) {
  return index < kMaxCommandArgs ? str_to_float_tolerant(rec.com_args[static_cast<size_t>(index)]) : 0.0f;
}

}  // namespace pav
