#pragma once
// The runner's texts from a language file: Languages/<name>.lng, a UTF-16 ini file; the log
// window's texts are in section "fLog" as "Component.Text=…" (and "Caption=…").
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace pav::runner {

// The section's keys and values in file order. A missing file, section or an unsafe name (one
// that is not a plain file name) gives nothing.
std::vector<std::pair<std::string, std::string>> read_lang_section(const std::filesystem::path& languages_dir,
                                                                   const std::string& language,
                                                                   const std::string& section);

}  // namespace pav::runner
