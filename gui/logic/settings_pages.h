#pragma once
// Settings dialogs as data: each page lists its controls (object name, kind, caption, items,
// limits, place) and its bindings that tie them to TMainSettings fields through one closed set of
// encodings. Filling the controls from the settings and writing them back run over these tables;
// the change rules that enable and disable dependent controls work on the same control states.
// The format, loading and saving dialogs are each one PageSet. Nothing here knows Qt: the widget
// layer copies ControlState to and from its widgets by object name.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/main_settings.h"

namespace pav::gui::settings_pages {

// A settings field, the same type as the settings key table's (that header is not Qt-safe).
using Field = std::variant<std::monostate, std::string TMainSettings::*, int TMainSettings::*, bool TMainSettings::*,
                           std::uint8_t TMainSettings::*, std::uint32_t TMainSettings::*, float TMainSettings::*>;

enum class Kind {
  Check,     // check box: `checked`
  Radio,     // radio button: `checked`; radios of one `group` exclude each other
  Combo,     // `index`
  Spin,      // `value`, limits lo..hi
  Slider,    // `value`, limits lo..hi, with a value label beside it
  Edit,      // `text`
  Password,  // masked edit: `text`
  Swatch,    // colour swatch: `color` (0xAARRGGBB)
  Button,    // push button, no state
  Label,     // caption only
  List,      // a list of rows with its own editors; `items` are the column captions
  Group,     // titled frame: the controls after it up to the next EndGroup sit inside
  EndGroup,
};

struct Control {
  Kind kind;
  const char* name;
  const char* caption = "";
  std::vector<const char*> items;  // Combo
  int lo = 0, hi = 0;              // Spin, Slider
  bool same_row = false;           // placed to the right of the control before it
  int group = 0;                   // Radio: exclusive group within the page (0: the page's first)
};

enum class Encoding {
  Check,               // bool field ⇄ checked
  InvertedCheck,       // int field: 0 when checked, 1 when not
  ExactlyOne,          // int field: checked shown only for exactly 1; written 1 / 0
  RadioValue,          // int or bool field: one value per radio button
  Index,               // combo index, 0-based; written into every field, read from the first
  IndexPlusOne,        // combo: 1 for the first item, else the second; written index + 1
  Spin,                // integer field, limits of the control, rounded to nearest on writing
  Text,                // text field ⇄ edit
  Swatch,              // three byte fields red, green, blue ⇄ opaque colour
  SignedIndexPlusOne,  // check + combo: (index + 1) when checked, its negative when not
  SignedSpin,          // check + spin: the value when checked, its negative when not
  ZeroOrIndexPlusOne,  // check + combo: 0 when unchecked, else index + 1
  ValueMap,            // combo: item i stands for values[i]
  ExtensionList,       // check boxes: ";" + the texts of the ticked ones; a box is ticked when the
                       // list holds ";" + the first extension of its text + ";"
  Epsg,                // check + edit: the code when checked, its negative when not; -3857 for no number
  LanguageCode,        // combo of "name<blanks>code" items: the 3-letter code
  Derived,             // written from other fields after the page, never shown
};

// What reading shows for a stored value that no item or button stands for.
enum class Missing {
  Default,  // radio groups and value maps keep their state; combos show no item
  Blank,  // no item (combo index -1)
  Keep,   // the control stays as it was
  First,  // the first item or button
  Last,   // the last button
};

// How a derived field is computed when a page is written.
enum class Derivation { None, LosslessAtFullQuality, AlwaysZero };

struct Binding {
  Encoding encoding;
  std::vector<const char*> controls;  // in the encoding's order (check first; radios in value order)
  std::vector<Field> fields;          // Swatch: red, green, blue; Index: every field it writes
  std::vector<int> values;            // RadioValue: one per control; ValueMap: one per item
  Derivation derivation = Derivation::None;
  const char* source = "";            // Derived: control whose value it follows
  std::vector<const char*> texts;     // ExtensionList: one per control
  Missing missing = Missing::Default;  // RadioValue, Index, SignedIndexPlusOne, ValueMap
};

struct Page {
  Page(int index_, const char* code_, const char* tab_label_, const char* name_, std::vector<Control> controls_,
       std::vector<Binding> bindings_, const char* title_ = "", const char* subtitle_ = "")
      : index(index_),
        code(code_),
        tab_label(tab_label_),
        name(name_),
        controls(std::move(controls_)),
        bindings(std::move(bindings_)),
        title(title_),
        subtitle(subtitle_) {}
  int index;
  const char* code;        // "GIF"; the tab's caption
  const char* tab_label;   // "Label_009"; empty for a page without a tab
  const char* name;        // object name of the page widget
  std::vector<Control> controls;
  std::vector<Binding> bindings;
  const char* title;       // shown above the page
  const char* subtitle;
};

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

// A change rule: when one of `controllers` changes, `apply` sets the controls it governs from
// every control they depend on, so the result does not depend on which control changed last.
struct Rule {
  std::vector<const char*> controllers;
  std::function<void(FormState&)> apply;
  bool on_fill = true;  // false: only a change by the user runs it (it sets values, not states)
};

// Page-level corrections around the bindings (clamps of stored values, fields that follow
// others).
using BeforeRead = std::function<void(const class PageSet&, int page, TMainSettings&)>;
using AfterWrite = std::function<void(const class PageSet&, int page, const FormState&, TMainSettings&)>;

class PageSet {
 public:
  PageSet(std::vector<Page> pages, std::vector<Rule> rules, BeforeRead before_read = {}, AfterWrite after_write = {});

