#pragma once
// The row-band split of the image operations. Operations say how to work on rows [y0, y1);
// this unit decides how many bands there are and who runs them. No operation starts threads.
#include <cstdint>
#include <functional>
#include <mutex>

#include "imagecore/container/pixel_format.h"

namespace pav {

class TPxBitmap;

// Bands an operation may use on these images: 1 when any of them lives in a temporary file
// (its rows are mapped one at a time), else the row-worker count.
int PxRowWorkers(TPxBitmap* a, TPxBitmap* b = nullptr);
// Overrides the row-worker count (0: PxGetCoresCount). For tests and benchmarks.
void PxSetRowWorkers(int n);
int PxGetRowWorkers();

// Runs Work(y0, y1) on consecutive bands covering [0, Rows), at most Bands of them, each on a
// worker of the shared thread pool, and returns when all are done. The first exception of a
// band is rethrown.
void PxForEachRowBand(int Rows, int Bands, const std::function<void(int y0, int y1)>& Work);

// Per-row progress from several bands: Done() counts one finished row and calls the handler
// with Percent(rows done) (at most 100), one call at a time, so the values never go down.
class TPxRowProgress {
 public:
  TPxRowProgress(const TPxProgressEvent& Handler, void* Sender, std::function<int(int)> Percent)
      : fHandler(Handler), fSender(Sender), fPercent(std::move(Percent)) {}
  void Done();

 private:
  TPxProgressEvent fHandler;
  void* fSender;
  std::function<int(int)> fPercent;
  std::mutex fLock;
  int fRows = 0;
};

}  // namespace pav
