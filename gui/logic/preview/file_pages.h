#pragma once
// TFilePages: the page renderer of the previewed file. It turns the one source into numbered
// page files (<folder>/00001.tif, 00002.tif, ...) on a thread of its own, by the route the
// source's extension picks: used as it is, rendered page by page by the PostScript interpreter
// (documents first made into a PDF by the engine), TIFF pages by the image library, GIF frames,
// fax pages and the newer formats by their tools, everything else by an engine page job. Page
// files appear only complete (renamed in), one after another, and n_ready follows them.
//
// Threads: Init, Start and Stop may come from any thread. Each Init begins a new generation; a
// run writes its results only while its generation is the current one, so a stale run that is
// still ending can never touch the state of the next file. A Start while an older run ends is
// kept and served when it has ended.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "settings/main_settings.h"

namespace pav::gui {

class TFilePages {
 public:
  // Page of an image file through the image library (index from 0); true when Target exists.
  using SavePage = std::function<bool(const std::string& source, int index, const std::string& target)>;
  // Called on the renderer's thread when a source's pages are recorded (the main window posts
  // it on to set its ed_filename when that is empty).
  using Recorded = std::function<void(const std::string& file, std::time_t write_time)>;

  explicit TFilePages(SavePage save_page = {});
  ~TFilePages();
  TFilePages(const TFilePages&) = delete;
  TFilePages& operator=(const TFilePages&) = delete;

  // Binds the source and a copy of the settings; n_ready 0, status -1, cur_page 1.
  void Init(const std::string& file, const TMainSettings& settings);
  // Files a request for the bound source. A run of the same generation going on: nothing.
  void Start();
  // status 2, the page stop flag up: every route and its tools end at their next poll.
  void Stop();
  // A run is going on or waiting to start.
  bool busy() const;
  // Waits until no run is going on or pending (tests and shutdown).
  bool wait_idle(int timeout_ms);

  // -1 idle or failed, 0 done, 1 rendering, 2 stop requested.
  std::atomic<int> status{-1};
  // Page files ready; -1 after a stop that ended the engine.
  std::atomic<int> n_ready{0};
  // Page the consumers show, from 1.
  std::atomic<int> cur_page{1};

  std::string folder, folder_ed, temp_cfg;
  const std::string ext = ".tif";
  Recorded recorded;

  struct Source {
    std::string last_file;
    std::time_t last_write_time = 0;  // 0: no valid pages
  };
  Source source() const;
  std::string s_file() const;
  // Why the last run made no page ("" when it made one or is going on).
  std::string error() const;

  std::string get_page_name(int page) const;  // "" when the file does not exist
  std::string get_cur_page() const { return get_page_name(cur_page); }
  std::string get_page_name_ed(int page) const;
  std::string get_cur_page_ed() const { return get_page_name_ed(cur_page); }

  // The pages on hand serve `file` (running or done, at least one page, the same file unchanged
  // since, page files in the folder).
  bool serves(const std::string& file) const;
  // What every consumer does for the file it wants: keep pages that serve it, else stop what
  // runs and render it anew.
  void ensure(const std::string& file, const TMainSettings& settings);

 private:
  struct Request {
    unsigned generation;
    std::string file;
    TMainSettings settings;
  };
  void loop();
  void read_pages(const Request& r);
  bool current(unsigned generation) const { return generation_.load() == generation; }
  void record(const Request& r);
  void fail(const Request& r, std::string why, int n = 0);

  SavePage save_page_;
  mutable std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::optional<Request> pending_;
  bool running_ = false, quit_ = false;
  unsigned running_generation_ = 0;
  std::atomic<unsigned> generation_{0};
  std::string s_file_;
  TMainSettings settings_{SettingsBuild::Gui};
  Source source_;
  std::string error_;
  std::thread thread_;
};

// Off the GUI thread: waits while the renderer has no page yet and still works on one, at most
// `bound` (a tool that hangs must not hold the preview). True when a page is ready.
bool wait_for_first_page(const TFilePages& pages, std::chrono::milliseconds bound,
                         const std::function<bool()>& give_up = {});

}  // namespace pav::gui
