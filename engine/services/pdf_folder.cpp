/*
 * Lists the regular PDF files directly inside one folder, sorted by the bytes of their names
 * (10.pdf comes before 2.pdf), which fixes the page order of a merge; a folder that cannot be
 * opened gives an empty list.
 */
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/services/pdf_pages.h"
#include "engine/services/text_utils.h"

namespace pav {

namespace fs = std::filesystem;

std::vector<std::string> pdf_files_of_folder(const std::string& folder, bool skip_merged) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().filename().string();
    if (own_extension(name) != ".pdf") continue;
    if (skip_merged && (name == "merged.pdf" || name == "merged2.pdf")) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (std::string& n : names) n = (fs::path(folder) / n).string();
  return names;
}

}  // namespace pav
