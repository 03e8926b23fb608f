#include "platform/temp_names.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/paths.h"

namespace pav::platform {

namespace {

struct NameState {
  std::string last_time;  // "hhmmsszzz" of this thread's last name
  unsigned counter = 0;   // names already made by this thread in that millisecond
};

std::mutex& temp_mutex() {
  static std::mutex m;
  return m;
}

// Guarded by temp_mutex().
std::string g_temp_folder;
std::string g_default_folder;
// Keyed by thread id rather than thread_local, so that a thread id reused by a new
// thread within the same millisecond still gets a fresh counter.
std::unordered_map<pid_t, NameState> g_name_states;

std::string folder_locked() {
  if (!g_temp_folder.empty()) return g_temp_folder;
  if (g_default_folder.empty()) {
    try {
      g_default_folder = user_temp_dir().string();
    } catch (const std::exception&) {
      // Refused folder (another owner, a link): no default; the job reports the folder.
    }
  }
  return g_default_folder;
}

std::string local_time_hhmmsszzz() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm lt{};
  localtime_r(&ts.tv_sec, &lt);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%03d", lt.tm_hour, lt.tm_min, lt.tm_sec,
                static_cast<int>(ts.tv_nsec / 1000000));
  return buf;
}

// A file being written is a hidden sibling of its name (".qvp..." beside "qvp..."): it is the
// same process's, and goes when that process's names go.
std::string_view unhidden(const std::string& name) {
  return std::string_view(name).substr(name.starts_with(".qvp") ? 1 : 0);
}

bool starts_with_qvp(const std::string& name) { return name.starts_with("qvp"); }

enum class WalkMode { clean, remove_all };

// Lets the walk enter and empty a folder of ours that was made read-only.
void make_owner_writable(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || st.st_uid != ::getuid()) return;
  if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(dir.c_str(), (st.st_mode & 07777) | S_IRWXU);
}

void walk_tree(const fs::path& dir, WalkMode mode) {
  make_owner_writable(dir);
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path p = it->path();
    std::error_code sec;
    const fs::file_status st = it->symlink_status(sec);
    if (sec) continue;
    if (fs::is_directory(st)) {
      walk_tree(p, mode);
    } else if (mode == WalkMode::remove_all || is_cleanable_file_name(p.filename().string())) {
      std::error_code rec;
      fs::remove(p, rec);
    }
  }
  if (mode == WalkMode::remove_all || starts_with_qvp(dir.filename().string())) {
    std::error_code rec;
    fs::remove(dir, rec);  // fails on a folder that is not empty: it stays
  }
}

// The folder itself, without a trailing separator, so that its name is its last element.
fs::path tree_root(const fs::path& folder) {
  std::string s = folder.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::string engine_temp_folder() {
  std::lock_guard lock(temp_mutex());
  return folder_locked();
}

void set_engine_temp_folder(const std::string& folder) {
  std::lock_guard lock(temp_mutex());
  g_temp_folder = folder;
}

std::string make_temp_name() {
  const pid_t tid = ::gettid();
  std::string time = local_time_hhmmsszzz();
  std::lock_guard lock(temp_mutex());
  std::string name = folder_locked();
  if (name.empty() || name.back() != '/') name += '/';
  name += "qvp";
  name += std::to_string(::getpid());
  name += '_';  // keeps the process id readable: the next start removes names of dead processes
  name += std::to_string(tid);
  name += time;
  // The "_" keeps counted names apart from plain ones whatever the digits around it.
  NameState& st = g_name_states[tid];
  if (st.last_time == time) {
    name += '_';
    name += std::to_string(++st.counter);
  } else {
    st.last_time = std::move(time);
    st.counter = 0;
  }
  return name;
}

bool is_cleanable_file_name(const std::string& name) {
  return name.starts_with("qvp") || name.starts_with("0") || name.starts_with("file0");
}

bool clean_temp_tree(const fs::path& folder) {
  const fs::path root = tree_root(folder);
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(root, ec))) walk_tree(root, WalkMode::clean);
  return true;
}

bool delete_tree(const fs::path& folder) {
  const fs::path root = tree_root(folder);
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(root, ec);
  if (fs::is_directory(st))
    walk_tree(root, WalkMode::remove_all);
  else if (fs::exists(st) || fs::is_symlink(st))
    fs::remove(root, ec);  // a link to a folder: the link goes, not what it points to
  return true;
}

namespace {

// The latest modification time of the folder and everything in it, links as themselves.
time_t newest_mtime(const fs::path& dir, time_t newest) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && st.st_mtime > newest) newest = st.st_mtime;
  }
  return ec ? std::numeric_limits<time_t>::max() : newest;  // an unreadable folder is kept
}

}  // namespace

