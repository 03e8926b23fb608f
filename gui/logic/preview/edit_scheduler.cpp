/*
 * Runs preview edits on two worker threads, one for small jobs and one for full ones, driven by
 * numbered messages: 1 and 3 ask for a small or full job, 2 and 4 report its end. Requests that
 * arrive while a worker is busy are counted and answered by one later run. The counters have no
 * lock, so `post` must bring its messages back to the thread that calls message().
 */
#include "gui/logic/preview/edit_scheduler.h"

namespace pav::gui {

// The thread may enter loop() at once, so the members it uses must be declared before thread_.
EditWorker::EditWorker() : thread_([this] { loop(); }) {}

EditWorker::~EditWorker() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void EditWorker::hand(Job job, Job done) {
  {
    std::lock_guard lock(mutex_);
    // Replaces a pair not yet taken, whose `done` would then never run; the scheduler's busy flags
    // keep that from happening.
    slot_.emplace(std::move(job), std::move(done));
  }
  wake_.notify_one();
}

void EditWorker::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return quit_ || slot_.has_value(); });
    // Quitting comes before a waiting job, which is dropped; a running one is finished first.
    if (quit_) return;
    auto [job, done] = std::move(*slot_);
    slot_.reset();
    lock.unlock();
    try {
      if (job) job();
    } catch (...) {
      // An edit that failed still ends with its message, so the counters recover.
    }
    try {
      if (done) done();
    } catch (...) {
      // The completion hook only posts to the window; a failure there must not end the loop
      // that serves every later edit.
    }
    lock.lock();
  }
}

int merge_d1(int a, int b) {
  auto rank = [](int d) { return d == 1 ? 2 : d == 0 ? 1 : 0; };
  return rank(a) >= rank(b) ? a : b;
}

EditScheduler::EditScheduler(Hooks hooks) : h_(std::move(hooks)) {}

void EditScheduler::message(int id, int d1, int d2) {
  if (h_.viewer_visible && !h_.viewer_visible()) {
    if (id == 1 && d1 == 0 && h_.discard_page) h_.discard_page();
    // Completions are still counted, so that the workers are free again.
    if (id == 2) {
      small_busy_ = false;
      small_count_ = 0;
      absorbed_ = false;
      if (h_.drop_small) h_.drop_small();
    } else if (id == 4) {
      full_busy_ = false;
      full_count_ = 0;
    }
    return;
  }
  if (h_.has_current && !h_.has_current() && (id == 1 || id == 3)) return;
  switch (id) {
    case 1:
      if (d1 != 2 && h_.full_stop) h_.full_stop(true);
      if (d1 == 0 && h_.clear_edited_cache) h_.clear_edited_cache();
      ++small_count_;
      if (small_busy_) {
        absorbed_d1_ = absorbed_ ? merge_d1(absorbed_d1_, d1) : d1;
        // Zero wins over other values, since a d2 of 0 is what asks for the full job afterwards.
        absorbed_d2_ = absorbed_ ? (absorbed_d2_ == 0 || d2 == 0 ? 0 : d2) : d2;
        absorbed_ = true;
        return;
      }
      small_busy_ = true;
      data1_ = d1;
      data2_ = d2;
      small_.hand(h_.small_job ? h_.small_job(d1, d2) : Job{}, [this, d1, d2] { h_.post(2, d1, d2); });
      return;
    case 2:
      small_busy_ = false;
      data2_ = d2;
      --small_count_;
      if (small_count_ < 1) {
        small_count_ = 0;
        if (h_.show_small) h_.show_small();
        if (!full_busy_ && h_.full_stop) h_.full_stop(false);
        if (data2_ == 0) h_.post(3, 0, 0);
      } else {
        // Newer requests came in meanwhile, so this result is stale. With three quick requests the
        // count falls from 3 to 2, and one merged request is posted; the count restarts at 0
        // because that message counts itself.
        if (h_.drop_small) h_.drop_small();
        small_count_ = 0;
        const int r1 = absorbed_ ? absorbed_d1_ : data1_, r2 = absorbed_ ? absorbed_d2_ : data2_;
        absorbed_ = false;
        h_.post(1, r1, r2);
      }
      return;
    case 3:
      ++full_count_;
      if (full_busy_) return;
      if (h_.full_stop) h_.full_stop(false);
      full_busy_ = true;
      full_.hand(h_.full_job ? h_.full_job() : Job{}, [this] { h_.post(4, 0, 0); });
      return;
    case 4:
      full_busy_ = false;
      --full_count_;
      if (full_count_ > 0) {
        full_count_ = 0;
        h_.post(3, 0, 0);
      } else {
        full_count_ = 0;
        // A small edit still pending would make this full result outdated, so it is not shown.
        if (small_count_ == 0 && h_.show_full) h_.show_full();
      }
      return;
    default:
      return;
  }
}

}  // namespace pav::gui
