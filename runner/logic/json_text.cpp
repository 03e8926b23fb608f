/*
 * Builds a JSON string literal in one pass: the text is made valid UTF-8 first, then each byte is
 * escaped or copied.
 */
#include "runner/logic/json_text.h"

#include <cstdio>

#include "platform/text.h"

namespace pav::runner {

std::string json_quote(std::string_view text) {
  const std::string clean = platform::sanitize_utf8(text);
  std::string out = "\"";
  // The unsigned type matters: as a negative char, a byte of "ü" would pass the test for c < 0x20.
  for (unsigned char c : clean) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace pav::runner
