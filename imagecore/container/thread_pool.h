#pragma once
// Row-band workers: a pool starts each worker as it joins and Join waits for all of them.
// A worker's exception reaches the caller of Join (the first one, after every worker ended).
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace pav {

// A worker of the caller's own kind: it does its whole job in Execute.
class TPxThread {
 public:
  virtual ~TPxThread() = default;
  virtual void Execute() = 0;
};

class TPxThreadPool {
 public:
  TPxThreadPool() = default;
  ~TPxThreadPool();  // joins; an exception still pending is dropped
  TPxThreadPool(const TPxThreadPool&) = delete;
  TPxThreadPool& operator=(const TPxThreadPool&) = delete;

  // Takes the worker and starts it at once.
  void Add(std::unique_ptr<TPxThread> Thread);
  // Waits for every worker in the order of adding, frees them, empties the pool, then rethrows
  // the first exception a worker raised.
  void Join();
  std::size_t Count() const { return fThreads.size(); }

 private:
  struct Entry {
    std::unique_ptr<TPxThread> worker;
    std::exception_ptr error;
    std::thread thread;
  };
  std::vector<std::unique_ptr<Entry>> fThreads;
};

// Processor cores to make bands for: physical cores, counted once and kept in
// PxCoreSettings().DefaultCoresCount, divided among the files a job converts side by side
// (platform::FileAtWork); never below 1.
int PxGetCoresCount();

// Cuts Height rows into N + Lent bands of Height / (N + Lent) rows (the last takes the rest) and
// runs Band(firstRow, rowCount, bandIndex) for each on the process's band workers, which are
// started once and kept, the caller working bands too; it returns when every band has ended,
// and then rethrows the first exception a band raised. At most N threads work at once, and up
// to Lent more while cores are idle (as PxRunItems). A single band runs on the caller alone.
// Calls may nest and may come from several threads at once.
void PxRunBands(int Height, int N, const std::function<void(int firstRow, int rowCount, int band)>& Band, int Lent = 0);

// Runs Item(index, slot) for every index in [0, Count) on at most Slots threads at once, handing
// the items out one at a time in ascending order to whichever thread is free: a slow item or a
// core busy with other work holds up no share fixed in advance. `slot` names the thread's own
// state, in [0, Slots + Lent), never in use by two items at once. Up to Lent more threads of the
// process's band workers join while it runs whenever a core is idle (files of the job that
// ended leave theirs), and each goes back between two items once the cores are taken again.
// After an item throws no further item starts; the first exception is rethrown once every
// running item has ended.
void PxRunItems(int Count, int Slots, const std::function<void(int index, int slot)>& Item, int Lent = 0);

// Threads worth lending to a file's coding beyond PxGetCoresCount(): the cores it does not have
// once no file of the job waits for a worker (platform::files_waiting), as every core the other
// files leave from then on stays idle; else 0, and cutting a coding finer than its own share
// needs would only cost. 0 outside a job, where a file has every core.
int PxCoresToLend();

}  // namespace pav
