#pragma once
// The selection list handed to the runner: a fresh file qvpXXXXXX.txt (mode 0600) in the
// user's private temporary folder, UTF-16 LE with FF FE, one path per CR LF line.
#include <filesystem>
#include <string>
#include <vector>

namespace pav::shellmenu {

// Empty when the path may go into the list, else why not.
std::string check_list_path(const std::string& path);

// Writes the list into `dir` under a name no other call gets; on failure nothing is left
// behind and `error` says why.
bool write_selection_list(const std::vector<std::string>& paths, const std::filesystem::path& dir,
                          std::filesystem::path& list, std::string& error);

}  // namespace pav::shellmenu