void clean_old_temp(const fs::path& folder) {
  constexpr time_t kDay = 24 * 60 * 60;
  const time_t now = ::time(nullptr);
  const uid_t uid = ::getuid();
  std::error_code ec;
  fs::directory_iterator it(tree_root(folder), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path p = it->path();
    if (!starts_with_qvp(p.filename().string())) continue;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || st.st_uid != uid) continue;
    // Creation time cannot be set or trusted on every file system; the last change is
    // the conservative age (an entry still being written to is never old).
    if (now - st.st_mtime < 3 * kDay) continue;
    if (S_ISDIR(st.st_mode)) {
      if (newest_mtime(p, st.st_mtime) > now - 3 * kDay) continue;  // something inside is still in use
      delete_tree(p);
    } else {
      std::error_code rec;
      fs::remove(p, rec);
    }
  }
}

namespace {

bool process_runs(long long pid) {
  if (pid <= 0 || pid > 4194304) return false;  // beyond the kernel's largest process id
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The process id a temporary name holds ("qvp" + id + "_" ..., "qvp_unpack_" + id + "_" ...);
// 0 for a name of another form.
long long owner_pid(const std::string& full_name) {
  const std::string name(unhidden(full_name));
  std::size_t at = name.starts_with("qvp_unpack_") ? 11 : name.starts_with("qvp") ? 3 : std::string::npos;
  if (at == std::string::npos) return 0;
  const std::size_t end = name.find_first_not_of("0123456789", at);
  if (end == at || end == std::string::npos || name[end] != '_' || end - at > 7) return 0;
  return std::stoll(name.substr(at, end - at));
}

// Removes our user's temporary entries lying directly in the folder whose owning process the
// test picks.
template <class Pick>
void clean_temp_of(const fs::path& folder, Pick pick) {
  const uid_t uid = ::getuid();
  std::error_code ec;
  fs::directory_iterator it(tree_root(folder), ec);
  std::vector<fs::path> gone;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path p = it->path();
    const long long pid = owner_pid(p.filename().string());
    if (pid <= 0) continue;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || st.st_uid != uid) continue;
    if (pick(pid)) gone.push_back(p);
  }
  for (const fs::path& p : gone) delete_tree(p);
}

}  // namespace

void clean_orphaned_temp(const fs::path& folder) {
  clean_temp_of(folder, [](long long pid) { return !process_runs(pid); });
}

void clean_own_temp() {
  const std::string f = engine_temp_folder();
  const long long me = ::getpid();
  if (!f.empty()) clean_temp_of(fs::path(f), [me](long long pid) { return pid == me; });
}

void clean_old_temp() {
  const std::string f = engine_temp_folder();
  if (!f.empty()) clean_old_temp(fs::path(f));
}

namespace {

std::string fresh_prefix() { return "Pictavo8-" + std::to_string(::getuid()) + "-"; }

// Fresh folders of earlier jobs in `parent` that were killed before they could remove them.
void clean_orphaned_fresh_folders(const fs::path& parent) {
  const std::string prefix = fresh_prefix();
  const uid_t uid = ::getuid();
  std::error_code ec;
  std::vector<fs::path> gone;
  for (fs::directory_iterator it(parent, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const std::size_t end = name.find('-', prefix.size());
    if (end == std::string::npos || end == prefix.size() || end - prefix.size() > 7) continue;
    if (name.find_first_not_of("0123456789", prefix.size()) != end) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) continue;
    if (!process_runs(std::stoll(name.substr(prefix.size(), end - prefix.size())))) gone.push_back(it->path());
  }
  for (const fs::path& p : gone) delete_tree(p);
}

}  // namespace

TJobTempFolder choose_job_temp_folder(const std::string& wanted) {
  TJobTempFolder t;
  fs::path dir = tree_root(wanted.empty() ? (system_temp_dir() / ("Pictavo8-" + std::to_string(::getuid()))).string()
                                          : wanted);
  std::error_code ec;
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) t.refused = "it cannot be made";
  if (t.refused.empty()) t.refused = private_folder_fault(dir);
  if (t.refused.empty()) {
    t.folder = dir.string();
    return t;
  }
  // A folder of ours that only others' reading is open to (a folder the user chose, made with
  // the usual mode 0755) keeps the job's files on its disk, in a private folder inside it; any
  // other goes unused, and the private folder is made in the system's temporary folder.
  struct stat st {};
  const bool ours_closed = ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
                           (st.st_mode & 022) == 0;
  const fs::path parent = ours_closed ? dir : system_temp_dir();
  clean_orphaned_fresh_folders(parent);
  std::string tmpl = (parent / (fresh_prefix() + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data())) {
    t.folder = tmpl;
    t.fresh = true;
  }
  return t;
}

}  // namespace pav::platform
