#include "engine/services/archive_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <unordered_map>

#include "engine/services/file_utils.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "platform/isolated_process.h"
#include "platform/sysinfo.h"
#include "platform/unique_fd.h"

namespace pav {

namespace {

constexpr int kSevenZipMs = 10 * 60 * 1000;

std::string with_slash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}
std::string last_part(std::string_view name) {
  const std::size_t p = name.find_last_of('/');
  return std::string(p == std::string_view::npos ? name : name.substr(p + 1));
}
// "4 GiB" for whole GiB, else MiB.
std::string mib(std::uint64_t b) {
  return (b >> 30) > 0 && b % (1ull << 30) == 0 ? std::to_string(b >> 30) + " GiB" : std::to_string(b >> 20) + " MiB";
}
std::string errno_text() { return std::error_code(errno, std::generic_category()).message(); }

using Fd = platform::UniqueFd;

// A member is decoded in memory once unpacked: one larger than a quarter of the memory would
// stall the computer before any reader could refuse it.
std::uint64_t machine_member_cap() {
  const std::uint64_t memory = platform::total_memory();
  return memory > 0 ? memory / 4 : UINT64_MAX;
}

// What the folder's disk can take while leaving room for the job's own outputs (a tenth of the
// free space, at least 256 MiB, stays free).
std::uint64_t disk_space_for(const std::string& folder) {
  struct statvfs v {};
  if (::statvfs(folder.c_str(), &v) != 0) return UINT64_MAX;  // the writes themselves will tell
  const std::uint64_t free = std::uint64_t(v.f_bavail) * v.f_frsize;
  const std::uint64_t keep = std::max<std::uint64_t>(free / 10, 256ull << 20);
  return free > keep ? free - keep : 0;
}

// Collects the result and keeps the budget.
class Unpacker {
 public:
  // `archive_bytes`: the archive's own size, which the ratio cap multiplies.
  Unpacker(const std::string& folder, TUnpackLayout layout, TUnpackBudget& budget, std::uint64_t archive_bytes)
      : folder_(with_slash(folder)), layout_(layout), budget_(budget) {
    member_cap_ = std::min(budget.limits.max_member_bytes, machine_member_cap());
    ratio_left_ = std::max(budget.limits.ratio_floor_bytes, archive_bytes > UINT64_MAX / budget.limits.max_ratio
                                                                ? UINT64_MAX
                                                                : archive_bytes * budget.limits.max_ratio);
    disk_left_ = disk_space_for(folder_);
  }

  TUnpackResult result;

  void skip(const std::string& why) {
    if (result.error.empty()) result.error = why;
    result.skipped.push_back(why);
  }
  // A member may start: counted against the members left; false (with a line) when none are.
  bool take_member() {
    if (budget_.members_left == 0) {
      skip("the archive has more than " + std::to_string(budget_.limits.max_members) +
           " members; the rest were not unpacked");
      return false;
    }
    --budget_.members_left;
    return true;
  }
  // A member of `member_total` bytes, `more` of them still to come, fits the limits: false with
  // a line when it must be left out; `stop` tells that nothing after it fits either.
  bool fits(const std::string& name, std::uint64_t member_total, std::uint64_t more, bool& stop) {
    stop = false;
    if (member_total > member_cap_) {
      skip("the member \"" + name + "\" is larger than " + mib(member_cap_) +
           (member_cap_ < budget_.limits.max_member_bytes ? " (a quarter of this computer's memory)" : "") +
           " and was not unpacked");
      return false;
    }
    if (more > ratio_left_) {
      skip("the archive unpacks to more than " + std::to_string(budget_.limits.max_ratio) +
           " times its own size, as a decompression bomb does; \"" + name +
           "\" and the members after it were not unpacked");
      stop = true;
      return false;
    }
    if (more > disk_left_) {
      skip("the disk of the temporary folder has no room for \"" + name +
           "\"; it and the members after it were not unpacked");
      stop = true;
      return false;
    }
    if (more > budget_.bytes_left) {
      skip("the archive unpacks to more than " + mib(budget_.limits.max_total_bytes) + "; \"" + name +
           "\" and the members after it were not unpacked");
      stop = true;
      return false;
    }
    return true;
  }
  // The size an archive declares, before anything is written.
  bool declared_fits(const std::string& name, std::uint64_t declared, bool& stop) {
    return fits(name, declared, declared, stop);
  }
  // Bytes of a member as they come out (the declaration may lie); counted once they fit.
  bool count_bytes(const std::string& name, std::uint64_t member_so_far, std::uint64_t more, bool& stop) {
    if (!fits(name, member_so_far + more, more, stop)) return false;
    budget_.bytes_left -= more;
    ratio_left_ -= more;
    disk_left_ -= more;
    return true;
  }

