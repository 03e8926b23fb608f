#include "imagecore/proc/row_bands.h"

#include "imagecore/container/bitmap.h"
#include "imagecore/container/core_settings.h"
#include "platform/sysinfo.h"

namespace pav {

int PxProcessingCores() {
  const int set = PxCoreSettings().DefaultCoresCount.load();
  if (set > 0) return set;
  return platform::logical_cores();
}

int PxRowBands(std::initializer_list<TPxBitmap*> images) {
  for (TPxBitmap* b : images)
    if (b && b->GetLocation() == pxFile) return 1;
  return PxProcessingCores();
}

void PxRunRowBands(int rows, int bands, const std::function<void(int band, int y0, int y1)>& work) {
  if (rows <= 0) return;
  if (bands < 1) bands = 1;
  if (bands > rows) bands = rows;
  const int per = rows / bands;
  // The bands run one after the other on this thread until the shared thread pool serves them.
  for (int k = 0; k < bands; ++k) {
    const int y0 = k * per;
    const int y1 = k == bands - 1 ? rows : y0 + per;
    work(k, y0, y1);
  }
}

}  // namespace pav
