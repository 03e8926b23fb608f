/*
 * Checks the selection rules of a list laid out in columns: which items are selected, which one is
 * current and where a range is anchored. Clicks, keys, rubber bands, moves and deletions act on
 * the same state, so tests chain several calls and look at the state between them. An index of -1
 * means that there is no current item or no anchor.
 */
#include "gui/logic/list_selection.h"

#include <gtest/gtest.h>

namespace pav::gui {
namespace {

// The third argument of click toggles one item and leaves the others alone, which is how several
// items get selected here.
ListSelection with(int n, std::initializer_list<int> selected = {}, int current = -1) {
  ListSelection s;
  s.append(n);
  for (int i : selected) s.click(i, false, true);
  if (current >= 0) s.click(current, false, s.is_selected(current));
  return s;
}

TEST(ListSelection, DeleteSelectsTheNextOrThePrevious) {
  struct C {
    bool backspace;
    std::vector<int> selected_after;
    int current;
  };
  for (const C& c : {C{false, {2}, 2}, C{true, {1}, 1}}) {
    ListSelection s = with(5, {1, 3});
    // Indices come back from high to low, so a caller can erase rows in that order without
    // shifting the rest. Items 0, 2 and 4 remain: Delete picks old item 4, now 2; Backspace picks
    // old item 2, now 1.
    EXPECT_EQ(s.delete_selected(c.backspace), (std::vector<int>{3, 1}));
    EXPECT_EQ(s.count(), 3);
    EXPECT_EQ(s.selected(), c.selected_after);
    EXPECT_EQ(s.current(), c.current);
  }
  ListSelection last = with(5, {3, 4});  // the index of the last deletion is now past the end
  last.delete_selected(false);
  EXPECT_EQ(last.current(), 2);
  ListSelection all = with(3, {0, 1, 2});
  all.delete_selected(false);
  EXPECT_EQ(all.count(), 0);
  EXPECT_EQ(all.current(), -1);
  ListSelection none = with(3);
  EXPECT_TRUE(none.delete_selected(false).empty());
  EXPECT_EQ(none.count(), 3);
}

TEST(ListSelection, ArrowKeysOverColumns) {
  struct C {
    ListSelection::Key key;
    int from, to;
  };
  using K = ListSelection::Key;
  // With four columns, ten items fill rows 0-3, 4-7 and 8-9. Down from 7 aims at 11 and stops at
  // 9; Up from 2 has no row above and goes to 0.
  const C cases[] = {{K::Up, 5, 1},   {K::Up, 2, 0},   {K::Down, 7, 9},  {K::Down, 1, 5},
                     {K::Left, 0, 0}, {K::Left, 4, 3}, {K::Right, 9, 9}, {K::Right, 3, 4}};
  for (const auto& c : cases) {
    ListSelection s = with(10, {}, c.from);
    s.key(c.key, false, 4);
    EXPECT_EQ(s.current(), c.to) << c.from;
    EXPECT_EQ(s.selected(), std::vector<int>{c.to}) << c.from;
  }
}

TEST(ListSelection, ShiftRangesGrowAndShrinkAtTheAnchor) {
  using K = ListSelection::Key;
  ListSelection s = with(10, {}, 5);
  s.key(K::Left, true, 4);
  s.key(K::Left, true, 4);
  EXPECT_EQ(s.selected(), (std::vector<int>{3, 4, 5}));
  s.key(K::Right, true, 4);
  EXPECT_EQ(s.selected(), (std::vector<int>{4, 5}));
  EXPECT_EQ(s.anchor(), 5);

  ListSelection r = with(12, {}, 6);
  r.key(K::Up, true, 4);  // 2..6
  EXPECT_EQ(r.selected(), (std::vector<int>{2, 3, 4, 5, 6}));
  r.key(K::Down, true, 4);  // back at 6: only the anchor
  EXPECT_EQ(r.selected(), (std::vector<int>{6}));
  r.key(K::Down, true, 4);  // 6..10
  EXPECT_EQ(r.selected(), (std::vector<int>{6, 7, 8, 9, 10}));
  r.key(K::Left, false, 4);  // a plain move ends the range
  EXPECT_EQ(r.selected(), (std::vector<int>{9}));
  EXPECT_EQ(r.anchor(), -1);
}

TEST(ListSelection, ClicksBandsAndMoves) {
  ListSelection s = with(6);
  s.click(1, false, false);
  s.click(4, true, false);
  EXPECT_EQ(s.selected(), (std::vector<int>{1, 2, 3, 4}));
  s.click(2, false, true);
  EXPECT_EQ(s.selected(), (std::vector<int>{1, 3, 4}));
  s.click(5, false, false);
  EXPECT_EQ(s.selected(), std::vector<int>{5});

  s.band({0, 1}, false);
  EXPECT_EQ(s.selected(), (std::vector<int>{0, 1}));
  EXPECT_EQ(s.current(), 1);
  s.band({4}, true);
  EXPECT_EQ(s.selected(), (std::vector<int>{0, 1, 4}));

  // The target is a gap counted before the item is taken out: moving 2 to gap 5 lands at index 4,
  // as the later items slide down by one.
  EXPECT_EQ(s.move(2, 5), 4);
  EXPECT_EQ(s.selected(), std::vector<int>{4});
  EXPECT_EQ(s.move(0, 3), 2);
  EXPECT_EQ(s.current(), 2);

  s.select_all();
  EXPECT_EQ(s.selected().size(), 6u);
  EXPECT_EQ(s.current(), -1);
  s.remove(0);  // removing keeps the others' states
  EXPECT_EQ(s.selected().size(), 5u);
}

}  // namespace
}  // namespace pav::gui
