#pragma once
// Widths in the output bar "Save as [format] [settings] to [folder]": the folder button takes
// what is left and never goes below 259; below that the two labels give way, "to" never below 13
// and neither below 0.
namespace pav::gui {

struct BarWidths {
  int folder = 0;    // the output-folder button
  int save_as = 0;   // "Save as"
  int to = 0;        // "to"
  bool elide_save_as = false, elide_to = false;  // shown shortened (full text as tooltip)
};

// `bar`: the bar's width; `save_as_full`, `to_full`: the labels' full text widths; `to_x`: where
// "to" starts; `gap`: the bar's horizontal spacing.
BarWidths bar_widths(int bar, int save_as_full, int to_full, int to_x, int gap);

constexpr int kMinFolderButton = 259;

}  // namespace pav::gui
