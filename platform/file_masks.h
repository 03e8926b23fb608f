#pragma once
// File-name masks as users type them: a comma-separated list whose entries are wildcard masks
// ("*.jpg", "scan??.tif", case-insensitive) or regular expressions written "/pattern/flags".
// The engine's source filters and the GUI's folder scan take the same lists.
#include <string>
#include <vector>

namespace pav::platform {

// The list's entries, trimmed, empty ones dropped.
std::vector<std::string> split_mask_list(const std::string& list);

// True when one entry matches the file's name (the path's last component). An entry that is no
// valid expression matches nothing; the next one is still tried. A blank list matches nothing.
bool mask_match(const std::string& file, const std::string& list);

}  // namespace pav::platform
