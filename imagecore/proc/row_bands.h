#pragma once
// The row split of the image operations that work on several cores. Each band is a run of whole
// rows; bands write disjoint rows, so no locking is needed inside them.
#include <functional>
#include <initializer_list>
#include <mutex>

#include "imagecore/container/pixel_format.h"

namespace pav {

class TPxBitmap;

// Cores the image operations use: PxCoreSettings().DefaultCoresCount when set above 0, else the
// logical processors of this machine.
int PxProcessingCores();

// Bands for images that take part in one operation: 1 as soon as one of them lives in a temporary
// file (its rows are mapped one at a time and may be touched by one thread only), else the cores.
int PxRowBands(std::initializer_list<TPxBitmap*> images);

// Runs work(band, y0, y1) over [0, rows) in `bands` bands: rows / bands rows each, the last band
// takes what is left. Returns when every band is done; the first exception of a band is rethrown.
void PxRunRowBands(int rows, int bands, const std::function<void(int band, int y0, int y1)>& work);

// Progress of work shared by bands: each band adds the units it finished; the handler gets
// Trunc(done x 100 / total) whenever that grew, one call at a time, from the band's thread.
class TPxBandProgress {
 public:
  TPxBandProgress(const TPxProgressEvent& handler, void* sender, double total)
      : fHandler(handler), fSender(sender), fPer(total > 0 ? 100.0 / total : 0) {}
  void Add(int units = 1) {
    if (!fHandler) return;
    std::lock_guard<std::mutex> lock(fLock);
    fDone += units;
    const int p = static_cast<int>(fDone * fPer);
    if (p <= fLast) return;
    fLast = p;
    fHandler(fSender, p);
  }

 private:
  const TPxProgressEvent& fHandler;
  void* fSender;
  double fPer;
  std::mutex fLock;
  double fDone = 0;
  int fLast = -1;
};

}  // namespace pav