  // Creates the member's file under the folder (its folders too in the folder layout) and opens
  // it for writing; -1 with a line when it cannot be made. `path` gets the file's name.
  int create(const std::string& name, std::string& path) {
    std::string rel = layout_ == TUnpackLayout::Flat ? last_part(name) : name;
    std::string dir = folder_;
    int dirfd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirfd < 0) {
      skip("the member \"" + name + "\" could not be written (" + errno_text() + ")");
      return -1;
    }
    Fd base(dirfd);
    std::size_t slash;
    // Folders are made one level at a time, relative to the open parent and never through a link.
    int cur = base.fd;
    std::vector<std::unique_ptr<Fd>> opened;
    while ((slash = rel.find('/')) != std::string::npos) {
      const std::string part = rel.substr(0, slash);
      rel.erase(0, slash + 1);
      if (part.empty()) continue;
      if (::mkdirat(cur, part.c_str(), 0700) != 0 && errno != EEXIST) {
        skip("the member \"" + name + "\" could not be written (" + errno_text() + ")");
        return -1;
      }
      int next = ::openat(cur, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) {
        skip("the member \"" + name + "\" could not be written (" + errno_text() + ")");
        return -1;
      }
      opened.push_back(std::make_unique<Fd>(next));
      cur = next;
      dir += part + "/";
    }
    // A name met before gets the next free one: no member overwrites another. The number to try
    // first is kept per name, so many members of one name cost no more than distinct names.
    int& first_free = next_number_[dir + rel];
    for (int n = std::max(1, first_free);; ++n) {
      std::string leaf = rel;
      if (n > 1) {
        const std::size_t d = rel.find_last_of('.');
        leaf = d == std::string::npos || d == 0 ? rel + " (" + std::to_string(n) + ")"
                                                : rel.substr(0, d) + " (" + std::to_string(n) + ")" + rel.substr(d);
      }
      int fd = ::openat(cur, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        path = dir + leaf;
        first_free = n + 1;
        return fd;
      }
      if (errno != EEXIST || n > 100000) {
        skip("the member \"" + name + "\" could not be written (" + errno_text() + ")");
        return -1;
      }
    }
  }

  void made(std::string path, std::string name) { result.members.push_back({std::move(path), std::move(name)}); }

  const std::string& folder() const { return folder_; }
  TUnpackBudget& budget() { return budget_; }

 private:
  std::string folder_;
  TUnpackLayout layout_;
  TUnpackBudget& budget_;
  std::uint64_t member_cap_ = 0, ratio_left_ = 0, disk_left_ = 0;
  std::unordered_map<std::string, int> next_number_;
};

bool is_arj(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  unsigned char b[2] = {0, 0};
  return f.read(reinterpret_cast<char*>(b), 2) && b[0] == 0x60 && b[1] == 0xEA;
}

