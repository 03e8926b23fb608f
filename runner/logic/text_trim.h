#pragma once
// Trimming as the runner's files need it.
#include <string>
#include <string_view>

namespace pav::runner {

// Without characters of code 32 or less at both ends (blanks, tabs, line breaks).
inline std::string trim_controls(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace pav::runner
