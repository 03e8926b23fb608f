#include "imagecore/container/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "imagecore/container/core_settings.h"
#include "platform/sysinfo.h"

namespace pav {

TPxThreadPool::~TPxThreadPool() {
  try {
    Join();
  } catch (...) {
    // The owner did not Join: nobody is left to take the error.
  }
}

void TPxThreadPool::Add(std::unique_ptr<TPxThread> Thread) {
  auto e = std::make_unique<Entry>();
  e->worker = std::move(Thread);
  Entry* raw = e.get();
  raw->thread = std::thread([raw] {
    try {
      raw->worker->Execute();
    } catch (...) {
      raw->error = std::current_exception();
    }
  });
  fThreads.push_back(std::move(e));
}

void TPxThreadPool::Join() {
  std::exception_ptr first;
  for (auto& e : fThreads) {
    if (e->thread.joinable()) e->thread.join();
    if (e->error && !first) first = e->error;
  }
  fThreads.clear();
  if (first) std::rethrow_exception(first);
}

int PxGetCoresCount() {
  auto& cached = PxCoreSettings().DefaultCoresCount;
  int n = cached.load();
  if (n == -1) {
    n = std::max(1, platform::physical_cores());
    cached.store(n);
  }
  // Files converted side by side share the cores: one file's bands and strips take its share
  // only, as more threads would just wait for cores the other files keep busy.
  const int files = platform::files_at_work();
  return files > 1 ? std::max(1, n / files) : n;
}

namespace {

// The band workers of the process: started once, on the first banded call, and kept for every
// later one, so that a call costs a hand-over, not a thread start per band. A call's bands are
// taken by whichever threads are free, the calling thread among them; a thread waits only for
// bands that others have already begun, so calls nested inside a band cannot deadlock.
class BandPool {
 public:
  static BandPool& Instance() {
    static BandPool pool;
    return pool;
  }

  void Run(int N, const std::function<void(int, int, int)>& Band, int Height) {
    Batch b;
    b.band = &Band;
    b.count = N;
    b.per = Height / N;
    b.height = Height;
    b.left = N;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      start_threads(N - 1);
      queue_.push_back(&b);
    }
    wake_.notify_all();
    // The caller works its own bands too, then waits for those other threads took.
    while (work_one(b)) {
    }
    std::unique_lock<std::mutex> lock(mutex_);
    drop(b);
    finished_.wait(lock, [&] { return b.left == 0; });
    if (b.error) std::rethrow_exception(b.error);
  }

  ~BandPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  struct Batch {
    const std::function<void(int, int, int)>* band = nullptr;
    int count = 0, per = 0, height = 0;
    int next = 0;  // the next band to hand out, under the pool's lock
    int left = 0;  // bands not yet finished, under the pool's lock
    std::exception_ptr error;
  };

  // Starts threads up to `wanted` (at most one fewer than the processors), under the lock.
  void start_threads(int wanted) {
    const int cap = std::max(1, int(std::thread::hardware_concurrency()) - 1);
    while (int(threads_.size()) < std::min(wanted, cap)) threads_.emplace_back([this] { loop(); });
  }

  // Runs one band of `b` when one is left; false when every band of it has been handed out.
  bool work_one(Batch& b) {
    int i;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (b.next >= b.count) return false;
      i = b.next++;
      if (b.next >= b.count) drop(b);
    }
    run(b, i);
    return true;
  }

  void run(Batch& b, int i) {
    const int first = b.per * i;
    const int rows = i == b.count - 1 ? b.height - first : b.per;
    std::exception_ptr error;
    try {
      (*b.band)(first, rows, i);
    } catch (...) {
      error = std::current_exception();
    }
    bool last;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (error && !b.error) b.error = error;
      last = --b.left == 0;
    }
    if (last) finished_.notify_all();
  }

  // Takes `b` off the queue, under the lock.
  void drop(Batch& b) {
    for (auto it = queue_.begin(); it != queue_.end(); ++it)
      if (*it == &b) {
        queue_.erase(it);
        return;
      }
  }

  void loop() {
    for (;;) {
      Batch* b;
      int i;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        b = queue_.front();
        i = b->next++;
        if (b->next >= b->count) queue_.pop_front();
      }
      run(*b, i);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::deque<Batch*> queue_;
  std::vector<std::thread> threads_;
  bool stop_ = false;
};

}  // namespace

void PxRunBands(int Height, int N, const std::function<void(int, int, int)>& Band) {
  if (Height <= 0) return;
  if (N <= 1) {
    Band(0, Height, 0);
    return;
  }
  BandPool::Instance().Run(N, Band, Height);
}

void PxRunItems(int Count, int Slots, const std::function<void(int, int)>& Item) {
  if (Count <= 0) return;
  Slots = std::clamp(Slots, 1, Count);
  std::atomic<int> next{0};
  PxRunBands(Slots, Slots, [&](int, int, int slot) {
    for (int i = next.fetch_add(1); i < Count; i = next.fetch_add(1)) {
      try {
        Item(i, slot);
      } catch (...) {
        next.store(Count);
        throw;
      }
    }
  });
}

}  // namespace pav