// libarchive: every format it reads, one member at a time, straight into the member's file.
bool unpack_with_libarchive(const std::string& archive_path, Unpacker& u) {
  struct ArchiveFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
  };
  std::unique_ptr<struct archive, ArchiveFree> a(archive_read_new());
  archive_read_support_filter_all(a.get());
  archive_read_support_format_all(a.get());
  archive_read_support_format_raw(a.get());  // a lone .gz stream
  if (archive_read_open_filename(a.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
    const char* e = archive_error_string(a.get());
    u.skip(std::string("the archive cannot be opened (") + (e ? e : "unknown format") + ")");
    return false;
  }
  std::uint64_t not_files = 0;
  bool only_links = true;  // every member left out so far was a link or a device
  struct archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      only_links = false;
      u.skip("the archive is damaged");
      break;
    }
    const char* pn = archive_entry_pathname(entry);
    std::string name = pn ? pn : "";
    if (archive_format(a.get()) == ARCHIVE_FORMAT_RAW) {
      name = last_part(archive_path);
      const std::size_t d = name.find_last_of('.');
      if (d != std::string::npos && d > 0) name.erase(d);
    }
    if (archive_entry_filetype(entry) == AE_IFDIR && !archive_entry_hardlink(entry)) continue;
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) || archive_entry_symlink(entry)) {
      ++not_files;
      u.skip("the member \"" + name + "\" is a link or a device and was not unpacked");
      continue;
    }
    only_links = false;
    if (archive_entry_is_encrypted(entry)) {
      u.skip("the member \"" + name + "\" is encrypted and was not unpacked");
      continue;
    }
    if (const std::string why = unsafe_member_name(name); !why.empty()) {
      u.skip("the member \"" + name + "\" was not unpacked: " + why);
      continue;
    }
    bool stop = false;
    if (archive_entry_size_is_set(entry) &&
        !u.declared_fits(name, static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry))), stop)) {
      if (stop) break;
      continue;
    }
    if (!u.take_member()) break;
    std::string target;
    const int fd = u.create(name, target);
    if (fd < 0) continue;
    Fd file(fd);
    bool ok = true;
    std::uint64_t written = 0;
    const void* buf = nullptr;
    size_t size = 0;
    la_int64_t off = 0;
    for (;;) {
      const int rr = archive_read_data_block(a.get(), &buf, &size, &off);
      if (rr == ARCHIVE_EOF) break;
      if (rr < ARCHIVE_WARN) {
        ok = false;
        u.skip("the member \"" + name + "\" is damaged");
        break;
      }
      // A sparse block may start past the bytes written: the hole counts as bytes too.
      const std::uint64_t end = off >= 0 ? std::uint64_t(off) + size : written + size;
      const std::uint64_t more = end > written ? end - written : 0;
      if (!u.count_bytes(name, written, more, stop)) {
        ok = false;
        break;
      }
      written += more;
      if ((off >= 0 && ::lseek(fd, off, SEEK_SET) < 0) || !platform::WriteFully(fd, buf, size)) {
        ok = false;
        u.skip("the member \"" + name + "\" could not be written (" + errno_text() + ")");
        break;
      }
    }
    if (ok && std::uint64_t(::lseek(fd, 0, SEEK_END)) < written && ::ftruncate(fd, off_t(written)) != 0) ok = false;
    const bool closed = ::close(file.fd) == 0;
    file.fd = -1;
    if (ok && !closed) {
      ok = false;
      u.skip("the member \"" + name + "\" could not be written");
    }
    if (!ok) {
      remove_quiet(target);  // no half member is ever converted
      if (stop) break;
      continue;
    }
    u.made(target, name);
  }
  if (u.result.members.empty() && (u.result.error.empty() || only_links)) {
    const std::string why = not_files > 0 ? "the archive holds only folders, links or devices, which are never unpacked"
                                          : "the archive holds no file";
    u.result.error = why;
    u.result.skipped.push_back(why);
  }
  return true;
}

// One entry of 7-Zip's technical listing.
struct ListedEntry {
  std::string path;
  std::uint64_t size = 0;
  bool folder = false, encrypted = false, link = false;
};