  const std::vector<Page>& pages() const { return pages_; }
  const Page* page(int index) const;
  const Control* find_control(std::string_view name) const;

  // A state for every control of every page: the controls as built (first radio of a group
  // checked, combos on item 0, spins at their lower limit, edits with their design text).
  FormState initial_state() const;

  // Fills the controls of every page from the settings, then runs the change rules.
  void read_settings(TMainSettings& settings, FormState& state) const;
  // Writes the controls of every page into the settings.
  void write_settings(const FormState& state, TMainSettings& settings) const;
  // One page only (the same operations as above, without the rules).
  void read_page(const Page& p, TMainSettings& settings, FormState& state) const;
  void write_page(const Page& p, const FormState& state, TMainSettings& settings) const;

  // `control_changed` runs every rule the control controls; `run_all_rules` brings every
  // dependent control in line with the current state.
  void control_changed(FormState& state, std::string_view control) const;
  void run_all_rules(FormState& state) const;
  bool has_rule(std::string_view control) const;

 private:
  void read_binding(const Binding& bd, const TMainSettings& s, FormState& st) const;
  void write_binding(const Binding& bd, const FormState& st, TMainSettings& s) const;
  int combo_count(const char* name) const;

  std::vector<Page> pages_;
  std::vector<Rule> rules_;
  BeforeRead before_read_;
  AfterWrite after_write_;
  std::map<std::string, const Control*, std::less<>> index_;
};

// Enables or disables the named controls.
void enable(FormState& s, std::initializer_list<const char*> names, bool on);
bool is_checked(const FormState& s, std::string_view name);
int index_of(const FormState& s, std::string_view name);
double value_of(const FormState& s, std::string_view name);

// The 3-letter code of a language item: the text from its 20th character on, without blanks.
std::string language_code(std::string_view item);

// Control and binding builders for the page tables.
namespace build {
Control check(const char* name, const char* caption, bool same_row = false);
Control radio(const char* name, const char* caption, int group = 0, bool same_row = false);
Control combo(const char* name, std::vector<const char*> items, bool same_row = false);
Control spin(const char* name, int lo, int hi, bool same_row = true);
Control slider(const char* name, int lo, int hi, bool same_row = true);
Control edit(const char* name, const char* text = "", bool same_row = true);
Control password(const char* name);
Control swatch(const char* name);
Control button(const char* name, const char* caption, bool same_row = true);
Control label(const char* name, const char* caption, bool same_row = false);
Control group(const char* name, const char* caption);
Control end_group();
Control list(const char* name, std::vector<const char*> columns);

Binding b(Encoding e, std::vector<const char*> controls, Field f);
Binding b_check(const char* c, Field f);
Binding b_spin(const char* c, Field f);
Binding b_index(const char* c, Field f);
Binding b_text(const char* c, Field f);
Binding b_radio(std::vector<const char*> controls, std::vector<int> values, Field f, Missing missing = Missing::Default);
Binding b_swatch(const char* c, Field r, Field g, Field bl);
Binding derived(Field f, Derivation how, const char* source = "");
}  // namespace build

}  // namespace pav::gui::settings_pages
