#pragma once
// Whether a program is installed: an executable of that name in a folder of PATH, as the shell's
// `command -v` finds it, looked up here without starting a shell for every check.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace pav::test {

inline bool executable_file(const std::string& file) {
  struct stat st;
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

inline bool on_path(const std::string& name) {
  if (name.empty()) return false;
  if (name.find('/') != std::string::npos) return executable_file(name);
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "";
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > at ? dirs.substr(at, end - at) : ".";
    if (executable_file(dir + "/" + name)) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace pav::test
