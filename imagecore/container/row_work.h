#pragma once
// Splits the rows of a pixel loop over the cores when every image it touches keeps its rows in
// place (memory or system bitmap). File images map one working row at a time, so their loops
// stay on the calling thread; so do small images, where threads would cost more than they save.
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "imagecore/container/bitmap.h"

namespace pav {

// True when the rows of every listed image (null entries are skipped) may be reached from
// several threads at once.
bool PxRowsShareable(std::initializer_list<TPxBitmap*> Images);

// Runs Rows(firstRow, rowCount) over 0 .. Height - 1: in bands on the thread pool when Parallel
// and the work is large enough, else in one call on this thread.
void PxForRowBands(int Height, std::int64_t PixelsPerRow, bool Parallel,
                   const std::function<void(int firstRow, int rowCount)>& Rows);

}  // namespace pav
