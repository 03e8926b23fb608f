/*
 * Loads one section of a language file as key and value pairs, answering every failure with an
 * empty list.
 */
#include "runner/logic/lang_section.h"

#include "platform/ini.h"

namespace pav::runner {

std::vector<std::pair<std::string, std::string>> read_lang_section(const std::filesystem::path& languages_dir,
                                                                   const std::string& language,
                                                                   const std::string& section) {
  std::vector<std::pair<std::string, std::string>> out;
  // The name becomes part of a path, so it is checked first: "a/b" or ".." could lead out of
  // languages_dir, and a NUL could end the path early.
  if (language.empty() || language.find('/') != std::string::npos || language.find('\0') != std::string::npos ||
      language == "." || language == "..")
    return out;
  platform::IniFile ini;
  try {
    if (!ini.load(languages_dir / (language + ".lng"))) return out;
  } catch (...) {
    return out;
  }
  for (const auto& key : ini.keys(section)) out.emplace_back(key, ini.read_string(section, key, ""));
  return out;
}

}  // namespace pav::runner
