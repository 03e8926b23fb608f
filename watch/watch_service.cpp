/*
 * Runs one loop over a single inotify descriptor: file events fill a queue per folder, a folder
 * that has gone quiet gets its queue turned into an engine run, and ended runs have their logs
 * collected. reload builds folders_ from the list and wds_ from the directories found on disk; a
 * watch descriptor leads through wds_ to a folder's key, and the key to its state. The maps have
 * no lock, so they belong to the thread inside run, and `stop` is the signal from outside.
 */
#include "watch/watch_service.h"

#include "platform/temp_names.h"

#include <poll.h>
#include <sys/inotify.h>

#include <cstdio>
#include <thread>

namespace pav::watch {

namespace {

using namespace std::chrono_literals;

// IN_CREATE matters for new subfolders. Files are taken on IN_CLOSE_WRITE or IN_MOVED_TO, because
// a file just created may still be empty.
constexpr uint32_t kDirEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF;
// The removal events are here so that a deleted or renamed list is noticed and ends the service.
constexpr uint32_t kListEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;
// Results of a run may land a moment after the engine said the file was done.
constexpr auto kResultGrace = 2s;

// A folder's identity across reloads: a changed mask keeps the key, and with it the queue and the
// run, while another path or settings file makes a new entry.
std::string key_of(const gui::WatchFolder& f) { return f.path + '\n' + f.cfg; }

// Compares text without touching the disk: for the folder /w/out, /w/out/a.png gives "a.png" and
// counts, /w/in.ppm gives "../in.ppm" and does not.
bool under(const fs::path& path, const fs::path& folder) {
  const fs::path rel = path.lexically_normal().lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

void say(const std::string& text) { std::fprintf(stderr, "pavwatch8: %s\n", text.c_str()); }

// The same file however its path is written (links, "..", a doubled slash).
bool same_file(const fs::path& a, const std::string& b) {
  if (b.empty()) return false;
  std::error_code ec;
  // The weak form also accepts a path whose last part does not exist yet, such as a log before the
  // first run.
  const fs::path x = fs::weakly_canonical(a, ec), y = fs::weakly_canonical(b, ec);
  return !ec && x == y;
}

}  // namespace

WatchService::WatchService(fs::path list_file, fs::path engine)
    : list_file_(std::move(list_file)), engine_(std::move(engine)) {}

WatchService::~WatchService() = default;

void WatchService::watch_tree(const std::string& key, const fs::path& dir, bool subfolders) {
  const Folder& f = folders_.at(key);
  for (const fs::path& place : f.result_places)
    if (under(dir, place) || dir.lexically_normal() == place.lexically_normal()) return;  // results, not sources
  // Adding a directory that is already watched returns the same descriptor, so its entry in wds_
  // is replaced, not doubled.
  const int wd = inotify_add_watch(inotify_.fd, dir.c_str(), kDirEvents | IN_ONLYDIR);
  if (wd < 0) return say("cannot watch " + dir.string());
  wds_[wd] = {key, dir};
  if (!subfolders) return;
  std::error_code ec;
  // The watch is set before the scan, so a subfolder made meanwhile shows up in the scan or as an
  // event. Links are skipped, as one pointing to a parent would make the recursion go round.
  for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) watch_tree(key, it->path(), true);
}

bool WatchService::reload() {
  const WatchList list = read_list(list_file_);
  // Each removal raises an IN_IGNORED event, which read_events skips because the descriptor is no
  // longer in wds_.
  for (const auto& [wd, where] : wds_) inotify_rm_watch(inotify_.fd, wd);
  wds_.clear();
  std::map<std::string, Folder> next;
  if (list.on)
    for (const gui::WatchFolder& def : list.folders) {
      const std::string key = key_of(def);
      Folder f;
      // Moves the queue, the current run and the last run into the new entry; only the definition
      // and the result places are refreshed.
      if (auto old = folders_.find(key); old != folders_.end()) f = std::move(old->second);
      f.def = def;
      f.result_places = result_places(def);
      next.emplace(key, std::move(f));
    }
  // A folder that left the list keeps its run until the run ends.
  for (auto& [key, f] : folders_)
    if (!next.count(key) && f.run) {
      f.pending.clear();
      // An empty path marks a folder that only waits for its run: it is not watched, on_file
      // ignores it and collect_ended_runs erases it. The rest of the definition stays, as
      // finish_job needs the log's name.
      f.def.path.clear();
      next.emplace(key, std::move(f));
    }
  folders_ = std::move(next);
  int watched = 0;
  for (auto& [key, f] : folders_)
    if (!f.def.path.empty()) {
      watch_tree(key, f.def.path, f.def.read_subfolders == "1");
      ++watched;
    }
  // The sign that the watches are in place (tests and the user's journal read it). Nothing to
  // watch ends the service too: the GUI starts it again when a folder is added.
  if (!list.on) say("watching is off");
  else if (watched == 0) say("no folders to watch");
  else say("watching " + std::to_string(watched) + " folder(s)");
  return list.on && watched > 0;
}

// The folder's log (it grows after every run), its settings and actions, the list, and the
// files of the service's own jobs may lie in the watched folder: none of them is a new picture.
bool WatchService::is_own_file(const Folder& f, const fs::path& path) const {
  for (const std::string* own : {&f.def.log, &f.def.cfg, &f.def.act})
    if (same_file(path, *own)) return true;
  if (same_file(path, list_file_.string())) return true;
  const std::string temp = platform::engine_temp_folder();
  // Both the prefix and the parent folder must match, so a picture named qvp1.jpg anywhere else is
  // still taken.
  if (!temp.empty() && path.filename().string().rfind("qvp", 0) == 0 && same_file(path.parent_path(), temp)) return true;
  return false;
}

bool WatchService::is_result(const Folder& f, const fs::path& path) const {
  for (const fs::path& place : f.result_places)
    if (under(path, place)) return true;
  // A result in the watched folder itself: it came while (or just after) this folder's run, and
  // its name starts with one of that run's sources.
  const Run* r = f.run ? f.run.get() : (f.last_run && Clock::now() - f.last_end < kResultGrace ? f.last_run.get() : nullptr);
  if (!r) return false;
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  // A file last written before the run began is not taken for its result.
  if (ec || written < r->started) return false;
  // A prefix is compared, not the whole name: the source pic.ppm leaves the stem "pic", which
  // matches pic.png as well as pic_1.png.
  const std::string name = path.filename().string();
  for (const std::string& stem : r->stems)
    if (name.rfind(stem, 0) == 0) return true;
  return false;
}

void WatchService::on_file(const std::string& key, const fs::path& path) {
  auto it = folders_.find(key);
  if (it == folders_.end() || it->second.def.path.empty()) return;
  Folder& f = it->second;
  const std::string name = path.filename().string();
  if (name.empty() || name[0] == '.') return;  // hidden files and the partial files of copies
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || is_own_file(f, path) || is_result(f, path)) return;
  // A path already queued neither enters twice nor restarts the quiet time, since last_event moves
  // only with a new path.
  for (const std::string& p : f.pending)
    if (p == path.string()) return;
  f.pending.push_back(path.string());
  f.last_event = Clock::now();
}

