#pragma once
// Replacing a file without ever leaving it half written.
#include <filesystem>
#include <string_view>

namespace pav::platform {

// Writes `data` to a fresh temporary name in the folder of `path` (created with O_EXCL and
// `mode`, subject to the umask), flushes it to disk and renames it over `path`. On failure the
// temporary file is removed, `path` is untouched and std::runtime_error names the file and the
// reason. Use mode 0600 for anything that can hold a password.
void write_file_atomic(const std::filesystem::path& path, std::string_view data, unsigned mode = 0644);

}  // namespace pav::platform
