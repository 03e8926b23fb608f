/*
 * Cuts a typed list into entries at its commas and tries them in order against the last component
 * of a path, stopping at the first match.
 */
#include "platform/file_masks.h"

#include <fnmatch.h>

#include "platform/js_regex.h"
#include "platform/text.h"

namespace pav::platform {

// The text after the last comma counts as an entry too: "a, ,b," gives "a" and "b".
std::vector<std::string> split_mask_list(const std::string& list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t p = list.find(',', start);
    std::string item(trim_blanks(list.substr(start, p == std::string::npos ? std::string::npos : p - start)));
    if (!item.empty()) out.push_back(std::move(item));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

bool mask_match(const std::string& file, const std::string& list) {
  const std::size_t slash = file.find_last_of('/');
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  for (const auto& item : split_mask_list(list)) {
    // Reading the first character is valid because split_mask_list drops empty entries. An entry
    // starting with a slash is tried only as an expression.
    if (item[0] == '/') {
      if (JSRegexIsMatch(name, item)) return true;
      continue;
    }
    // A wildcard mask that does not match may still be meant as an expression ("a.b").
    if (::fnmatch(item.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    if (JSRegexIsMatch(name, item)) return true;
  }
  return false;
}

}  // namespace pav::platform
