/*
 * Works out the folders from the environment, /proc and the password database, afresh on each
 * call. Settings, shared data and pictures fall back on home_dir() when their own variables are
 * unset. Only make_private_dir and user_temp_dir create anything; the other paths may not exist.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace pav::platform {

namespace {

// A variable set to nothing counts as unset.
std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

fs::path program_dir() {
  std::error_code ec;
  // The link names the executable itself, so a start through a symbolic link still finds the
  // folders beside the real file.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path();
  return exe.parent_path();
}

fs::path tools_dir() { return program_dir() / "utl"; }

fs::path languages_dir() { return program_dir() / "Languages"; }

fs::path home_dir() {
  std::string h = env_or_empty("HOME");
  if (!h.empty()) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

fs::path user_settings_dir() {
  std::string x = env_or_empty("XDG_CONFIG_HOME");
  fs::path base = x.empty() ? home_dir() / ".config" : fs::path(x);
  return base / "Pictavo8";
}

fs::path common_data_dir() {
  std::string c = env_or_empty("PICTAVO_COMMON_DIR");
  // Used as given, without the "Pictavo8" that the fallback appends.
  if (!c.empty()) return c;
  std::string x = env_or_empty("XDG_DATA_HOME");
  fs::path base = x.empty() ? home_dir() / ".local" / "share" : fs::path(x);
  return base / "Pictavo8";
}

fs::path pictures_dir() {
  std::string p = env_or_empty("XDG_PICTURES_DIR");
  if (!p.empty()) return p;
  return home_dir() / "Pictures";
}

fs::path system_temp_dir() {
  std::string t = env_or_empty("TMPDIR");
  return t.empty() ? fs::path("/tmp") : fs::path(t);
}

bool make_private_dir(const fs::path& dir, unsigned mode) {
  std::error_code ec;
  // An error here is left to mkdir, which fails if the parent is missing.
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  // A folder that already exists keeps its mode.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return false;
  return fs::is_directory(dir, ec);
}

std::string private_folder_fault(const fs::path& dir) {
  struct stat st {};
  // lstat looks at a link itself, where stat would report its target.
  if (::lstat(dir.c_str(), &st) != 0) return "it cannot be read";
  if (S_ISLNK(st.st_mode)) return "it is a link";
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  if (st.st_uid != getuid()) return "it belongs to another user";
  // The mask includes the setuid, setgid and sticky bits, so 01700 is refused as well as 0755.
  if ((st.st_mode & 07777) != 0700) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("others may enter it (mode ") + mode + ")";
  }
  return {};
}

fs::path user_temp_dir() {
  fs::path dir = system_temp_dir() / ("Pictavo8-" + std::to_string(getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot create temporary folder " + dir.string());
  // EEXIST does not tell whose folder it is, so the check runs on every call, after mkdir.
  if (const std::string why = private_folder_fault(dir); !why.empty())
    throw std::runtime_error("temporary folder " + dir.string() + " refused: " + why);
  return dir;
}

}  // namespace pav::platform
