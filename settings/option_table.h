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

// The dialog control that edits an option: a spin box or a combo box with its caption label in
// front, or a check box, on the format page `page` (its code, "JPG"). It follows the control
// `after` on the page ("" at the start, nullptr at the end).
struct Control {
  enum Kind { None, Spin, Check, Combo };
  Kind kind = None;
  const char* page = "";
  const char* name = "";
  const char* label_name = "";  // caption label (Spin, Combo); "" for none
  const char* caption = "";
  const char* suffix_name = "";  // unit label to the right of a spin box; "" for none
  const char* suffix = "";
  int lo = 0, hi = 0;              // Spin
  std::vector<const char*> items;  // Combo
  const char* after = nullptr;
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
