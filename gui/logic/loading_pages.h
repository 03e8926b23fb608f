#pragma once
// The pages of the loading settings dialog as data (see settings_pages.h for the shape of a
// page), the two item lists of its SVG font and PLT pen pages, the frame-rate box and the
// coupling of the 3D view with its three angles. The dialog and the loading category panel both
// read and write through read_all / write_all.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gui/logic/settings_pages.h"

namespace pav::gui::loading_pages {

using settings_pages::ControlState;
using settings_pages::FormState;
using settings_pages::Page;
using settings_pages::PageSet;

inline constexpr int kPageCount = 20;

const PageSet& page_set();

// The category list of the dialog, top to bottom (page 11 is never listed).
struct Category {
  int page;
  const char* caption;
};
const std::vector<Category>& categories();

// Rows of a list page with one highlighted row (-1 for none).
template <class Row>
struct RowList {
  std::vector<Row> rows;
  int sel = -1;

  // Emptied and refilled; the first row is highlighted when there is one.
  void fill(std::vector<Row> r) {
    rows = std::move(r);
    sel = rows.empty() ? -1 : 0;
  }
  void add(Row r) {
    rows.push_back(std::move(r));
    sel = int(rows.size()) - 1;
  }
  // Removes the highlighted row (row 0 when none is); the row that moves into its place, or the
  // last one, is highlighted next.
  void remove() {
    const int i = sel < 0 ? 0 : sel;
    if (i >= int(rows.size())) return;
    rows.erase(rows.begin() + i);
    sel = rows.empty() ? -1 : std::min(i, int(rows.size()) - 1);
  }
  void select(int i) {
    if (i >= 0 && i < int(rows.size())) sel = i;
  }
  Row* selected() { return sel >= 0 && sel < int(rows.size()) ? &rows[sel] : nullptr; }
};

struct PenRow {
  std::string num;      // as typed; stored through str_to_int_or_zero
  std::string width;    // as typed
  std::uint32_t color;  // 0xAARRGGBB
};

struct Lists {
  RowList<TSVGReplaceFonts> fonts;
  RowList<PenRow> pens;
  void read(const TMainSettings& s);
  void write(TMainSettings& s) const;
};

// "rgb(r, g, b)" of a colour's three components.
std::string rgb_text(std::uint32_t color);

// Fills every control and both lists from the settings (the dialog's show and the panel's).
void read_all(TMainSettings& settings, FormState& state, Lists& lists);
// Stores both lists and every control into the settings (OK and Apply).
void write_all(const FormState& state, const Lists& lists, TMainSettings& settings);

// The value label beside a slider: "80%" for the blank-page accuracy, "1.25" for the RAW
// brightness (value / 100); empty for another control.
std::string slider_text(std::string_view slider, int value);

// The frame-rate box: only decimal digits and the first "." or "," stay; the caret (in
// characters) moves one place back for each character removed before it.
struct Filtered {
  std::string text;
  int caret = 0;
};
Filtered filter_rate(std::string_view text, int caret);
// The label beside the box from its template ("Hz (1 frame every XX seconds)"): XX becomes the
// period 1 / rate; "Hz" and a period of 0 when the text is not a positive number.
std::string rate_label(std::string_view text, std::string_view label_template, double& period);
inline constexpr const char* kDefaultRate = "2.0";

// 3D view box index (0 isometric, 1 top, 2 front, 3 side, 4 custom) from the three angles, and
// the angles of a view (false for the custom view, which leaves them).
int view_for_angles(int x, int y, int z);
bool angles_for_view(int view, int& x, int& y, int& z);

}  // namespace pav::gui::loading_pages
