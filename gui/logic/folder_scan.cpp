/*
 * Walks a folder tree with an explicit stack instead of recursion and passes the accepted file
 * paths on in batches. Each folder is read completely, its entries are sorted, its files are
 * filtered and queued, and its subfolders are stacked for later. The caller shares the progress
 * object: the scan counts in it and checks its stop flag between entries, files and folders.
 * Folders and entries that cannot be opened or examined are skipped without an error.
 */
#include "gui/logic/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <utility>

namespace pav::gui {

namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

bool less_without_case(const std::string& a, const std::string& b) {
  const auto lc = [](unsigned char c) { return std::tolower(c); };
  const bool lt = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                               [&](char x, char y) { return lc(x) < lc(y); });
  if (lt) return true;
  const bool gt = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                               [&](char x, char y) { return lc(x) < lc(y); });
  // Without this tie-break, "A" and "a" would compare equal and their order would depend on how
  // the folder was read.
  return !gt && a < b;  // names equal without case keep a fixed order
}

struct Entry {
  std::string name;
  std::int64_t size = 0;
};

}  // namespace

void scan_folder(const std::string& folder_in, const ScanOptions& options, ScanProgress& progress,
                 const std::function<void(std::vector<std::string>&&)>& sink) {
  std::string root = folder_in;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::vector<std::string> batch;
  const auto flush = [&] {
    if (batch.empty()) return;
    sink(std::move(batch));
    // A moved-from vector has an unspecified state, so it is emptied explicitly before reuse.
    batch.clear();
  };
  // Depth first, a folder's files before its subfolders, as a recursive scan would go; a
  // folder met twice (a bind mount inside itself) is scanned once.
  std::vector<std::string> pending{root};
  std::set<std::pair<dev_t, ino_t>> seen;
  const bool descend = !options.filters || options.filters->subfolders;
  while (!pending.empty() && !progress.stop) {
    const std::string dir = std::move(pending.back());
    pending.pop_back();
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    std::unique_ptr<DIR, DirCloser> d(::fdopendir(fd));
    if (!d) {
      ::close(fd);
      continue;
    }
    struct stat self {};
    // Device and inode identify the folder whatever path led to it, so a second arrival ends here.
    if (::fstat(fd, &self) != 0 || !seen.emplace(self.st_dev, self.st_ino).second) continue;
    std::vector<Entry> files;
    std::vector<std::string> subfolders;
    while (const dirent* e = ::readdir(d.get())) {
      if (progress.stop) break;
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat link {};
      if (::fstatat(fd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // The entry itself is examined, not its target, so a link to a folder is not taken for a
      // folder here.
      if (S_ISDIR(link.st_mode)) {
        if (descend) subfolders.push_back(name);
        continue;
      }
      struct stat st = link;
      // For a link the target is examined next, which supplies the size the filters see; a
      // dangling link fails and is skipped.
      if (S_ISLNK(link.st_mode) && ::fstatat(fd, name.c_str(), &st, 0) != 0) continue;
      if (!S_ISREG(st.st_mode)) continue;  // folder links, FIFOs, sockets, devices
      files.push_back({name, static_cast<std::int64_t>(st.st_size)});
    }
    std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return less_without_case(a.name, b.name); });
    std::sort(subfolders.begin(), subfolders.end(), less_without_case);
    const std::string prefix = dir == "/" ? dir : dir + "/";
    for (const Entry& f : files) {
      if (progress.stop) break;
      // Filters run before the name check, so the refused count covers only files that were
      // otherwise wanted.
      if (options.filters && !filters_pass(*options.filters, f.name, f.size)) continue;
      std::string path = prefix + f.name;
      if (!path_fits_job_list(path)) {
        ++progress.refused;
        continue;
      }
      batch.push_back(std::move(path));
      ++progress.added;
      if (batch.size() >= std::max<std::size_t>(1, options.batch)) flush();
    }
    // The stack is taken from its end, so pushing in reverse makes the first name come out first.
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending.push_back(prefix + *it);
  }
  // Hands over the last partial batch, also after a stop.
  flush();
}

}  // namespace pav::gui
