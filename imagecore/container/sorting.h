#pragma once
// Sorting and list copies over index callbacks.
#include <functional>
#include <vector>

namespace pav {

void PxQuickSort(int Count, const std::function<int(int, int)>& Compare, const std::function<void(int, int)>& Swap);
template <class T>
void PxCopyList(const std::vector<T>& Source, std::vector<T>& Dest) {
  Dest = Source;
}

}  // namespace pav
