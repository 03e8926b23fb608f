#pragma once
// The watch-folder service: watches every folder of the user's list (with its subfolders where
// the folder asks for them) through inotify while the list says watching is on, and converts
// each batch of new files with pavengine8 in watch-folder mode, one run per folder at a time.
// It follows the list file: a changed list is read again; watching switched off, no folder left,
// or the list removed, ends the service.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/unique_fd.h"
#include "watch/watch_jobs.h"

namespace pav::watch {

class WatchService {
 public:
  using Clock = std::chrono::steady_clock;
  // A batch starts once no new file of its folder came for this long.
  static constexpr std::chrono::milliseconds kQuiet{400};

  WatchService(fs::path list_file, fs::path engine);
  ~WatchService();

  // Runs until watching is off, the list is gone or `stop` is set; waits for the runs that are
  // going. 0 when it ended normally, 1 when the list's folder cannot be watched.
  int run(const std::atomic<bool>& stop);

 private:
  struct Run {
    WatchJob job;
    platform::ChildProcess child;
    std::set<std::string> stems;  // of the sources: same-folder results start with one
    fs::file_time_type started;
  };
  struct Folder {
    gui::WatchFolder def;
    std::vector<fs::path> result_places;
    std::vector<std::string> pending;
    Clock::time_point last_event{};
    std::unique_ptr<Run> run;
    std::unique_ptr<Run> last_run;  // kept a moment after it ended: its results may still come in
    Clock::time_point last_end{};
  };

  bool reload();  // false: watching is off, or there is nothing to watch
  void watch_tree(const std::string& key, const fs::path& dir, bool subfolders);
  void on_file(const std::string& key, const fs::path& path);
  bool is_own_file(const Folder& f, const fs::path& path) const;
  bool is_result(const Folder& f, const fs::path& path) const;
  void read_events(bool& list_changed);
  void start_ready_batches();
  void collect_ended_runs();

  fs::path list_file_, engine_;
  platform::UniqueFd inotify_;
  int list_wd_ = -1;
  std::map<std::string, Folder> folders_;             // by path + cfg
  std::map<int, std::pair<std::string, fs::path>> wds_;  // watch → folder key, directory
};

}  // namespace pav::watch
