// The format tab strip: rows by flow, every row justified to the strip, a chosen upper row moved
// next to the page, the search by format code and the looks of selected and hovered tabs.
#include "gui/logic/tab_strip.h"

#include <gtest/gtest.h>

#include "gui/logic/format_pages.h"

namespace pav::gui {
namespace {

std::vector<StripTab> tabs_of(std::vector<double> widths) {
  std::vector<StripTab> t;
  for (std::size_t i = 0; i < widths.size(); ++i) t.push_back({std::string(1, char('A' + i)), int(i), widths[i]});
  return t;
}

std::vector<double> widths(const TabStrip& s) {
  std::vector<double> w;
  for (const StripTab& t : s.tabs()) w.push_back(t.width);
  return w;
}

std::string order(const TabStrip& s) {
  std::string o;
  int row = 0;
  for (int i = 0; i < int(s.tabs().size()); ++i) {
    if (s.display_row(i) != row) {
      if (row) o += ")";
      o += "(";
      row = s.display_row(i);
    }
    o += s.tabs()[i].text;
  }
  return o + ")";
}

TEST(TabStrip, RowsAreJustifiedToTheStrip) {
  struct Case {
    std::vector<double> in;
    int rows;
    std::vector<double> out;
  };
  const Case cases[] = {
      {{30, 50, 100}, 1, {42.64, 52.64, 104.72}},
      {{120, 90, 60}, 2, {200, 113.76, 86.24}},
  };
  for (const Case& c : cases) {
    TabStrip s;
    s.layout(tabs_of(c.in), 200, 40);
    EXPECT_EQ(s.rows(), c.rows);
    ASSERT_EQ(widths(s).size(), c.out.size());
    for (std::size_t i = 0; i < c.out.size(); ++i) EXPECT_NEAR(widths(s)[i], c.out[i], 1e-9) << i;
    for (int r = 1; r <= s.rows(); ++r) {
      double sum = 0;
      for (int i = 0; i < int(s.tabs().size()); ++i)
        if (s.display_row(i) == r) sum += s.tabs()[i].width;
      EXPECT_NEAR(sum, 200, 1e-9) << "row " << r;
    }
  }
}

// A click on a tab of a back row selects it where it is: the rows never swap under the pointer,
// and only a tab of the row next to the page opens into it.
TEST(TabStrip, ChoosingATabKeepsTheRows) {
  TabStrip s;
  s.layout(tabs_of({90, 90, 90, 90, 90}), 200, 40);  // (A B)(C D)(E)
  ASSERT_EQ(s.rows(), 3);
  EXPECT_EQ(order(s), "(AB)(CD)(E)");
  for (int page : {1, 4, 2}) {
    ASSERT_TRUE(s.select_page(page));
    EXPECT_EQ(order(s), "(AB)(CD)(E)");
    EXPECT_EQ(s.selected_page(), page);
    EXPECT_EQ(s.looks()[s.selected()].open_bottom, page == 4) << page;
  }
  EXPECT_EQ(s.tabs()[s.selected()].text, "C");
}

TEST(TabStrip, RowsAreNotCappedAtFour) {
  TabStrip s;
  s.layout(tabs_of({150, 150, 150, 150, 150}), 200, 40);
  EXPECT_EQ(s.rows(), 5);
  EXPECT_EQ(s.display_row(4), 5);
}

TEST(TabStrip, SetPageFindsTheFirstCaptionContainingTheCode) {
  std::vector<StripTab> tabs;
  for (const auto& t : format_pages::strip_tabs()) tabs.push_back({t.caption, t.page, 40});
  TabStrip s;
  s.layout(tabs, 540, 40);
  struct Case {
    const char* ext;
    int page;  // -1: nothing changes
  };
  const Case cases[] = {{"ps", 6}, {"eps", 6}, {"JPG", 18}, {"jpg", 18}, {"apng", -1}, {"swf", -1}, {"hpgl", -1},
                        {"gif", 19}, {"webp", 15}};
  for (const Case& c : cases) {
    const int before = s.selected_page();
    EXPECT_EQ(s.set_page(c.ext), c.page) << c.ext;
    EXPECT_EQ(s.selected_page(), c.page < 0 ? before : c.page) << c.ext;
  }
  TabStrip fresh;
  fresh.layout(tabs, 540, 40);
  EXPECT_EQ(fresh.set_page("swf"), -1);
  EXPECT_EQ(fresh.selected(), -1);  // no tab drawn selected
}

TEST(TabStrip, LooksOfSelectedAndHoveredTabs) {
  TabStrip s;
  s.layout(tabs_of({50, 50, 50, 50}), 200, 40);  // one row A B C D
  auto l = s.looks();
  EXPECT_FALSE(l[0].separator);  // row start
  EXPECT_TRUE(l[1].separator);
  s.select_page(1);
  l = s.looks();
  EXPECT_EQ(l[1].fill, kTabSelectedFill);
  EXPECT_TRUE(l[1].open_bottom);
  EXPECT_FALSE(l[1].separator);
  EXPECT_FALSE(l[2].separator);
  EXPECT_TRUE(l[3].separator);
  EXPECT_TRUE(l[0].right_corner);
  EXPECT_TRUE(l[2].left_corner);
  EXPECT_EQ(l[0].fill, kTabFill);
  s.set_hover(3);
  l = s.looks();
  EXPECT_EQ(l[3].fill, kTabHoverFill);
  EXPECT_FALSE(l[3].separator);
  EXPECT_TRUE(l[2].right_corner);
  EXPECT_EQ(l[2].right_corner_fill, kTabHoverFill);
  EXPECT_EQ(l[2].left_corner_fill, kTabSelectedFill);

  TabStrip one;
  one.layout(tabs_of({50}), 200, 40);
  one.select_page(0);
  EXPECT_EQ(one.looks()[0].fill, kTabFill);  // a single tab keeps the plain look
}

}  // namespace
}  // namespace pav::gui
