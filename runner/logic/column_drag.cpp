/*
 * Finds the column border under the pointer and computes the widths a drag gives, without keeping
 * any state.
 */
#include "runner/logic/column_drag.h"

namespace pav::runner {

int border_at(const ColumnWidths& widths, int x) {
  int edge = 0;
  for (int b = 1; b <= 3; ++b) {
    edge += widths[static_cast<std::size_t>(b - 1)];
    // With a first width of 200, x from 196 to 204 grabs border 1.
    if (x > edge - kGrabHalfWidth && x < edge + kGrabHalfWidth) return b;
  }
  return 0;
}

std::optional<ColumnWidths> dragged(const ColumnWidths& start, int border, int d) {
  // Each border moves "Name" against one column, which keeps its own floor.
  static constexpr int kFloor[4] = {kMinNameWidth, 100, 65, 100};
  if (border < 1 || border > 3) return std::nullopt;
  const auto other = static_cast<std::size_t>(border);
  ColumnWidths w = start;
  w[0] += d;
  w[other] -= d;
  // Landing exactly on a floor is refused too.
  if (w[0] <= kFloor[0] || w[other] <= kFloor[other]) return std::nullopt;
  return w;
}

}  // namespace pav::runner
