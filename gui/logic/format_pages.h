#pragma once
// The pages of the format settings dialog as data: the controls of each page (object name, kind,
// caption, items, limits, place) and the bindings that tie them to TMainSettings fields through
// one closed set of encodings. Filling the controls from the settings and writing them back run
// over these tables; the change rules that enable and disable dependent controls work on the
// same control states. Nothing here knows Qt: the widget layer copies ControlState to and from
// its widgets by object name.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <variant>

#include "settings/main_settings.h"

namespace pav::gui::format_pages {

// A settings field, the same type as the settings key table's (that header is not Qt-safe).
using Field = std::variant<std::monostate, std::string TMainSettings::*, int TMainSettings::*, bool TMainSettings::*,
                           std::uint8_t TMainSettings::*, std::uint32_t TMainSettings::*, float TMainSettings::*>;

enum class Kind {
  Check,     // check box: `checked`
  Radio,     // radio button: `checked`; radios of one `group` exclude each other
  Combo,     // `index`
  Spin,      // `value`, limits lo..hi
  Edit,      // `text`
  Password,  // masked edit: `text`
  Swatch,    // colour swatch: `color` (0xAARRGGBB)
  Button,    // push button, no state
  Label,     // caption only
  Group,     // titled frame: the controls after it up to the next EndGroup sit inside
  EndGroup,
};

struct Control {
  Kind kind;
  const char* name;
  const char* caption = "";
  std::vector<const char*> items;  // Combo
  int lo = 0, hi = 0;              // Spin
  bool same_row = false;           // placed to the right of the control before it
  int group = 0;                   // Radio: exclusive group within the page (0: the page's first)
};

enum class Encoding {
  Check,               // bool field ⇄ checked
  InvertedCheck,       // int field: 0 when checked, 1 when not
  ExactlyOne,          // int field: checked shown only for exactly 1; written 1 / 0
  RadioValue,          // int or bool field: one value per radio button
  Index,               // combo index, 0-based
  IndexPlusOne,        // combo: 1 for the first item, else the second; written index + 1
  Spin,                // integer field, limits of the control, rounded to nearest on writing
  Text,                // text field ⇄ edit
  Swatch,              // three byte fields red, green, blue ⇄ opaque colour
  SignedIndexPlusOne,  // check + combo: (index + 1) when checked, its negative when not
  SignedSpin,          // check + spin: the value when checked, its negative when not
  Epsg,                // check + edit: the code when checked, its negative when not; -3857 for no number
  LanguageCode,        // combo of "name<blanks>code" items: the 3-letter code
  Derived,             // written from other fields after the page, never shown
};

// How a derived field is computed when a page is written.
enum class Derivation { None, LosslessAtFullQuality, AlwaysZero };

struct Binding {
  Encoding encoding;
  std::vector<const char*> controls;  // in the encoding's order (check first; radios in value order)
  std::vector<Field> fields;          // Swatch: red, green, blue; others one
  std::vector<int> values;            // RadioValue: one per control
  Derivation derivation = Derivation::None;
  const char* source = "";            // Derived: control whose value it follows
};

struct Page {
  int index;
  const char* code;        // "GIF"; the tab's caption
  const char* tab_label;   // "Label_009"; empty for a page without a tab
  const char* name;        // object name of the page widget
  std::vector<Control> controls;
  std::vector<Binding> bindings;
};

inline constexpr int kPageCount = 27;

// Every page in page order (index i at position i).
const std::vector<Page>& pages();
const Page* page(int index);
// The tab labels in strip order (Label_001 .. Label_026) with their page indexes.
struct TabEntry {
  const char* label;
  const char* caption;
  int page;
};
const std::vector<TabEntry>& strip_tabs();

// State of one control as the widgets hold it.
struct ControlState {
  bool checked = false;
  int index = -1;
  double value = 0;
  std::string text;
  std::uint32_t color = 0xFFFFFFFF;
  bool enabled = true;
};
using FormState = std::map<std::string, ControlState, std::less<>>;

// A state for every control of every page: the controls as built (first radio of a group
// checked, combos on item 0, spins at their lower limit).
FormState initial_state();
const Control* find_control(std::string_view name);

// Fills the controls of every page from the settings (`read_settings`). Corrects plt_rotate above
// 2 to 2 and plt_pw 0 to -1 in the settings first. A radio group whose value matches no button
// keeps its state. Then runs the change rules.
void read_settings(TMainSettings& settings, FormState& state);
// Writes the controls of every page into the settings (OK / Apply).
void write_settings(const FormState& state, TMainSettings& settings);
// One page only (tests; the same operations as above).
void read_page(const Page& p, TMainSettings& settings, FormState& state);
void write_page(const Page& p, const FormState& state, TMainSettings& settings);

// Change rules. `control_changed` runs every rule the control controls; `run_all_rules` brings
// every dependent control in line with the current state.
void control_changed(FormState& state, std::string_view control);
void run_all_rules(FormState& state);
// The controls a change of `control` may re-enable or disable (for the widget layer).
bool has_rule(std::string_view control);

// The 3-letter code of a language item: the text from its 20th character on, without blanks.
std::string language_code(std::string_view item);

}  // namespace pav::gui::format_pages
