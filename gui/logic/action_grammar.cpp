/*
 * Parses the dialogs' command lines and converts numbers and names found in them. Lines go to the
 * shared command parser with rules set by the caller, while numbers pass a strict syntax check
 * before conversion, with a second try for the other decimal mark.
 */
#include "gui/logic/action_grammar.h"

#include <charconv>
#include <cmath>

#include "platform/text.h"

namespace pav::gui {

Script_com parse_dialog_command(std::string_view line, CloseAt close, bool decode_semicolons) {
  Script_com rec;
  CommandRules rules;
  rules.first_close = close == CloseAt::First;
  rules.decode_semicolons = decode_semicolons;
  rules.reject_extra_args = true;
  parse_command(line, rec, rules);
  return rec;
}

namespace {

// A plain decimal number with `separator` as its only decimal mark: sign, digits, at most one
// separator, an optional exponent. No blanks, no group marks, no "inf" or "nan".
bool strict_number(std::string_view text, char separator, float& out) {
  text = platform::trim_blanks(text);
  std::string s(text);
  bool digit = false, mark = false, exponent = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char& c = s[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == separator && !mark && !exponent) {
      mark = true;
      // from_chars knows only "." as the decimal mark, whatever separator the caller uses.
      c = '.';
    } else if ((c == 'e' || c == 'E') && digit && !exponent) {
      exponent = true;
    } else if ((c == '+' || c == '-') && (i == 0 || s[i - 1] == 'e' || s[i - 1] == 'E')) {
    } else {
      return false;
    }
  }
  if (!digit) return false;
  std::string_view v = s;
  // from_chars takes a leading "-" but no "+".
  if (v.front() == '+') v.remove_prefix(1);
  float value = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), value);
  // The end check refuses an unfinished exponent such as "1e", where the conversion stops after
  // the 1; a value too large for a float, such as "1e99", fails by its error code.
  if (r.ec != std::errc() || r.ptr != v.data() + v.size() || !std::isfinite(value)) return false;
  out = value;
  return true;
}

std::string swapped(std::string_view text, char from, char to) {
  std::string s(text);
  for (char& c : s)
    if (c == from) c = to;
  return s;
}

}  // namespace

float str_to_float(std::string_view text, char separator) {
  float v = 0;
  if (strict_number(text, separator, v)) return v;
  // With "," as separator, "1.5" fails at first, becomes "1,5" and gives 1.5. With "." as
  // separator, "1,234.5" becomes "1.234.5", whose second mark is refused, so the result is 0.
  if (text.find(',') != std::string_view::npos) {
    if (strict_number(swapped(text, ',', '.'), separator, v)) return v;
  } else if (text.find('.') != std::string_view::npos) {
    if (strict_number(swapped(text, '.', ','), separator, v)) return v;
  }
  return 0;
}

std::string lower_ascii(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

}  // namespace pav::gui
