#pragma once
// Names handed to pavshellmenu by a file manager: local paths (relative ones are taken in the
// current folder) or file:// URIs. Other URIs name files we cannot read and are refused.
#include <string>
#include <vector>

namespace pav::shellmenu {

// Absolute local paths, in order; false with the reason on the first name refused.
bool selection_paths(const std::vector<std::string>& names, const std::string& current_dir,
                     std::vector<std::string>& paths, std::string& error);

}  // namespace pav::shellmenu
