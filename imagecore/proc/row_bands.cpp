#include "imagecore/proc/row_bands.h"

#include <atomic>
#include <exception>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/thread_pool.h"

namespace pav {

namespace {
std::atomic<int> gRowWorkers{0};
}

void PxSetRowWorkers(int n) { gRowWorkers = n < 0 ? 0 : n; }

int PxGetRowWorkers() {
  const int n = gRowWorkers;
  return n > 0 ? n : PxGetCoresCount();
}

int PxRowWorkers(TPxBitmap* a, TPxBitmap* b) {
  if ((a && a->GetLocation() == pxFile && !a->IsEmpty()) || (b && b->GetLocation() == pxFile && !b->IsEmpty()))
    return 1;
  return PxGetRowWorkers();
}

void PxForEachRowBand(int Rows, int Bands, const std::function<void(int, int)>& Work) {
  if (Rows <= 0) return;
  if (Bands < 1) Bands = 1;
  if (Bands > Rows) Bands = Rows;
  PxRunBands(Rows, Bands, [&](int first, int count, int) { Work(first, first + count); });
}

void TPxRowProgress::Done() {
  if (!fHandler) return;
  std::lock_guard<std::mutex> lock(fLock);
  const int p = fPercent(++fRows);
  fHandler(fSender, p > 100 ? 100 : p);
}

}  // namespace pav
