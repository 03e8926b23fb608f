#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "gui/logic/preview/edit_scheduler.h"

namespace pav::gui {
namespace {

using namespace std::chrono_literals;

// The GUI thread of these tests: posts from any thread queue here; the test drains the queue.
class Loop {
 public:
  void post(int id, int d1, int d2) {
    std::lock_guard lock(m_);
    q_.emplace_back(id, d1, d2);
    cv_.notify_all();
  }
  // Delivers messages until none came for `quiet`.
  template <class F>
  void run(F deliver, std::chrono::milliseconds quiet = 300ms) {
    for (;;) {
      std::unique_lock lock(m_);
      if (!cv_.wait_for(lock, quiet, [&] { return !q_.empty(); })) return;
      auto [id, d1, d2] = q_.front();
      q_.pop_front();
      lock.unlock();
      deliver(id, d1, d2);
    }
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::tuple<int, int, int>> q_;
};

// A gate that holds the first job until opened.
struct Latch {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void wait() {
    std::unique_lock l(m);
    cv.wait(l, [&] { return open; });
  }
  void release() {
    std::lock_guard l(m);
    open = true;
    cv.notify_all();
  }
};

struct Recorder {
  std::mutex m;
  std::vector<std::string> small_jobs;  // "d1,d2,text"
  int full_jobs = 0, shown_small = 0, dropped_small = 0, shown_full = 0;
  bool full_stop = false;
  std::string text = "a";  // the action text a snapshot takes
};

struct Harness {
  Loop loop;
  Recorder rec;
  Latch latch;
  bool throw_first = false;
  std::atomic<int> small_runs{0};
  EditScheduler sched{{
      .viewer_visible = [] { return true; },
      .has_current = [] { return true; },
      .discard_page = {},
      .full_stop = [this](bool up) { rec.full_stop = up; },
      .clear_edited_cache = {},
      .small_job =
          [this](int d1, int d2) {
            const std::string snap = std::to_string(d1) + "," + std::to_string(d2) + "," + rec.text;
            return EditWorker::Job([this, snap] {
              {
                std::lock_guard l(rec.m);
                rec.small_jobs.push_back(snap);
              }
              if (small_runs++ == 0) {
                latch.wait();
                if (throw_first) throw std::runtime_error("edit failed");
              }
            });
          },
      .full_job = [this] { return EditWorker::Job([this] { std::lock_guard l(rec.m); ++rec.full_jobs; }); },
      .show_small = [this] { ++rec.shown_small; },
      .drop_small = [this] { ++rec.dropped_small; },
      .show_full = [this] { ++rec.shown_full; },
      .post = [this](int id, int d1, int d2) { loop.post(id, d1, d2); },
  }};
  void deliver_all() {
    loop.run([this](int id, int d1, int d2) { sched.message(id, d1, d2); });
  }
};

TEST(PreviewScheduler, TenChangesDuringOneEditGiveOneRepeatAndOneFullEdit) {
  Harness h;
  h.sched.message(1, 0, 0);
  for (int i = 1; i <= 10; ++i) {
    h.rec.text = "text" + std::to_string(i);
    h.sched.message(1, 0, 0);
  }
  EXPECT_EQ(h.sched.small_edit_count(), 11);
  h.latch.release();
  h.deliver_all();
  ASSERT_EQ(h.rec.small_jobs.size(), 2u);
  EXPECT_EQ(h.rec.small_jobs[1], "0,0,text10");  // the repeat takes the newest snapshot
  EXPECT_EQ(h.rec.full_jobs, 1);
  EXPECT_EQ(h.rec.shown_small, 1);
  EXPECT_EQ(h.rec.shown_full, 1);
  EXPECT_EQ(h.sched.small_edit_count(), 0);
  EXPECT_EQ(h.sched.full_edit_count(), 0);
  EXPECT_FALSE(h.sched.small_busy());
  EXPECT_FALSE(h.sched.full_busy());
}

TEST(PreviewScheduler, TheRepeatMergesWhatItAbsorbed) {
  struct Case {
    int running_d1, running_d2;
    std::vector<std::pair<int, int>> absorbed;
    std::string repeat;
    int full_jobs;
  } cases[] = {
      {0, 0, {{1, 0}}, "1,0,a", 1},           // a reload asked mid-edit is not lost
      {0, 1, {{2, 1}, {1, 1}}, "1,1,a", 0},   // 1 wins over 2
      {2, 1, {{0, 0}}, "0,0,a", 1},           // a full-size edit follows the repeated zoom
      {2, 1, {{2, 1}, {0, 1}, {2, 0}}, "0,0,a", 1},
  };
  for (const Case& c : cases) {
    Harness h;
    h.sched.message(1, c.running_d1, c.running_d2);
    for (auto [d1, d2] : c.absorbed) h.sched.message(1, d1, d2);
    h.latch.release();
    h.deliver_all();
    ASSERT_EQ(h.rec.small_jobs.size(), 2u);
    EXPECT_EQ(h.rec.small_jobs[1], c.repeat);
    EXPECT_EQ(h.rec.full_jobs, c.full_jobs) << c.repeat;
  }
}

TEST(PreviewScheduler, AFailingEditStillEndsAndTheNextIsServed) {
  Harness h;
  h.throw_first = true;
  h.sched.message(1, 1, 1);
  h.latch.release();
  h.deliver_all();
  EXPECT_FALSE(h.sched.small_busy());
  EXPECT_EQ(h.rec.shown_small, 1);
  h.sched.message(1, 0, 1);
  h.deliver_all();
  EXPECT_EQ(h.rec.small_jobs.size(), 2u);
  EXPECT_EQ(h.rec.shown_small, 2);
}

TEST(PreviewScheduler, ZoomDoesNotStopAFullEditOtherChangesDo) {
  Harness h;
  h.latch.release();
  h.sched.message(1, 2, 1);
  EXPECT_FALSE(h.rec.full_stop);
  h.deliver_all();
  h.sched.message(1, 0, 1);
  EXPECT_TRUE(h.rec.full_stop);
  h.deliver_all();
  EXPECT_FALSE(h.rec.full_stop);  // lowered once the edit is shown and no full-size edit runs
}

TEST(PreviewScheduler, NoHandOffIsLostBetweenTheDonePostAndTheWait) {
  // Each job is handed over right as the worker posts the previous completion: 10^4 rounds.
  // The next job is handed over from inside the completion, before the worker waits again.
  EditWorker w;
  std::mutex m;
  std::condition_variable cv;
  int rounds = 0;
  std::function<void()> next = [&] {
    std::lock_guard l(m);
    if (++rounds < 10000) w.hand({}, next);
    cv.notify_all();
  };
  w.hand({}, next);
  std::unique_lock l(m);
  EXPECT_TRUE(cv.wait_for(l, 20s, [&] { return rounds == 10000; })) << rounds;
}

}  // namespace
}  // namespace pav::gui
