#pragma once
// The file list's selection: which items are selected, the current item (the one the preview
// shows and key moves start from, -1 none) and the Shift anchor. Clicks, arrow keys, the
// rubber band, deletes and moves change it here; the window only draws it.
#include <vector>

namespace pav::gui {

class ListSelection {
 public:
  int count() const { return static_cast<int>(selected_.size()); }
  int current() const { return current_; }
  int anchor() const { return anchor_set_ ? anchor_ : -1; }
  bool is_selected(int i) const { return i >= 0 && i < count() && selected_[i]; }
  std::vector<int> selected() const;

  // Items added at the end or at `at`, unselected; items taken out by index.
  void append(int n);
  void insert(int at);
  void remove(int at);

  // A click: with Shift every item from the current one to `i`; with Ctrl `i` toggles; else
  // only `i`. `i` becomes current.
  void click(int i, bool shift, bool ctrl);
  // Shift went down: the current item becomes the anchor unless one is set.
  void shift_pressed();
  void select_all();
  void deselect_all();
  // `i` becomes current (-1 when it is no item); the selection stays.
  void set_current(int i) { current_ = i >= 0 && i < count() ? i : -1; }

  enum class Key { Left, Right, Up, Down };
  // An arrow key over a list of `columns` items per row; Shift grows or shrinks the range that
  // starts at the anchor.
  void key(Key k, bool shift, int columns);

  // The rubber band: `base` (the selection kept when Shift or Ctrl is held) plus the covered
  // items; the last covered item becomes current.
  void band(const std::vector<int>& covered, bool keep_others);

  // Deletes the selected items (the caller removes the same indexes, returned in descending
  // order). Delete selects the item now at the index of the last deletion, Backspace the one
  // before it; nothing is current when the list is empty.
  std::vector<int> delete_selected(bool backspace);

  // Moves item `from` so that it ends directly before item `to`; only it is selected then.
  // Returns its new index.
  int move(int from, int to);

 private:
  void select_only(int i);
  void set(int i, bool on) {
    if (i >= 0 && i < count()) selected_[i] = on;
  }
  void toggle(int i) { set(i, !is_selected(i)); }

  std::vector<bool> selected_;
  int current_ = -1;
  int anchor_ = -1;
  bool anchor_set_ = false;
};

}  // namespace pav::gui
