#pragma once
// A strip of tabs in rows above a page area: the tabs flow left to right, wrap into as many rows
// as their widths need, and every row is then stretched to span the strip exactly. Choosing a tab
// never reorders the rows; only a tab of the row next to the page opens into it. The looks (fills,
// separators, corners) follow from the selected and the hovered tab. No Qt here: the widget
// measures the captions and paints what this computes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace pav::gui {

inline constexpr std::uint32_t kTabFill = 0xFFEDEFF1;
inline constexpr std::uint32_t kTabSelectedFill = 0xFFFFFFFF;
inline constexpr std::uint32_t kTabHoverFill = 0xFFF7F8F9;

struct StripTab {
  std::string text;
  int page = -1;
  double width = 0;  // after layout: the justified width
  int row = 0;       // 1 = top row, as laid out (kept when rows are reordered)
};

struct TabLook {
  std::uint32_t fill = kTabFill;
  bool separator = false;     // a line at the tab's left edge
  bool open_bottom = false;   // the selected tab opens into the page
  // Corner pieces that touch the selected (or a hovered) neighbour, drawn in that neighbour's fill.
  bool left_corner = false;
  bool right_corner = false;
  std::uint32_t left_corner_fill = kTabSelectedFill;
  std::uint32_t right_corner_fill = kTabSelectedFill;
};

class TabStrip {
 public:
  // Width of a caption's tab from the caption's advance width.
  static double tab_width(double text_advance, double min_width) { return std::max(text_advance + 14, min_width); }

  // Lays the tabs out in strip order: rows by flow (a tab that does not fit after the previous
  // one starts the next row), then every row justified to `strip_width`.
  void layout(std::vector<StripTab> tabs, double strip_width, double min_width);

  const std::vector<StripTab>& tabs() const { return tabs_; }
  int rows() const { return rows_; }
  double strip_width() const { return strip_width_; }
  // Left edge of tab `i` in its row and its row in display order (1 = top), as the flow places
  // them now.
  double left(int i) const;
  int display_row(int i) const;

  // Selects the tab of `page`; the rows stay where they are, so the tab under the pointer stays
  // the one that was clicked. False when no tab has the page.
  bool select_page(int page);
  // First tab in strip order whose caption, in lower case, contains `ext` in lower case.
  // Selects it and returns its page; -1 (nothing changed) without a match.
  int set_page(const std::string& ext);
  int selected() const { return selected_; }  // index into tabs(), -1 for none
  int selected_page() const { return selected_ < 0 ? -1 : tabs_[selected_].page; }

  void set_hover(int index) { hover_ = index; }
  int hover() const { return hover_; }
  std::vector<TabLook> looks() const;

 private:
  std::vector<StripTab> tabs_;
  double strip_width_ = 0;
  int rows_ = 0;
  int selected_ = -1;
  int hover_ = -1;
};

}  // namespace pav::gui
