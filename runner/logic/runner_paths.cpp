/*
 * Supplies the runner's folders and temporary names, and the checks and copies for its job files.
 * File system errors in is_inside and copy_private come back as false, so a caller cannot tell
 * them from a plain no.
 */
#include "runner/logic/runner_paths.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>

#include "gui/logic/gui_paths.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace pav::runner {

RunnerPaths RunnerPaths::from_environment() {
  RunnerPaths p;
  p.program_dir = platform::program_dir();
  p.languages_dir = platform::languages_dir();
  p.settings_dir = platform::user_settings_dir();
  p.pictures_dir = platform::pictures_dir();
  return p;
}

std::string time_stamp_hhmmsszzz() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  // Nine digits and the closing NUL fit: 09:05:07 and 42 ms gives "090507042".
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}

fs::path job_base_name(const fs::path& temp_dir) { return temp_dir / gui::make_unique_name(); }

// Compares whole path components, so "/tmp/ab/x" is not inside "/tmp/a" as a text prefix would
// suggest.
bool is_inside(const fs::path& file, const fs::path& folder) {
  std::error_code ec;
  const fs::path f = fs::weakly_canonical(file, ec);
  if (ec) return false;
  const fs::path d = fs::weakly_canonical(folder, ec);
  if (ec || d.empty()) return false;
  auto fi = f.begin();
  for (auto di = d.begin(); di != d.end(); ++di) {
    // A trailing slash yields an empty last component, which must not count as a folder.
    if (di->empty()) continue;
    if (fi == f.end() || *fi != *di) return false;
    ++fi;
  }
  // Something must be left after the folder's part: a folder is not inside itself.
  return fi != f.end();
}

bool copy_private(const fs::path& from, const fs::path& to) {
  try {
    platform::write_file_atomic(to, platform::read_file_bytes(from), 0600);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace pav::runner
