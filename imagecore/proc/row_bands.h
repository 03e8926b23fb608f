#pragma once
// How the image operations split their rows: bands on the container's thread pool (an
// operation says how to work on rows [y0, y1); this unit decides how many bands there are and who
// runs them; no operation starts threads), and the row loops of the colour operations.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/pixel_format.h"
#include "imagecore/container/thread_pool.h"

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

// Row loops of the colour operations: bands on the container's thread pool, as many as the
// processing unit allows for the image (one for an image kept in a temporary file).

inline int PxColourBands(TPxBitmap& Bitmap) {
  return std::max(1, std::min(PxRowWorkers(&Bitmap), Bitmap.GetHeight()));
}

// Runs Row(y, row pointer) for every row of Bitmap; rows of different bands run in parallel.
template <class F>
void PxForEachRow(TPxBitmap& Bitmap, F&& Row) {
  PxRunBands(Bitmap.GetHeight(), PxColourBands(Bitmap), [&](int first, int count, int) {
    for (int y = first; y < first + count; ++y) Row(y, Bitmap.GetScanLine(y));
  });
}

// Maps the three bytes of every px24RGB pixel through per-channel tables (memory order b, g, r).
void PxMapRGB24(TPxBitmap& Bitmap, const std::uint8_t* TabB, const std::uint8_t* TabG, const std::uint8_t* TabR);

}  // namespace pav