void WatchService::read_events(bool& list_changed) {
  alignas(inotify_event) char buf[16384];
  for (;;) {
    // The descriptor is non-blocking, so the loop drains the queue and leaves when read returns
    // -1.
    const ssize_t n = ::read(inotify_.fd, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      // Records vary in length: a 16-byte header, then a padded name. For pic.ppm len is 16, so
      // the next record starts 32 bytes on. Advancing here keeps every `continue` below from
      // looping on the same record.
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      const std::string name = e->len ? std::string(e->name) : std::string();
      // This watch reports on the list's whole directory, hence the comparison by name.
      if (e->wd == list_wd_) {
        if (name == list_file_.filename().string()) list_changed = true;
        continue;
      }
      const auto w = wds_.find(e->wd);
      if (w == wds_.end()) continue;
      const auto [key, dir] = w->second;
      // The kernel has dropped this watch, for instance because the directory was deleted.
      if (e->mask & IN_IGNORED) {
        wds_.erase(w);
        continue;
      }
      if (name.empty()) continue;
      if (e->mask & IN_ISDIR) {
        auto f = folders_.find(key);
        if ((e->mask & (IN_CREATE | IN_MOVED_TO)) && f != folders_.end() && f->second.def.read_subfolders == "1")
          watch_tree(key, dir / name, true);
        continue;
      }
      if (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) on_file(key, dir / name);
    }
  }
}

