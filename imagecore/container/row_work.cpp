#include "imagecore/container/row_work.h"

#include "imagecore/container/thread_pool.h"

namespace pav {

bool PxRowsShareable(std::initializer_list<TPxBitmap*> Images) {
  for (TPxBitmap* b : Images)
    if (b && b->GetLocation() == pxFile) return false;
  return true;
}

void PxForRowBands(int Height, std::int64_t PixelsPerRow, bool Parallel,
                   const std::function<void(int, int)>& Rows) {
  if (Height <= 0) return;
  // Below about a quarter megapixel a band's start-up costs more than its share of the work.
  constexpr std::int64_t kMinParallelPixels = 1 << 18;
  int n = 1, lent = 0;
  if (Parallel && PixelsPerRow * Height >= kMinParallelPixels) {
    n = PxGetCoresCount();
    if (n > Height) n = Height;
    lent = PxCoresToLend();  // bands for the threads whose cores the job's other files leave
  }
  PxRunBands(Height, n, [&](int first, int count, int) { Rows(first, count); }, lent);
}

}  // namespace pav
