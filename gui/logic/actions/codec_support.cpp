/*
 * Gives the codecs their common way to read arguments and write texts: read_line splits a line and
 * lowers its name, and LineArgs::whole then fetches clamped numbers.
 */
#include "gui/logic/actions/codec_support.h"

#include <charconv>
#include <cmath>

#include "platform/text.h"


namespace pav::gui {

bool LineArgs::whole(int n, IntRange range, int& out) const {
  long long v = 0;
  // On failure `out` keeps its value, which lets codecs pass model fields directly.
  if (!whole_number((*this)[n], v)) return false;
  out = range.clamp(v);
  return true;
}

std::optional<LineArgs> read_line(std::string_view line, CloseAt close, bool decode_semicolons) {
  LineArgs a;
  a.rec = parse_dialog_command(line, close, decode_semicolons);
  // A negative count is the reader's refusal.
  if (a.rec.com_count < 0) return std::nullopt;
  a.name = lower_ascii(a.rec.com_name);
  return a;
}

std::string text_argument(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out += "\\n";
      // A "\r\n" pair is one break, so its second half is skipped.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return escape_semicolons(out);
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::string typed_angle(std::string_view text) {
  const std::string_view t = platform::trim_blanks(text);
  if (t.empty()) return {};
  long long v = 0;
  // Unreadable text gives 0 and "400" gives 360.
  if (!whole_number(t, v)) v = 0;
  return int_text(IntRange{0, 360}.clamp(v));
}

std::string fixed_text(float v, int decimals, char separator) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string s(buf, r.ptr);
  // to_chars writes a point whatever the locale, so this finds it.
  for (char& c : s)
    if (c == '.') c = separator;
  return s;
}

std::string command_text(std::string_view name, std::initializer_list<std::string> args) {
  std::string s(name);
  if (args.size() == 0) return s;
  s += '(';
  bool first = true;
  // Arguments are joined unescaped; a colour_text passed as one argument therefore fills three
  // places.
  for (const std::string& a : args) {
    if (!first) s += ';';
    s += a;
    first = false;
  }
  s += ')';
  return s;
}

}  // namespace pav::gui
