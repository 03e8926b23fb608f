/*
 * Checks a path against a short list of plain characters.
 */
#include "engine/readers/source_probes.h"

#include <cctype>

#include "engine/readers/reader_chain.h"

namespace pav {

bool has_unsafe_path_chars(const std::string& path) {
  if (extension_key(path) == ";dgn;") return false;
  if (path.empty()) return true;
  for (unsigned char c : path) {
    // isalnum follows the locale, so bytes from 0x80 up are shut out separately.
    const bool ok = std::isalnum(c) && c < 0x80;
    if (!ok && c != '-' && c != '.' && c != ':' && c != '/' && c != '_') return true;
  }
  return false;
}

}  // namespace pav
