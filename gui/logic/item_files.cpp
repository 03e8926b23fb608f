/*
 * Keeps the files behind list rows inside the list's own folder. Deletion goes through two checks,
 * that the file lies directly in the folder and that it is a regular file and not a link;
 * adopt_file brings files from elsewhere in as copies, so that they pass these checks later. The
 * rest reads and writes the contents: the on switch of a list file and the command lines of an
 * actions file.
 */
#include "gui/logic/item_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "gui/logic/context_files.h"
#include "gui/logic/gui_paths.h"
#include "platform/ini.h"
#include "settings/action_line.h"
#include "platform/text.h"

namespace pav::gui {

namespace {

// A folder path without its trailing separator.
fs::path folder_of(const fs::path& p) {
  // "/a/b/" has no file name after its last slash, so its parent "/a/b" is taken; both spellings
  // then compare equal.
  const fs::path n = p.lexically_normal();
  return n.has_filename() ? n : n.parent_path();
}

// Asks the file system first, which sees through links and different spellings. That fails when a
// folder does not exist, and then the texts decide.
bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return folder_of(a) == folder_of(b);
}

bool matches(const std::string& name, const std::string& pattern) {
  const size_t star = pattern.find('*');
  if (star == std::string::npos) return name == pattern;
  const std::string head = pattern.substr(0, star), tail = pattern.substr(star + 1);
  // The length test keeps start and end from sharing characters: "aba" does not match "ab*ba".
  // Only the first "*" is a wildcard; a later one is part of the literal end.
  return name.size() >= head.size() + tail.size() && name.starts_with(head) && name.ends_with(tail);
}

}  // namespace

bool is_own_file(const fs::path& folder, const fs::path& file) {
  if (file.empty() || !file.has_filename()) return false;
  if (!same_folder(file.lexically_normal().parent_path(), folder)) return false;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link to a regular file is not ours, and neither
  // is a missing file.
  return fs::symlink_status(file, ec).type() == fs::file_type::regular;
}

void remove_own_file(const fs::path& folder, const fs::path& file) {
  std::error_code ec;
  if (is_own_file(folder, file)) fs::remove(file, ec);
}

void remove_matching_files(const fs::path& folder, const std::vector<std::string>& patterns) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->symlink_status(ec).type() != fs::file_type::regular) continue;
    const std::string name = it->path().filename().string();
    for (const std::string& p : patterns)
      if (matches(name, p)) {
        // A separate error code keeps a failed deletion apart from the state of the directory
        // walk.
        std::error_code rm;
        fs::remove(it->path(), rm);
        break;
      }
  }
}

std::string adopt_file(const fs::path& folder, const std::string& file, const std::string& extension) {
  if (file.empty()) return file;
  std::error_code ec;
  if (same_folder(fs::path(file).parent_path(), folder) || !fs::is_regular_file(file, ec)) return file;
  try {
    const std::string bytes = platform::read_file_bytes(file);
    const fs::path target = fs::path(folder) / (make_unique_name() + extension);
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return file;
    size_t done = 0;
    while (done < bytes.size()) {
      // A write may take only part of the bytes, so the loop goes on from where the last one
      // ended.
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // close() stands first so that the descriptor is closed even after a short write; its own
    // failure also counts, as it can report a late write error.
    const bool ok = ::close(fd) == 0 && done == bytes.size();
    if (!ok) {
      fs::remove(target, ec);
      return file;
    }
    return target.string();
  } catch (const std::exception&) {
    return file;
  }
}

void set_list_on(const fs::path& file, bool on, unsigned mode) {
  platform::IniFile ini;
  try {
    ini.load(file);
  } catch (const std::exception&) {
    // Drops whatever a failed load may have left, so the file is written with only the switch in
    // it.
    ini.clear();
  }
  ini.set("main", "on", on ? "1" : "0");
  ini.save(file, mode);
}

bool write_actions_file(const fs::path& file, const std::vector<std::string>& commands) {
  try {
    platform::write_text_file(file, commands, platform::TextEncoding::Utf16LE, 0600);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<std::string> action_names_of(const fs::path& file) {
  std::vector<std::string> names;
  try {
    for (const std::string& line : platform::read_text_file(file, platform::TextEncoding::Utf16LE).lines)
      names.push_back(action_display_name(get_command_name(line)));
  } catch (const std::exception&) {
  }
  return names;
}

}  // namespace pav::gui
