/*
 * Checks the selected paths and writes them to a new temporary file as UTF-16 LE, one per line.
 * The format has no escapes, so callers must pass each path through check_list_path first, as
 * ItemCommand::invoke does.
 */
#include "shellmenu/selection_list.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/isolated_process.h"
#include "platform/text.h"

namespace pav::shellmenu {

std::string check_list_path(const std::string& path) {
  if (path.empty() || path.front() != '/') return "not an absolute path: " + path;
  // The explicit length 3 makes the NUL part of the search set; without it the literal would end
  // there.
  if (path.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    return "a line break in a file name cannot be passed on: " + platform::sanitize_utf8(path);
  if (platform::sanitize_utf8(path) != path)
    return "file name is not UTF-8: " + platform::sanitize_utf8(path);
  return {};
}

bool write_selection_list(const std::vector<std::string>& paths, const std::filesystem::path& dir,
                          std::filesystem::path& list, std::string& error) {
  std::string data = "\xFF\xFE";
  for (const std::string& p : paths) data += platform::utf8_to_utf16le(p + "\r\n");

  std::string name = (dir / "qvpXXXXXX.txt").string();
  // The 4 is the length of ".txt"; the X's before it are replaced in name itself.
  const int fd = ::mkstemps(name.data(), 4);  // mode 0600, created with O_EXCL
  if (fd < 0) {
    error = "cannot create the file list in " + dir.string() + ": " + std::strerror(errno);
    return false;
  }
  const bool written = platform::WriteFully(fd, data.data(), data.size());
  const int saved = errno;
  // close is tested first so that it also runs after a failed write; a partial list is then
  // removed.
  if (::close(fd) != 0 || !written) {
    ::unlink(name.c_str());
    error = "cannot write the file list " + name + ": " + std::strerror(written ? errno : saved);
    return false;
  }
  list = name;
  return true;
}

}  // namespace pav::shellmenu
