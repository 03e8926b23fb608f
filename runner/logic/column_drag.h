#pragma once
// The log grid's column borders: where a drag may start and what a drag does. "Name" takes up
// what the other columns give; each border trades with "Name" under its own floor.
#include <array>
#include <optional>

namespace pav::runner {

// Widths of "Name", "Status", "Progress", "Processing time".
using ColumnWidths = std::array<int, 4>;

inline constexpr int kGrabHalfWidth = 5;  // the grab zone reaches this far to each side of a border
inline constexpr int kMinNameWidth = 100;

// The border (1 to 3, left to right) whose grab zone holds x (strictly inside border - 5 to
// border + 5), 0 for none.
int border_at(const ColumnWidths& widths, int x);

// The widths after dragging border 1, 2 or 3 by d pixels from `start`: "Name" grows by d and the
// border's column ("Status", "Progress" or "Processing time") shrinks by d. Nothing when either
// would reach its floor (Name 100, Status 100, Progress 65, Processing time 100).
std::optional<ColumnWidths> dragged(const ColumnWidths& start, int border, int d);

}  // namespace pav::runner
