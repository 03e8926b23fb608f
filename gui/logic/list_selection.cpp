/*
 * Keeps one flag per list item together with the current index and the Shift anchor, and adjusts
 * them as items come, go or get picked. Clicks and arrow keys move the current index, which is
 * where the next range starts; a plain click drops the anchor, and shift_pressed sets a new one
 * from the current item. set() ignores an index outside the list, so the range code can run with
 * -1 for no item.
 */
#include "gui/logic/list_selection.h"

#include <algorithm>

#include "gui/logic/file_list_rules.h"

namespace pav::gui {

std::vector<int> ListSelection::selected() const {
  std::vector<int> out;
  for (int i = 0; i < count(); ++i)
    if (selected_[i]) out.push_back(i);
  return out;
}

void ListSelection::append(int n) { selected_.insert(selected_.end(), std::max(0, n), false); }

void ListSelection::insert(int at) {
  at = std::clamp(at, 0, count());
  selected_.insert(selected_.begin() + at, false);
  // An item at or after the insertion point moves up by one: with 3 current, inserting at 3 makes
  // it 4. A current of -1 stays, since `at` is at least 0.
  if (current_ >= at) ++current_;
  if (anchor_set_ && anchor_ >= at) ++anchor_;
}

void ListSelection::remove(int at) {
  if (at < 0 || at >= count()) return;
  selected_.erase(selected_.begin() + at);
  if (current_ == at) current_ = -1;
  else if (current_ > at) --current_;
  if (anchor_set_ && anchor_ == at) anchor_set_ = false;
  else if (anchor_set_ && anchor_ > at) --anchor_;
}

void ListSelection::select_only(int i) {
  std::fill(selected_.begin(), selected_.end(), false);
  set(i, true);
}

void ListSelection::click(int i, bool shift, bool ctrl) {
  if (i < 0 || i >= count()) return;
  // The range starts at the current item, not the anchor, and adds to what is already selected.
  // With no current item, a Shift click is handled as a plain or Ctrl click.
  if (shift && current_ != -1) {
    for (int k = std::min(current_, i); k <= std::max(current_, i); ++k) set(k, true);
  } else {
    anchor_set_ = false;
    if (ctrl) toggle(i);
    else select_only(i);
  }
  current_ = i;
}

void ListSelection::shift_pressed() {
  if (anchor_set_) return;
  anchor_ = current_;
  anchor_set_ = true;
}

void ListSelection::select_all() {
  std::fill(selected_.begin(), selected_.end(), true);
  current_ = -1;
}

void ListSelection::deselect_all() {
  std::fill(selected_.begin(), selected_.end(), false);
  current_ = -1;
}

void ListSelection::key(Key k, bool shift, int columns) {
  const int n = count();
  if (n == 0) return;
  if (shift) shift_pressed();
  const int cur = current_;
  columns = std::max(1, columns);
  switch (k) {
    case Key::Left:
    case Key::Right: {
      const bool left = k == Key::Left;
      if (left ? cur <= 0 : cur >= n - 1) return;
      const int next = left ? cur - 1 : cur + 1;
      if (shift) {
        // Moving back toward the anchor gives the current item up; away from it adds the next.
        if (left ? anchor_ < cur : anchor_ > cur) toggle(cur);
        else set(next, true);
      } else {
        anchor_set_ = false;
        select_only(next);
      }
      current_ = next;
      return;
    }
    case Key::Up:
    case Key::Down: {
      const bool up = k == Key::Up;
      const int target = up ? cur - columns : cur + columns;
      // Down also takes this way when it lands exactly on the last item, not only past it.
      if (up ? target < 0 : target >= n - 1) {
        click(up ? 0 : n - 1, shift, false);
        return;
      }
      if (shift) {
        const int lo = std::min(target, cur), hi = std::max(target, cur);
        for (int i = lo; i <= hi; ++i) {
          // With 4 columns and anchor and current at 2, Down selects 3 to 6 and toggles 2 off, so
          // the anchor is set again below. Up from 6 then toggles 3 to 6 off and leaves only 2.
          if (up ? i < anchor_ : i > anchor_) set(i, true);
          else if (i != target) toggle(i);
        }
        set(target, true);
        set(anchor_, true);
      } else {
        anchor_set_ = false;
        select_only(target);
      }
      current_ = target;
      return;
    }
  }
}

void ListSelection::band(const std::vector<int>& covered, bool keep_others) {
  if (!keep_others) std::fill(selected_.begin(), selected_.end(), false);
  for (int i : covered) set(i, true);
  if (!covered.empty()) current_ = covered.back();
}

std::vector<int> ListSelection::delete_selected(bool backspace) {
  std::vector<int> removed = selected();
  std::reverse(removed.begin(), removed.end());
  if (removed.empty()) return removed;
  // Deleting one by one, the last deletion happens where the last selected item has moved to.
  const int last = removed.front() - static_cast<int>(removed.size()) + 1;
  // Descending order keeps the indexes still to be erased valid.
  for (int i : removed) selected_.erase(selected_.begin() + i);
  anchor_set_ = false;
  current_ = -1;
  if (count() == 0) return removed;
  int at = std::min(last, count() - 1);
  if (backspace) at = std::max(0, last - 1);
  select_only(at);
  current_ = at;
  return removed;
}

int ListSelection::move(int from, int to) {
  if (from < 0 || from >= count() || to < 0 || to >= count() || from == to) return from;
  const int at = move_target(from, to);
  anchor_set_ = false;
  select_only(at);
  current_ = at;
  return at;
}

}  // namespace pav::gui