std::vector<ListedEntry> parse_listing(const std::string& text) {
  std::vector<ListedEntry> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto value = [&](const char* key) -> const char* {
      const std::size_t n = std::char_traits<char>::length(key);
      return line.compare(0, n, key) == 0 ? line.c_str() + n : nullptr;
    };
    if (const char* v = value("Path = ")) {
      out.push_back({});
      out.back().path = v;
    } else if (out.empty()) {
      continue;
    } else if (const char* v = value("Size = ")) {
      std::uint64_t n = 0;
      for (const char* c = v; *c >= '0' && *c <= '9'; ++c) n = n > (~0ull / 10) ? ~0ull : n * 10 + unsigned(*c - '0');
      out.back().size = n;
    } else if (const char* v = value("Folder = ")) {
      out.back().folder = *v == '+';
    } else if (const char* v = value("Encrypted = ")) {
      out.back().encrypted = *v == '+';
    } else if (const char* v = value("Attributes = ")) {
      const std::string a = v;
      if (a.find('D') != std::string::npos && a.find(' ') == std::string::npos) out.back().folder = true;
    } else if (value("Symbolic Link = ") || value("Hard Link = ") || value("Link = ")) {
      const std::string v2 = line.substr(line.find('=') + 1);
      if (!trim_blanks(v2).empty()) out.back().link = true;
    }
  }
  return out;
}

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// 7-Zip for ARJ: the listing is checked whole first (nothing is extracted from an archive that
// names anything unsafe), then the archive goes into a private staging folder, from which only
// regular files with one link move into place.
void unpack_with_7zip(const std::string& archive_path, Unpacker& u) {
  const TUnpackFolder list_folder;
  if (list_folder.path().empty()) {
    u.skip("no folder could be made to unpack the archive");
    return;
  }
  const std::string listing = list_folder.path() + "listing.txt";
  ToolCommand list("7za.exe", {"l", "-slt", "-ba", "-p-", "--", archive_path});
  list.to(listing);
  if (run_cmd_and_wait_timeout(list, kHidden, kSevenZipMs) != 0) {
    u.skip("the archive cannot be listed by 7-Zip");
    return;
  }
  const std::vector<ListedEntry> entries = parse_listing(read_text(listing));
  std::vector<const ListedEntry*> files;
  for (const ListedEntry& e : entries) {
    if (const std::string why = unsafe_member_name(e.path); !why.empty()) {
      u.skip("the archive was not unpacked: its member \"" + e.path + "\" " + why);
      return;
    }
    if (e.link) {
      u.skip("the archive was not unpacked: its member \"" + e.path + "\" is a link");
      return;
    }
    if (e.folder) continue;
    if (e.encrypted) {
      u.skip("the member \"" + e.path + "\" is encrypted and was not unpacked");
      continue;
    }
    files.push_back(&e);
  }
  // The declared sizes and the count, before anything is written: 7-Zip cannot be told to stop
  // at a byte count, so an archive past the limits is not unpacked at all.
  std::uint64_t declared = 0;
  for (const ListedEntry* e : files) {
    bool stop = false;
    if (!u.declared_fits(e->path, e->size, stop) ||
        (declared += e->size) > u.budget().bytes_left) {
      if (!stop && declared > u.budget().bytes_left)
        u.skip("the archive unpacks to more than " + mib(u.budget().limits.max_total_bytes) + " and was not unpacked");
      return;
    }
  }
  if (files.size() > u.budget().members_left) {
    u.skip("the archive has more than " + std::to_string(u.budget().limits.max_members) +
           " members and was not unpacked");
    return;
  }
  const TUnpackFolder staging;
  const std::string stage = staging.path();
  if (stage.empty()) {
    u.skip("no folder could be made to unpack the archive");
    return;
  }
  ToolCommand x("7za.exe", {"x", "-y", "-bd", "-p-", "-snl", "-o" + stage, "--", archive_path});
  run_cmd_and_wait_timeout(x, kHidden, kSevenZipMs);
  // What 7-Zip made, checked again: only plain files whose names were listed.
  for (const ListedEntry* e : files) {
    const std::string from = stage + e->path;
    struct stat st {};
    char real[PATH_MAX];
    if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        !::realpath(from.c_str(), real) || std::string(real).rfind(stage, 0) != 0) {
      u.skip("the member \"" + e->path + "\" could not be unpacked");
      continue;
    }
    if (!u.take_member()) break;
    bool stop = false;
    if (!u.count_bytes(e->path, 0, std::uint64_t(st.st_size), stop)) {
      if (stop) break;
      continue;
    }
    std::string target;
    const int fd = u.create(e->path, target);
    if (fd < 0) continue;
    ::close(fd);
    if (::rename(from.c_str(), target.c_str()) != 0) {
      remove_quiet(target);
      u.skip("the member \"" + e->path + "\" could not be written (" + errno_text() + ")");
      continue;
    }
    ::chmod(target.c_str(), 0600);
    u.made(target, e->path);
  }
  if (u.result.members.empty() && u.result.error.empty()) u.skip("the archive holds no file");
}

}  // namespace