void WatchService::start_ready_batches() {
  const auto now = Clock::now();
  for (auto& [key, f] : folders_) {
    // Files arriving during a run stay queued for the next batch. Two files at 0 and 300 ms go
    // together, at 700 ms at the earliest.
    if (f.run || f.pending.empty() || now - f.last_event < kQuiet) continue;
    std::vector<std::string> files;
    std::error_code ec;
    for (const std::string& p : f.pending)
      if (fs::is_regular_file(p, ec)) files.push_back(p);
    // Emptied before the job is made, so a batch that fails is reported once and not tried again
    // on every pass.
    f.pending.clear();
    if (files.empty()) continue;
    auto run = std::make_unique<Run>();
    try {
      run->job = make_job(f.def, files, engine_);
    } catch (const std::exception& e) {
      say(f.def.path + ": " + e.what());
      continue;
    }
    for (const std::string& p : files) run->stems.insert(fs::path(p).stem().string());
    // Taken before the engine starts, and in the file clock, because is_result compares it with
    // last_write_time.
    run->started = fs::file_time_type::clock::now();
    platform::SpawnOptions o;
    o.in = platform::Redirect::null();
    o.out = platform::Redirect::null();
    o.working_dir = f.def.path;
    run->child = platform::ChildProcess::spawn(run->job.argv, o, ec);
    if (!run->child.valid()) {
      say("cannot start " + engine_.string() + ": " + ec.message());
      finish_job(f.def, run->job);
      continue;
    }
    f.run = std::move(run);
  }
}

void WatchService::collect_ended_runs() {
  for (auto it = folders_.begin(); it != folders_.end();) {
    Folder& f = it->second;
    if (f.run && f.run->child.wait_step(0ms)) {
      try {
        finish_job(f.def, f.run->job);
      } catch (const std::exception& e) {
        say(f.def.path + ": " + e.what());
      }
      // Moved only after finish_job has used the job; is_result still needs its stems and start
      // time during the grace period.
      f.last_run = std::move(f.run);
      f.last_end = Clock::now();
    }
    if (f.def.path.empty() && !f.run) {
      it = folders_.erase(it);
    } else {
      ++it;
    }
  }
}

int WatchService::run(const std::atomic<bool>& stop) {
  inotify_ = platform::UniqueFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (inotify_.fd < 0) return say("inotify is not available"), 1;
  // The directory is watched rather than the file: a save that renames a new file into place would
  // leave a watch on the old one behind.
  list_wd_ = inotify_add_watch(inotify_.fd, list_file_.parent_path().c_str(), kListEvents | IN_ONLYDIR);
  if (list_wd_ < 0) return say("cannot watch " + list_file_.parent_path().string()), 1;
  bool on = reload();
  while (on && !stop) {
    // The 100 ms limit lets `stop`, quiet times and ended runs be checked even when no event
    // comes.
    pollfd p{inotify_.fd, POLLIN, 0};
    ::poll(&p, 1, 100);
    bool list_changed = false;
    read_events(list_changed);
    if (list_changed) on = reload();
    // After the events, so that results are judged while their run is still current, and before
    // new batches, so that a folder just freed can start its next one in the same pass.
    collect_ended_runs();
    if (on) start_ready_batches();
  }
  // Runs that are going finish their files.
  for (auto& [key, f] : folders_)
    if (f.run) {
      // Blocks without looking at `stop`: finish_job may read the log and delete the job's files
      // only once the engine has ended.
      f.run->child.wait_forever();
      try {
        finish_job(f.def, f.run->job);
      } catch (const std::exception& e) {
        say(f.def.path + ": " + e.what());
      }
    }
  return 0;
}

}  // namespace pav::watch
