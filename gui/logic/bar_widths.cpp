/*
 * Splits the bar's width between the folder button and two labels; whatever the button lacks to
 * its minimum is taken from the labels.
 */
#include "gui/logic/bar_widths.h"

#include <algorithm>
#include <cmath>

namespace pav::gui {

BarWidths bar_widths(int bar, int save_as_full, int to_full, int to_x, int gap) {
  BarWidths w;
  int v = bar - 100 - (to_full + to_x + gap);
  const int d = kMinFolderButton - v;
  w.folder = d > 0 ? kMinFolderButton : v;
  double to = to_full, save_as = save_as_full;
  // A shortfall of 30 takes 20 from "Save as" and 10 from "to".
  if (d > 0) {
    to = to_full - d / 3.0;
    save_as = save_as_full - 2.0 * d / 3.0;
    if (to <= 13) {
      to = 13;
      save_as = save_as_full - d;
    }
  }
  w.save_as = std::max(0, static_cast<int>(std::lround(save_as)));
  w.to = std::max(0, static_cast<int>(std::lround(std::min<double>(to, to_full))));
  w.elide_save_as = save_as_full > w.save_as;
  w.elide_to = to_full > w.to;
  return w;
}

}  // namespace pav::gui