std::string unsafe_member_name(std::string_view name) {
  if (name.empty()) return "has no name";
  if (name.front() == '/') return "names an absolute path";
  for (unsigned char c : name) {
    if (c == '\\') return "holds a backslash";
    if (c < 0x20 || c == 0x7F) return "holds a control character";
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") return "climbs out of its folder";
    if (part.size() > 255) return "has a name part over 255 bytes";
    start = end + 1;
  }
  const std::string leaf = last_part(name);
  if (leaf.empty() || leaf == "." ) return "has no file name";
  return {};
}

TUnpackResult unpack_archive(const std::string& archive, const std::string& folder, const UnpackLimits& limits,
                             TUnpackLayout layout, TUnpackBudget* budget) {
  TUnpackBudget own(limits);
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::error_code size_error;
  const std::uintmax_t archive_bytes = std::filesystem::file_size(archive, size_error);
  Unpacker u(folder, layout, budget ? *budget : own, size_error ? 0 : archive_bytes);
  if (is_arj(archive)) unpack_with_7zip(archive, u);
  else unpack_with_libarchive(archive, u);
  // The order a user sees the members in: by name, case ignored.
  std::stable_sort(u.result.members.begin(), u.result.members.end(),
                   [](const TUnpackedMember& a, const TUnpackedMember& b) {
                     return lower_ascii(a.name) < lower_ascii(b.name);
                   });
  return std::move(u.result);
}

std::vector<std::string> unpack_archive(const std::string& archive, const std::string& folder,
                                        const UnpackLimits& limits, std::string* error) {
  TUnpackResult u = unpack_archive(archive, folder, limits, TUnpackLayout::Flat);
  if (error) *error = u.error;
  std::vector<std::string> files;
  for (auto& m : u.members) files.push_back(std::move(m.path));
  return files;
}

TUnpackFolder::TUnpackFolder() {
  const std::string root = with_slash(engine_temp_folder());
  std::error_code ec;
  fs::create_directories(root, ec);
  for (int tries = 0; tries < 100 && path_.empty(); ++tries) {
    const std::string p = make_temp_name();
    if (::mkdir(p.c_str(), 0700) == 0) path_ = with_slash(p);
    else if (errno != EEXIST) break;
  }
}

TUnpackFolder::~TUnpackFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

const TUnpackedMember* find_member(const TUnpackResult& u, std::string_view name) {
  const std::string want = lower_ascii(std::string(name));
  const TUnpackedMember* any = nullptr;
  for (const auto& m : u.members) {
    if (lower_ascii(last_part(m.name)) != want) continue;
    if (m.name.find('/') == std::string::npos) return &m;
    if (!any) any = &m;
  }
  return any;
}

}  // namespace pav
