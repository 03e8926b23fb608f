#include "gui/logic/actions/codec_support.h"

#include <charconv>
#include <cmath>


namespace pav::gui {

bool LineArgs::whole(int n, IntRange range, int& out) const {
  long long v = 0;
  if (!whole_number((*this)[n], v)) return false;
  out = range.clamp(v);
  return true;
}

std::optional<LineArgs> read_line(std::string_view line, CloseAt close) {
  LineArgs a;
  a.rec = parse_dialog_command(line, close, false);
  if (a.rec.com_count < 0) return std::nullopt;
  a.name = lower_ascii(a.rec.com_name);
  return a;
}

std::string fixed_text(float v, int decimals, char separator) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string s(buf, r.ptr);
  for (char& c : s)
    if (c == '.') c = separator;
  return s;
}

std::string command_text(std::string_view name, std::initializer_list<std::string> args) {
  std::string s(name);
  if (args.size() == 0) return s;
  s += '(';
  bool first = true;
  for (const std::string& a : args) {
    if (!first) s += ';';
    s += a;
    first = false;
  }
  s += ')';
  return s;
}

}  // namespace pav::gui
