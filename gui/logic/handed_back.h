#pragma once
// What worker threads posted to the GUI thread, handed back to be destroyed on a worker.
// glibc gives a freed block back to the heap of the thread that allocated it, under that heap's
// lock; a worker preempted while it held its lock (a loaded machine) kept the GUI thread waiting
// in free() for up to a second. The GUI thread never waits here: what it cannot hand over at
// once it keeps until its next call.
#include <any>
#include <atomic>
#include <mutex>
#include <vector>

namespace pav::gui {

class HandedBack {
 public:
  // GUI thread.
  void put(std::any leftover) {
    mine_.push_back(std::move(leftover));
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    for (std::any& a : mine_) shared_.push_back(std::move(a));
    mine_.clear();
    waiting_ = true;
  }
  // A worker: destroys what was handed back, outside the lock.
  void drain() {
    if (!waiting_.exchange(false)) return;
    std::vector<std::any> gone;
    {
      std::lock_guard lock(mutex_);
      gone.reserve(shared_.size());
      for (std::any& a : shared_) gone.push_back(std::move(a));
      shared_.clear();  // keeps its block, which the GUI thread allocated and frees
    }
  }
  // GUI thread, with no worker running.
  void clear() {
    std::lock_guard lock(mutex_);
    shared_.clear();
    mine_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::any> shared_;  // guarded by mutex_
  std::vector<std::any> mine_;    // the GUI thread's
  std::atomic<bool> waiting_{false};  // shared_ may hold something
};

}  // namespace pav::gui
