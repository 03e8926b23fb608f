#pragma once
// The options of the output formats, one row each: where the job settings file stores it (section,
// key, defaults, range), the TMainSettings field, the image hub parameter it sets and the format
// dialog control that edits it. The settings key table, the writer options, the format pages and
// the direct routes all read these rows; a new option is one row plus the code that uses it.
#include <cstdint>
#include <span>
#include <vector>

#include "settings/settings_keys.h"

namespace pav {
class TPxIOParams;
}

namespace pav::options {

// The hub parameter an option sets for one hub format id, from the option's value.
struct HubLink {
  int format;
  void (*set)(TPxIOParams& p, int value);
};

// The dialog control that edits an option, on the format page `page` (its code, "JPG"), after
// the control `after` on the page ("" at the start, nullptr at the end): a spin box, combo box,
// line or password edit, each with its caption label in front (label_name "" for none) and a unit
// label after it; a check box; a radio button bound as a check box, or a group of radio buttons
// standing for one value each; a colour swatch edited by the three rows of its channels; or a
// field the page derives from another control and never shows.
struct Control {
  enum Kind { None, Spin, Check, Combo, Radio, Edit, Password, Swatch, Derived };
  // How the stored value stands for the control's state where it is not the plain one.
  enum Encoding {
    Plain,
    Inverted,      // Check: 0 when checked, 1 when not
    ExactlyOne,    // Check: checked only for 1; written 1 or 0
    PlusOne,       // Combo: index + 1
    Signed,        // with check_name: the value (Spin) or index + 1 (Combo) when checked, its negative when not
    Epsg,          // Edit with check_name: the code when checked, its negative; -3857 for no number
    LanguageCode,  // Combo of "name<blanks>code" items: the 3-letter code
    AlwaysZero,    // Derived
    LosslessAtFullQuality,  // Derived: 1 when the control `source` stands at 100
  };
  struct Button {
    const char* name;
    const char* caption;
    int value;
    bool same_row = false;
  };
  Kind kind = None;
  const char* page = "";
  const char* name = "";
  const char* label_name = "";   // caption label; "" for none
  const char* caption = "";      // of the caption label or the check box
  const char* suffix_name = "";  // unit label to the right; "" for none
  const char* suffix = "";
  int lo = 0, hi = 0;              // Spin
  std::vector<const char*> items;  // Combo
  const char* after = nullptr;
  Encoding encoding = Plain;
  bool same_row = false;          // the first control stands to the right of the one before it
  int group = 0;                  // Radio: the exclusive group within the page
  std::vector<Button> buttons{};  // Radio: one per value; none: `name` is one radio bound as a check
  const char* check_name = "";    // Signed, Epsg: the check box in front that turns the value on
  const char* text = "";          // Edit: the design text
  const char* button_name = "";   // Edit, Swatch: the push button after it
  const char* button_caption = "";
  int channel = 0;          // Swatch: 0 red (the row that places it), 1 green, 2 blue
  const char* source = "";  // Derived: the control it follows
};

struct OptionRow {
  settings_keys::KeyRow key;
  std::vector<HubLink> hub;
  Control control;
};

// Every option row, in the order the settings file writes its keys within a section.
std::span<const OptionRow> option_rows();
// Changes each time a test row comes or goes: tables built from the rows rebuild on a change.
unsigned generation();

// The option's value as the hub and the tools take it (a flag is 0 or 1); 0 for a row with a
// text field.
int value(const TMainSettings& s, const OptionRow& row);

// Items of the paper and compression combo boxes of the PDF and AI pages that the writers and
// routes act on: the picture's own size as the paper, A4, and JPEG compression.
inline constexpr int kOwnSizePaper = 12;
inline constexpr int kA4Paper = 4;
inline constexpr int kJpegCompression = 4;

// The JPEG quality of the job's JPEG output (1..100 as the dialog sets it).
int jpeg_quality(const TMainSettings& s);

// For tests: adds a row after the others for the lifetime of the object.
class ScopedTestRow {
 public:
  explicit ScopedTestRow(OptionRow row);
  ~ScopedTestRow();
  ScopedTestRow(const ScopedTestRow&) = delete;
  ScopedTestRow& operator=(const ScopedTestRow&) = delete;
};

}  // namespace pav::options
