/*
 * Decides how many bands an image operation may use, passes consecutive row ranges to the thread
 * pool and merges the progress of the bands into one count.
 */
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
  // Read once, so a change made by another thread between the test and the return cannot hand out
  // the 0 that stands for the core count.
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
  // Counting and reporting share one lock, so a slow handler holds up the other bands, and a
  // handler must not call Done() itself.
  const int p = fPercent(++fRows);
  fHandler(fSender, p > 100 ? 100 : p);
}

void PxMapRGB24(TPxBitmap& Bitmap, const std::uint8_t* TabB, const std::uint8_t* TabG, const std::uint8_t* TabR) {
  const int w = Bitmap.GetWidth();
  PxForEachRow(Bitmap, [&](int, std::uint8_t* p) {
    for (int x = 0; x < w; ++x, p += 3) {
      p[0] = TabB[p[0]];
      p[1] = TabG[p[1]];
      p[2] = TabR[p[2]];
    }
  });
}

}  // namespace pav
