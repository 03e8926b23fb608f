#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace pav::platform {

namespace {

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

fs::path program_dir() {
  std::error_code ec;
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
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return false;
  return fs::is_directory(dir, ec);
}

fs::path user_temp_dir() {
  const uid_t uid = getuid();
  fs::path dir = system_temp_dir() / ("Pictavo8-" + std::to_string(uid));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot create temporary folder " + dir.string());
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0)
    throw std::runtime_error("cannot read temporary folder " + dir.string());
  if (!S_ISDIR(st.st_mode))
    throw std::runtime_error("temporary folder is not a folder: " + dir.string());
  if (st.st_uid != uid)
    throw std::runtime_error("temporary folder belongs to another user: " + dir.string());
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    throw std::runtime_error("cannot make temporary folder private: " + dir.string());
  return dir;
}

}  // namespace pav::platform
