#include "settings/action_line.h"

#include <array>


namespace pav {

namespace {

constexpr std::string_view kSemicolon = "\\chr59\\";

// Without leading and trailing blanks and control characters (every byte <= ' ').
std::string_view trim_blanks(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

// Positions are 1-based as in the grammar's rules; 0 means "not found".
struct LineShape {
  std::string_view s;
  size_t len = 0;
  size_t open = 0;   // first "("
  size_t close = 0;  // last ")", or the first one when the rules say so
};

LineShape shape_of(std::string_view line, bool first_close = false) {
  LineShape r;
  r.s = trim_blanks(line);
  r.len = r.s.size();
  const size_t o = r.s.find('(');
  const size_t c = first_close ? r.s.find(')') : r.s.rfind(')');
  r.open = o == std::string_view::npos ? 0 : o + 1;
  r.close = c == std::string_view::npos ? 0 : c + 1;
  return r;
}

// Builds a new text rather than replacing in place (GCC 12 warns falsely on replace()).
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  for (size_t hit; (hit = s.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out.append(to);
  }
  out.append(s, pos);
  return out;
}

}  // namespace

std::string get_command_name(std::string_view line) {
  const LineShape l = shape_of(line);
  if (l.len >= 2 && (l.s.starts_with("//") || l.s.starts_with("#"))) return "null";
  if (l.open == 0 && l.close == 0 && l.len > 0) return std::string(l.s);
  if (l.close == l.len && l.close >= l.open && l.open != 1 && l.len != 0 && l.close != l.open + 1)
    return l.open == 0 ? std::string() : std::string(l.s.substr(0, l.open - 1));
  return "null";
}

void parse_command(std::string_view line, Script_com& rec) { parse_command(line, rec, CommandRules{}); }

void parse_command(std::string_view line, Script_com& rec, const CommandRules& rules) {
  const LineShape l = shape_of(line, rules.first_close);
  if (l.open == 0 && l.close == 0 && l.len > 0) {
    rec.com_name = std::string(l.s);
    rec.com_count = 0;
    return;
  }
  if (!(l.close == l.len && l.open >= 2 && l.open <= l.close && l.close != l.open + 1)) {
    rec.com_count = -1;
    return;
  }
  std::string_view args = l.s.substr(l.open, l.close - l.open - 1);
  std::array<std::string_view, kMaxCommandArgs> pieces;
  int count = 0;
  // Each piece up to a ";" is an argument; the rest after the last ";" only when not empty.
  while (count < kMaxCommandArgs) {
    const size_t semi = args.find(';');
    std::string_view piece = semi == std::string_view::npos ? args : args.substr(0, semi);
    if (semi == std::string_view::npos && piece.empty()) break;
    pieces[count++] = piece;
    if (semi == std::string_view::npos) {
      args = {};
      break;
    }
    args.remove_prefix(semi + 1);
  }
  if (rules.reject_extra_args && count == kMaxCommandArgs && !args.empty()) {
    rec.com_count = -1;
    return;
  }
  rec.com_name = std::string(l.s.substr(0, l.open - 1));
  for (int i = 0; i < count; ++i)
    rec.com_args[i] = rules.decode_semicolons ? unescape_semicolons(pieces[i]) : std::string(pieces[i]);
  rec.com_count = count;
}

std::string escape_semicolons(std::string_view text) { return replace_all(text, ";", kSemicolon); }
std::string unescape_semicolons(std::string_view text) { return replace_all(text, kSemicolon, ";"); }

}  // namespace pav
