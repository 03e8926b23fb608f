/*
 * Maps four numeric folder ids to directories from the platform layer or the XDG environment, and
 * sizes regular files through stat, an unknown id giving an empty string and a missing file 0.
 */
#include "engine/services/temp_names.h"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "platform/paths.h"

namespace pav {

std::string get_special_folder_nospace(int id) {
  std::optional<fs::path> dir;
  switch (id) {
    case 26:
      dir = platform::user_settings_dir().parent_path();
      break;
    case 28: {
      const char* x = std::getenv("XDG_DATA_HOME");
      // A variable that is set but empty counts as unset.
      dir = (x && *x) ? fs::path(x) : platform::home_dir() / ".local" / "share";
      break;
    }
    case 35:
      dir = platform::common_data_dir().parent_path();
      break;
    case 39:
      dir = platform::pictures_dir();
      break;
    default:
      return {};
  }
  std::string s = dir->string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

std::string get_fonts_folder() {
  const char* x = std::getenv("XDG_DATA_HOME");
  fs::path base = (x && *x) ? fs::path(x) : platform::home_dir() / ".local" / "share";
  return (base / "fonts").string();
}

std::int64_t get_file_size(const fs::path& path) {
  struct stat st {};
  // stat follows links, so a link reports its target's size; a directory gives 0.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return st.st_size;
}

int file_size_mb(const fs::path& path) {
  constexpr std::int64_t kMiB = 1048576;
  const std::int64_t size = get_file_size(path);
  std::int64_t q = size / kMiB;
  // Doubling the remainder avoids fractions: 1.5 MiB ties with an odd q of 1 and gives 2, while
  // 2.5 MiB stays at 2.
  const std::int64_t r2 = (size % kMiB) * 2;
  if (r2 > kMiB || (r2 == kMiB && (q & 1))) ++q;
  return static_cast<int>(q);
}

}  // namespace pav
