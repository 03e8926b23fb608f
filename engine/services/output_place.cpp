/*
 * Puts a finished file in place by rename where that works and by a byte copy through AtomicFile
 * where it does not; both routes report through one std::error_code, which placement_reason turns
 * into words. The mode for new files is worked out on first use and kept for the rest of the
 * process.
 */
#include "engine/services/output_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/atomic_file.h"

namespace pav {

std::error_code place_file(const std::string& from, const std::string& to, bool keep_source) {
  if (!keep_source) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    if (errno != EXDEV) return {errno, std::generic_category()};  // a copy would fail the same way
  }
  platform::AtomicFile out(to);
  if (!out.ok()) return out.error();
  if (auto ec = out.copy_from(from)) return ec;
  if (auto ec = out.commit()) return ec;
  // The source goes only after the commit has succeeded, so a failed copy leaves it where it was.
  if (!keep_source) std::remove(from.c_str());
  return {};
}

void set_new_file_mode(const std::string& file) {
  // Read once, without changing it (umask() would, for every thread at once).
  static const mode_t mode = [] {
    std::ifstream status("/proc/self/status");
    // The mask is read as octal: 0022 gives 0666 & ~0022 = 0644.
    for (std::string line; std::getline(status, line);)
      if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(0666 & ~std::strtoul(line.c_str() + 6, nullptr, 8));
    return static_cast<mode_t>(0644);
  }();
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  ::fchmod(fd, mode);
  ::close(fd);
}

std::string placement_reason(const std::error_code& ec) {
  // EDQUOT is compared by number because std::errc has no name for it.
  if (ec == std::errc::no_space_on_device || ec.value() == EDQUOT) return "no space left on the device";
  if (ec == std::errc::read_only_file_system) return "the folder is read-only";
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
    return "no permission to write to the folder";
  if (ec == std::errc::filename_too_long) return "the name is too long";
  return ec.message();
}

}  // namespace pav
