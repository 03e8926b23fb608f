#pragma once
// The preview's two edit workers and the four messages that drive them.
//
// Message 1 asks for a screen-size edit (d1: 0 the actions changed, 1 the source or its page
// changed, 2 zoom only; d2: 0 a full-size edit follows, 1 none), 2 says the screen-size edit
// ended, 3 asks for a full-size edit and 4 says it ended. Only the GUI thread calls message():
// it alone owns the counters and the busy flags (set at the hand-off, cleared by 2 and 4), takes
// a snapshot of what a job needs when it hands it over, and chains the follow-ups through a
// queued post. Requests that arrive during an edit are counted and merged into one repeat.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace pav::gui {

// A thread waiting on a condition variable over a one-job slot. A job handed over before the
// thread waits stays in the slot, so no wake-up is lost; `done` runs after every job, also when
// the job threw.
class EditWorker {
 public:
  using Job = std::function<void()>;
  EditWorker();
  ~EditWorker();
  EditWorker(const EditWorker&) = delete;
  EditWorker& operator=(const EditWorker&) = delete;

  void hand(Job job, Job done);

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<std::pair<Job, Job>> slot_;
  bool quit_ = false;
  std::thread thread_;
};

// d1 of a merged repeat: a reload (1) wins over an action change (0), which wins over a zoom (2).
int merge_d1(int a, int b);

class EditScheduler {
 public:
  using Job = EditWorker::Job;
  struct Hooks {
    std::function<bool()> viewer_visible;  // preview on, files listed
    std::function<bool()> has_current;     // a file is selected
    std::function<void()> discard_page;    // d1 0 while hidden: the loaded page goes
    std::function<void(bool up)> full_stop;
    std::function<void()> clear_edited_cache;
    // Jobs built on the GUI thread from a snapshot of what they need.
    std::function<Job(int d1, int d2)> small_job;
    std::function<Job()> full_job;
    // Results: shown, or dropped when a repeat follows.
    std::function<void()> show_small;
    std::function<void()> drop_small;
    std::function<void()> show_full;
    // A queued post to message() (handled after the current call has returned).
    std::function<void(int id, int d1, int d2)> post;
  };

  explicit EditScheduler(Hooks hooks);

  void message(int id, int d1, int d2);

  int small_edit_count() const { return small_count_; }
  int full_edit_count() const { return full_count_; }
  bool small_busy() const { return small_busy_; }
  bool full_busy() const { return full_busy_; }
  int edit_data1() const { return data1_; }
  int edit_data2() const { return data2_; }

 private:
  Hooks h_;
  int small_count_ = 0, full_count_ = 0;
  bool small_busy_ = false, full_busy_ = false;
  int data1_ = 0, data2_ = 0;
  bool absorbed_ = false;
  int absorbed_d1_ = 2, absorbed_d2_ = 1;
  // Declared last: the workers end (and join) before the state their jobs report to goes.
  EditWorker small_, full_;
};

}  // namespace pav::gui
