/*
 * Checks, with tables of cases, which column border a pointer position grabs and what widths a
 * drag leaves.
 */
#include "runner/logic/column_drag.h"

#include <gtest/gtest.h>

namespace pav::runner {
namespace {

const ColumnWidths kStart = {315, 126, 86, 129};  // borders at 315, 441, 527

// Around the border at 441, 437 and 445 still grab while 446, exactly 5 away, gives 0 for none.
TEST(ColumnDrag, GrabZonesLieStrictlyWithinFivePixelsOfEachBorder) {
  struct Case {
    int x, border;
  } cases[] = {{0, 0},   {310, 0}, {311, 1}, {315, 1}, {319, 1}, {320, 0},
               {437, 2}, {445, 2}, {446, 0}, {523, 3}, {531, 3}, {600, 0}};
  for (const auto& c : cases) EXPECT_EQ(border_at(kStart, c.x), c.border) << c.x;
}

// Border n takes from column n + 1 what Name gains, so the widths always add up to 656. The
// smallest accepted are 101 for Name, Status and the last column, and 66 for Progress; a drag
// beyond gives no result.
TEST(ColumnDrag, EachBorderTradesWithNameAboveItsFloor) {
  struct Case {
    int border, d;
    std::optional<ColumnWidths> result;
  } cases[] = {
      {1, 25, ColumnWidths{340, 101, 86, 129}},
      {1, 26, std::nullopt},  // Status would be 100
      {2, 20, ColumnWidths{335, 126, 66, 129}},
      {2, 21, std::nullopt},  // Progress would be 65
      {2, -30, ColumnWidths{285, 126, 116, 129}},
      {2, -214, ColumnWidths{101, 126, 300, 129}},
      {2, -215, std::nullopt},  // Name would be 100
      {3, 28, ColumnWidths{343, 126, 86, 101}},
      {3, 29, std::nullopt},
      {0, 5, std::nullopt},
      {4, 5, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dragged(kStart, c.border, c.d), c.result) << c.border << " by " << c.d;
}

}  // namespace
}  // namespace pav::runner
