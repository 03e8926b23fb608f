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

namespace {

// Physical cores, counted once.
int MachineCores() {
  auto& cached = PxCoreSettings().DefaultCoresCount;
  int n = cached.load();
  if (n == -1) {
    n = std::max(1, platform::physical_cores());
    cached.store(n);
  }
  return n;
}

}  // namespace

int PxGetCoresCount() {
  const int n = MachineCores();
  // Files converted side by side share the cores: one file's bands and strips take its share
  // only, as more threads would just wait for cores the other files keep busy.
  const int files = platform::files_at_work();
  return files > 1 ? std::max(1, n / files) : n;
}

namespace {

// The band workers of the process: started once, on the first banded call, and kept for every
// later one, so that a call costs a hand-over, not a thread start per band. A call's slots are
// taken by whichever threads are free, the calling thread among them; a thread waits only for
// slots that others have already begun, so calls nested inside a slot cannot deadlock. A call
// offers the workers `free` slots to take at once; the rest are lent: a worker takes one only
// while a core is idle (held by no file at work and no busy worker), so a file of a batch coded
// on its share gets the cores that the files which ended leave, and none that others hold. A
// worker waiting for a core has taken nothing, so nobody waits for it.
class BandPool {
 public:
  struct Batch {
    // Works slot `slot`; `lent` when a worker took it on an idle core.
    void (*work)(void* ctx, int slot, bool lent) = nullptr;
    void* ctx = nullptr;
    int count = 0;  // slots
    int free = 0;   // slots the workers take without an idle core (the caller works slots too)
    // Once the caller's first slot has ended no other slot has anything left to do.
    bool caller_drains = false;
    int next = 0;  // the next slot to hand out, under the pool's lock
    int left = 0;  // slots not yet finished, under the pool's lock
    std::exception_ptr error;
  };

  static BandPool& Instance() {
    static BandPool pool;
    return pool;
  }

  void Run(Batch& b) {
    b.left = b.count;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      start_threads(b.count - 1);
      queue_.push_back(&b);
    }
    wake_.notify_all();
    // The caller works slots too, then waits for those other threads took.
    while (work_one(b)) {
      if (!b.caller_drains) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      b.left -= b.count - b.next;  // never begun, nothing to wait for
      b.next = b.count;
      drop(b);
      break;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    drop(b);
    finished_.wait(lock, [&] { return b.left == 0; });
    if (b.error) std::rethrow_exception(b.error);
  }

  // More threads of the pool at work than the cores leave them: a lent slot gives its core back.
  bool overbooked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return idle() < 0;
  }

  ~BandPool() {
    platform::set_file_ended_listener(nullptr);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  BandPool() { platform::set_file_ended_listener(&BandPool::file_ended); }

  // A file's core is free: workers waiting for one look again. The lock orders the wake after
  // any waiter's look at the count, so none sleeps through it.
  static void file_ended() {
    BandPool& pool = Instance();
    { std::lock_guard<std::mutex> lock(pool.mutex_); }
    pool.wake_.notify_all();
  }

  // Under the lock. The caller of a call outside a job holds a core too.
  int idle() const { return MachineCores() - std::max(1, platform::files_at_work()) - busy_; }

  // Starts threads up to `wanted` (at most one fewer than the processors), under the lock.
  void start_threads(int wanted) {
    const int cap = std::max(1, int(std::thread::hardware_concurrency()) - 1);
    while (int(threads_.size()) < std::min(wanted, cap)) threads_.emplace_back([this] { loop(); });
  }

  // Runs one slot of `b` on the caller when one is left; false when every slot has been handed out.
  bool work_one(Batch& b) {
    int i;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (b.next >= b.count) return false;
      i = b.next++;
      if (b.next >= b.count) drop(b);
    }
    run(b, i, false, false);
    return true;
  }

  void run(Batch& b, int i, bool lent, bool worker) {
    std::exception_ptr error;
    try {
      b.work(b.ctx, i, lent);
    } catch (...) {
      error = std::current_exception();
    }
    bool last;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (error && !b.error) b.error = error;
      last = --b.left == 0;
      if (worker) --busy_;
    }
    if (last) finished_.notify_all();
  }

  // The first queued call a worker may take a slot of now, under the lock.
  Batch* takeable() const {
    for (Batch* b : queue_)
      if (b->free > 0 || idle() > 0) return b;
    return nullptr;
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
      Batch* b = nullptr;
      int i;
      bool lent;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || (b = takeable()) != nullptr; });
        if (stop_) return;
        i = b->next++;
        lent = b->free == 0;
        if (!lent) --b->free;
        if (b->next >= b->count) drop(*b);
        ++busy_;
      }
      run(*b, i, lent, true);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::deque<Batch*> queue_;  // calls with slots not yet handed out
  std::vector<std::thread> threads_;
  int busy_ = 0;  // workers working a slot
  bool stop_ = false;
};

}  // namespace

int PxCoresToLend() {
  const int files = platform::files_at_work();
  if (files == 0) return 0;
  const int own = PxGetCoresCount(), cores = MachineCores();
  if (own >= cores) return 0;
  // No file waits: a core that a file leaves from now on has nothing else to do. While files
  // wait, each takes the core of one that ended, and a coding cut for helpers that never come
  // pays for nothing.
  return platform::files_waiting() == 0 ? cores - own : 0;
}

void PxRunBands(int Height, int N, const std::function<void(int, int, int)>& Band, int Lent) {
  if (Height <= 0) return;
  N = std::max(1, N);
  Lent = std::clamp(Lent, 0, Height - std::min(N, Height));
  if (N + Lent <= 1) {
    Band(0, Height, 0);
    return;
  }
  struct Cut {
    const std::function<void(int, int, int)>* band;
    int per, height, count;
  } cut{&Band, Height / (N + Lent), Height, N + Lent};
  BandPool::Batch b;
  b.work = [](void* ctx, int i, bool) {
    const Cut& c = *static_cast<const Cut*>(ctx);
    const int first = c.per * i;
    (*c.band)(first, i == c.count - 1 ? c.height - first : c.per, i);
  };
  b.ctx = &cut;
  b.count = N + Lent;
  // Without lent bands the workers may take every band, as the caller may be slow to start.
  b.free = Lent ? N - 1 : N;
  BandPool::Instance().Run(b);
}

void PxRunItems(int Count, int Slots, const std::function<void(int, int)>& Item, int Lent) {
  if (Count <= 0) return;
  Slots = std::clamp(Slots, 1, Count);
  Lent = std::clamp(Lent, 0, Count - Slots);
  struct Items {
    const std::function<void(int, int)>* item;
    int count;
    std::atomic<int> next{0};
  } items{&Item, Count};
  auto work = [](void* ctx, int slot, bool lent) {
    Items& s = *static_cast<Items*>(ctx);
    for (int i = s.next.fetch_add(1); i < s.count; i = s.next.fetch_add(1)) {
      try {
        (*s.item)(i, slot);
      } catch (...) {
        s.next.store(s.count);
        throw;
      }
      if (lent && BandPool::Instance().overbooked()) return;
    }
  };
  if (Slots + Lent == 1) return work(&items, 0, false);
  BandPool::Batch b;
  b.work = work;
  b.ctx = &items;
  b.count = Slots + Lent;
  b.free = Slots - 1;
  b.caller_drains = true;
  BandPool::Instance().Run(b);
}

}  // namespace pav
