#include "gui/logic/tab_strip.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace pav::gui {

namespace {

// Rows as the flow forms them: a tab that would pass the strip's right edge starts a new row.
// Returns the display row (1-based) of each tab and its left edge.
void flow(const std::vector<StripTab>& tabs, double strip_width, std::vector<int>& rows, std::vector<double>& lefts) {
  rows.assign(tabs.size(), 1);
  lefts.assign(tabs.size(), 0);
  int row = 1;
  double x = 0;
  constexpr double kSlack = 1e-6;  // justified rows sum to the width up to rounding
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    if (x > 0 && x + tabs[i].width > strip_width + kSlack) {
      ++row;
      x = 0;
    }
    rows[i] = row;
    lefts[i] = x;
    x += tabs[i].width;
  }
}

}  // namespace

void TabStrip::layout(std::vector<StripTab> tabs, double strip_width, double min_width) {
  tabs_ = std::move(tabs);
  strip_width_ = strip_width;
  selected_ = hover_ = -1;
  for (StripTab& t : tabs_) t.width = std::max(t.width, min_width);
  std::vector<int> rows;
  std::vector<double> lefts;
  flow(tabs_, strip_width, rows, lefts);
  rows_ = tabs_.empty() ? 0 : rows.back();
  const double available = strip_width - 2;
  for (int r = 1; r <= rows_; ++r) {
    std::vector<std::size_t> members;
    double sum = 0;
    for (std::size_t i = 0; i < tabs_.size(); ++i)
      if (rows[i] == r) {
        members.push_back(i);
        sum += std::round(tabs_[i].width);
        tabs_[i].row = r;
      }
    if (members.empty()) continue;
    // The row's share of the free width, a little under, and the last tab takes the rest and the
    // strip's two border pixels, so the row spans the strip exactly.
    const double extra = (available - sum) / double(members.size());
    double grown = 0;
    for (std::size_t i : members) {
      tabs_[i].width += extra * 0.99;
      grown += tabs_[i].width;
    }
    if (grown != available) {
      StripTab& last = tabs_[members.back()];
      last.width = last.width - (grown - available) + 2;
    }
  }
}

double TabStrip::left(int i) const {
  std::vector<int> rows;
  std::vector<double> lefts;
  flow(tabs_, strip_width_, rows, lefts);
  return i >= 0 && i < int(lefts.size()) ? lefts[i] : 0;
}

int TabStrip::display_row(int i) const {
  std::vector<int> rows;
  std::vector<double> lefts;
  flow(tabs_, strip_width_, rows, lefts);
  return i >= 0 && i < int(rows.size()) ? rows[i] : 0;
}

bool TabStrip::select_page(int page) {
  int at = -1;
  for (int i = 0; i < int(tabs_.size()); ++i)
    if (tabs_[i].page == page) at = i;
  if (at < 0) return false;
  selected_ = at;
  return true;
}

int TabStrip::set_page(const std::string& ext) {
  auto lower = [](std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string want = lower(ext);
  if (want.empty()) return -1;
  for (const StripTab& t : tabs_)
    if (lower(t.text).find(want) != std::string::npos) {
      const int page = t.page;
      select_page(page);
      return page;
    }
  return -1;
}

std::vector<TabLook> TabStrip::looks() const {
  std::vector<int> rows;
  std::vector<double> lefts;
  flow(tabs_, strip_width_, rows, lefts);
  const int n = int(tabs_.size());
  std::vector<TabLook> l(n);
  for (int i = 0; i < n; ++i) l[i].separator = lefts[i] > 0;
  auto same_row = [&](int a, int b) { return a >= 0 && b >= 0 && a < n && b < n && rows[a] == rows[b]; };
  const int last_row = n ? rows.back() : 0;
  if (selected_ >= 0 && n > 1) {
    const int s = selected_;
    l[s].fill = kTabSelectedFill;
    l[s].open_bottom = rows[s] == last_row;
    l[s].separator = false;
    if (same_row(s, s + 1)) {
      l[s + 1].separator = false;
      l[s + 1].left_corner = true;
    }
    if (same_row(s, s - 1)) {
      l[s - 1].right_corner = true;
    }
  }
  const int h = hover_;
  if (h >= 0 && h < n && h != selected_) {
    l[h].fill = kTabHoverFill;
    l[h].separator = false;
    if (same_row(h, h + 1)) l[h + 1].separator = false;
    if (rows[h] == last_row) {
      if (same_row(h, h + 1) && h + 1 != selected_ && !l[h + 1].left_corner) {
        l[h + 1].left_corner = true;
        l[h + 1].left_corner_fill = kTabHoverFill;
      }
      if (same_row(h, h - 1) && h - 1 != selected_ && !l[h - 1].right_corner) {
        l[h - 1].right_corner = true;
        l[h - 1].right_corner_fill = kTabHoverFill;
      }
    }
  }
  return l;
}

}  // namespace pav::gui
