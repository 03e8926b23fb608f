/*
 * Sorts items it does not see, through callbacks on positions 0 to Count - 1; equal items may
 * change order.
 */
#include "imagecore/container/sorting.h"

namespace pav {

namespace {
void quick_sort(int lo, int hi, const std::function<int(int, int)>& Compare, const std::function<void(int, int)>& Swap) {
  while (lo < hi) {
    int i = lo, j = hi, p = lo + (hi - lo) / 2;
    do {
      while (Compare(i, p) < 0) ++i;
      while (Compare(j, p) > 0) --j;
      if (i <= j) {
        // The pivot is known by position, so p has to follow its item before Swap moves it.
        if (p == i) p = j;
        else if (p == j) p = i;
        Swap(i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    if (lo < j) quick_sort(lo, j, Compare, Swap);
    lo = i;
  }
}
}  // namespace

void PxQuickSort(int Count, const std::function<int(int, int)>& Compare, const std::function<void(int, int)>& Swap) {
  if (Count > 0) quick_sort(0, Count - 1, Compare, Swap);
}

}  // namespace pav
