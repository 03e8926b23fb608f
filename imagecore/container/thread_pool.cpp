#include "imagecore/container/thread_pool.h"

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
  const int known = cached.load();
  if (known != -1) return known;
  int n = platform::physical_cores();
  if (n < 1) n = 1;
  cached.store(n);
  return n;
}

namespace {
class BandWorker : public TPxThread {
 public:
  BandWorker(const std::function<void(int, int, int)>& fn, int first, int count, int band)
      : fn_(fn), first_(first), count_(count), band_(band) {}
  void Execute() override { fn_(first_, count_, band_); }

 private:
  const std::function<void(int, int, int)>& fn_;
  int first_, count_, band_;
};
}  // namespace

void PxRunBands(int Height, int N, const std::function<void(int, int, int)>& Band) {
  if (Height <= 0) return;
  if (N <= 1) {
    Band(0, Height, 0);
    return;
  }
  const int per = Height / N;
  TPxThreadPool pool;
  for (int i = 0; i < N; ++i) {
    const int count = i == N - 1 ? Height - per * (N - 1) : per;
    pool.Add(std::make_unique<BandWorker>(Band, per * i, count, i));
  }
  pool.Join();
}

}  // namespace pav
