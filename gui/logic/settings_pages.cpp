/*
 * Moves values between TMainSettings and a map of control states by interpreting tables of pages,
 * controls, bindings and rules. Reading a page runs the optional correction hook and then each
 * binding; writing runs the bindings, then the derived fields, then the other hook. Every encoding
 * has one branch in read_binding and a matching one in write_binding, and the two must be changed
 * together. Rules work on the control states alone, after a full read or when a control changes.
 * The builders at the end produce the table entries.
 */
#include "gui/logic/settings_pages.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "platform/text.h"
#include "settings/settings_keys.h"

namespace pav::gui::settings_pages {

// Field is declared in two headers that must agree; this stops the build if one variant gains or
// reorders an alternative without the other.
static_assert(std::is_same_v<Field, settings_keys::Field>);

namespace {

using E = Encoding;
using K = Kind;

// ---- Field access over the variant ----
long long get_number(const TMainSettings& s, const Field& f) {
  // Every numeric field type is widened to long long, so the encodings need no case per type. An
  // empty Field or a text field reads as 0, and a float loses its fraction: 2.7 gives 2.
  return std::visit(
      [&](auto m) -> long long {
        using M = decltype(m);
        if constexpr (std::is_same_v<M, std::monostate> || std::is_same_v<M, std::string TMainSettings::*>) {
          return 0;
        } else {
          return static_cast<long long>(s.*m);
        }
      },
      f);
}
// Byte and int fields are clamped to their range, so 300 goes into a byte field as 255 and -5 as
// 0. A 32-bit unsigned field takes the low 32 bits instead. Empty and text fields match no branch
// and stay unchanged.
void set_number(TMainSettings& s, const Field& f, long long v) {
  std::visit(
      [&](auto m) {
        using M = decltype(m);
        if constexpr (std::is_same_v<M, bool TMainSettings::*>) {
          s.*m = v != 0;
        } else if constexpr (std::is_same_v<M, std::uint8_t TMainSettings::*>) {
          s.*m = static_cast<std::uint8_t>(std::clamp<long long>(v, 0, 255));
        } else if constexpr (std::is_same_v<M, int TMainSettings::*>) {
          s.*m = static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
        } else if constexpr (std::is_same_v<M, std::uint32_t TMainSettings::*>) {
          s.*m = static_cast<std::uint32_t>(v);
        } else if constexpr (std::is_same_v<M, float TMainSettings::*>) {
          s.*m = static_cast<float>(v);
        }
      },
      f);
}
std::string get_text(const TMainSettings& s, const Field& f) {
  // get_if returns a pointer to the stored member pointer, hence the two stars. It is null for the
  // other alternatives, which then read as empty text.
  if (auto* m = std::get_if<std::string TMainSettings::*>(&f)) return s.**m;
  return {};
}
void set_text(TMainSettings& s, const Field& f, std::string v) {
  if (auto* m = std::get_if<std::string TMainSettings::*>(&f)) s.**m = std::move(v);
}

std::string trimmed(std::string_view t) { return std::string(platform::trim_blanks(t)); }

// Accepts surrounding blanks and a leading plus, but no trailing characters: " +4326 " gives 4326
// and "12a" fails. The result must fit in 32 signed bits. Use out only when this returns true.
bool whole_number(std::string_view text, long long& out) {
  const std::string t = trimmed(text);
  if (t.empty()) return false;
  const char* first = t.data();
  const char* last = t.data() + t.size();
  // std::from_chars does not accept a plus sign, so it is stepped over here.
  if (*first == '+') ++first;
  const auto r = std::from_chars(first, last, out);
  return r.ec == std::errc() && r.ptr == last && out >= INT32_MIN && out <= INT32_MAX;
}

// Creates a default state when the name is not in the map yet; get below returns null instead and
// leaves the map alone.
ControlState& at(FormState& s, const char* name) { return s[name]; }
const ControlState* get(const FormState& s, std::string_view name) {
  const auto it = s.find(name);
  return it == s.end() ? nullptr : &it->second;
}

double spin_limited(const Control* c, double v) {
  // std::clamp is undefined when the lower limit exceeds the upper one, so such a control, like an
  // unknown one, leaves the value unlimited.
  if (!c || c->lo > c->hi) return v;
  return std::clamp(v, double(c->lo), double(c->hi));
}

// The first extension of an extension-list part: "dxf;dwg;" -> ";dxf;".
std::string probe_of(std::string_view part) {
  // Without a semicolon, find returns npos and substr takes the whole part.
  const auto semi = part.find(';');
  return ";" + std::string(part.substr(0, semi)) + ";";
}

// Selects item `item` of a combo, or applies the binding's rule for a value without an item.
void show_item(ControlState& c, long long item, int count, Missing missing) {
  // The item is compared as long long before it is narrowed to int, so a large stored number
  // cannot wrap into a valid index.
  if (item >= 0 && item < count) {
    c.index = int(item);
    return;
  }
  switch (missing) {
    case Missing::Keep:
      break;
    case Missing::First:
      c.index = count > 0 ? 0 : -1;
      break;
    case Missing::Last:
      // For an empty combo this gives -1, which means no item.
      c.index = count - 1;
      break;
    case Missing::Default:
    case Missing::Blank:
      c.index = -1;
      break;
  }
}

// Kept apart from write_binding because it has to run after all ordinary bindings of the page.
void write_derived(const Binding& bd, const FormState& st, TMainSettings& s) {
  if (bd.encoding != E::Derived) return;
  switch (bd.derivation) {
    case Derivation::LosslessAtFullQuality: {
      const ControlState* q = get(st, bd.source);
      // The slider or spin value is rounded first, so 99.6 counts as 100 and writes 1, while 99.4
      // writes 0. A source control without a state also writes 0.
      set_number(s, bd.fields[0], q && std::nearbyint(q->value) == 100 ? 1 : 0);
      break;
    }
    case Derivation::AlwaysZero:
      set_number(s, bd.fields[0], 0);
      break;
    case Derivation::None:
      break;
  }
}

}  // namespace

std::string language_code(std::string_view item) {
  // The length test keeps substr from throwing on a short item. "English" followed by 12 blanks
  // and "eng" is 22 characters long and gives "eng"; an item of 19 characters or fewer gives empty
  // text.
  return item.size() > 19 ? trimmed(item.substr(19)) : std::string();
}

void enable(FormState& s, std::initializer_list<const char*> names, bool on) {
  for (const char* n : names) at(s, n).enabled = on;
}
// This and the two getters below never add to the state: an unknown name reads as unchecked, index
// -1 or value 0.
bool is_checked(const FormState& s, std::string_view name) {
  const ControlState* c = get(s, name);
  return c && c->checked;
}
int index_of(const FormState& s, std::string_view name) {
  const ControlState* c = get(s, name);
  return c ? c->index : -1;
}
double value_of(const FormState& s, std::string_view name) {
  const ControlState* c = get(s, name);
  return c ? c->value : 0;
}

PageSet::PageSet(std::vector<Page> pages, std::vector<Rule> rules, BeforeRead before_read, AfterWrite after_write)
    : pages_(std::move(pages)),
      rules_(std::move(rules)),
      before_read_(std::move(before_read)),
      after_write_(std::move(after_write)) {
  // index_ points into the controls held by pages_, so pages_ must not change after construction.
  // Controls without a name, such as group ends, are left out, and the first of two equal names is
  // kept.
  for (const Page& p : pages_)
    for (const Control& c : p.controls)
      if (*c.name) index_.emplace(c.name, &c);
}

// Matches the page's own index number, not its position in the vector.
const Page* PageSet::page(int index) const {
  for (const Page& p : pages_)
    if (p.index == index) return &p;
  return nullptr;
}

const Control* PageSet::find_control(std::string_view name) const {
  const auto it = index_.find(name);
  return it == index_.end() ? nullptr : it->second;
}

// An unknown control counts as having no items, so show_item then treats every number as missing.
int PageSet::combo_count(const char* name) const {
  const Control* c = find_control(name);
  return c ? int(c->items.size()) : 0;
}

FormState PageSet::initial_state() const {
  FormState s;
  for (const Page& p : pages_) {
    // Declared per page, so group 0 on one page and group 0 on the next each get their own checked
    // button.
    std::map<int, bool> group_started;
    for (const Control& c : p.controls) {
      if (!*c.name) continue;
      ControlState cs;
      switch (c.kind) {
        case K::Radio:
          // The map yields false the first time a group is seen, which checks that radio and
          // leaves later ones of the group unchecked.
          cs.checked = !group_started[c.group];
          group_started[c.group] = true;
          break;
        case K::Combo:
          cs.index = c.items.empty() ? -1 : 0;
          break;
        case K::Spin:
        case K::Slider:
          cs.value = c.lo;
          break;
        case K::Edit:
          // An edit has no caption of its own; the builder stores its design text in that member.
          cs.text = c.caption;
          break;
        default:
          break;
      }
      s.emplace(c.name, cs);
    }
  }
  // Brings the enabled flags and other dependent states in line with the starting values just set.
  run_all_rules(s);
  return s;
}

void PageSet::read_binding(const Binding& bd, const TMainSettings& s, FormState& st) const {
  // A binding without fields gets an empty Field, which reads as 0 or empty text. The conditional
  // makes a copy, and the reference keeps it alive to the end of the function.
  const Field& f = bd.fields.empty() ? Field{} : bd.fields[0];
  const long long n = get_number(s, f);
  switch (bd.encoding) {
    case E::Check:
      at(st, bd.controls[0]).checked = n != 0;
      break;
    case E::InvertedCheck:
      at(st, bd.controls[0]).checked = n == 0;
      break;
    case E::ExactlyOne:
      at(st, bd.controls[0]).checked = n == 1;
      break;
    case E::RadioValue: {
      // With values {1, 2, 4}, a stored 4 picks button 2. A stored 3 matches nothing: First picks
      // button 0, Last picks button 2, and the other rules leave the loop below unrun.
      const auto it = std::find(bd.values.begin(), bd.values.end(), n);
      long long pick = it - bd.values.begin();
      if (it == bd.values.end()) {
        if (bd.missing == Missing::First) pick = 0;
        else if (bd.missing == Missing::Last) pick = long(bd.values.size()) - 1;
        else break;  // no button means it: the group stays as it was
      }
      for (std::size_t i = 0; i < bd.controls.size(); ++i) at(st, bd.controls[i]).checked = long(i) == pick;
      break;
    }
    case E::Index:
      show_item(at(st, bd.controls[0]), n, combo_count(bd.controls[0]), bd.missing);
      break;
    case E::IndexPlusOne:
      // Any stored number other than 1 shows the second item.
      at(st, bd.controls[0]).index = n == 1 ? 0 : 1;
      break;
    case E::Spin:
      at(st, bd.controls[0]).value = spin_limited(find_control(bd.controls[0]), double(n));
      break;
    case E::Text:
      at(st, bd.controls[0]).text = get_text(s, f);
      break;
    case E::Swatch:
      // The alpha byte is forced to FF and each component is cut to 8 bits: red 255, green 128,
      // blue 0 gives 0xFFFF8000.
      at(st, bd.controls[0]).color = 0xFF000000u | std::uint32_t(get_number(s, bd.fields[0]) & 0xFF) << 16 |
                                     std::uint32_t(get_number(s, bd.fields[1]) & 0xFF) << 8 |
                                     std::uint32_t(get_number(s, bd.fields[2]) & 0xFF);
      break;
    case E::SignedIndexPlusOne: {
      const int count = combo_count(bd.controls[1]);
      // A stored -3 shows item 2 with the box unchecked. A stored 0 becomes item -1, which goes to
      // the missing rule.
      const long long item = std::llabs(n) - 1;
      at(st, bd.controls[0]).checked = n > 0;
      show_item(at(st, bd.controls[1]), item, count, bd.missing);
      break;
    }
    case E::SignedSpin:
      at(st, bd.controls[0]).checked = n > 0;
      at(st, bd.controls[1]).value = spin_limited(find_control(bd.controls[1]), double(std::llabs(n)));
      break;
    case E::ZeroOrIndexPlusOne:
      // Zero clears the box but leaves the combo's item alone. A number that is negative or beyond
      // the item count changes neither control.
      if (n == 0) {
        at(st, bd.controls[0]).checked = false;
      } else if (n >= 1 && n <= combo_count(bd.controls[1])) {
        at(st, bd.controls[0]).checked = true;
        at(st, bd.controls[1]).index = int(n - 1);
      }
      break;
    case E::ValueMap: {
      const auto it = std::find(bd.values.begin(), bd.values.end(), n);
      // The missing rule is not consulted here; an unknown value leaves the combo as it was.
      if (it != bd.values.end()) at(st, bd.controls[0]).index = int(it - bd.values.begin());
      break;
    }
    case E::ExtensionList: {
      const std::string list = get_text(s, f);
      for (std::size_t i = 0; i < bd.controls.size() && i < bd.texts.size(); ++i)
        at(st, bd.controls[i]).checked = list.find(probe_of(bd.texts[i])) != std::string::npos;
      break;
    }
    case E::Epsg:
      // The sign is carried by the box and the edit shows the magnitude, so -3857 appears as an
      // unchecked box with "3857".
      at(st, bd.controls[0]).checked = n > 0;
      at(st, bd.controls[1]).text = std::to_string(std::llabs(n));
      break;
    case E::LanguageCode: {
      const std::string code = get_text(s, f);
      const Control* c = find_control(bd.controls[0]);
      // A code that no item carries selects the first item; with equal codes the earlier item
      // wins.
      int found = 0;
      for (std::size_t i = 0; c && i < c->items.size(); ++i) {
        if (language_code(c->items[i]) == code) {
          found = int(i);
          break;
        }
      }
      at(st, bd.controls[0]).index = found;
      break;
    }
    case E::Derived:
      break;
  }
}

void PageSet::write_binding(const Binding& bd, const FormState& st, TMainSettings& s) const {
  const Field& f = bd.fields.empty() ? Field{} : bd.fields[0];
  // Yields a copy, or a default state when the control has no entry. Such a control therefore
  // writes as unchecked, index -1, value 0 or empty text.
  auto state = [&](std::size_t i) -> ControlState {
    const ControlState* c = get(st, bd.controls[i]);
    return c ? *c : ControlState{};
  };
  switch (bd.encoding) {
    case E::Check:
    // ExactlyOne shows a stored 2 as unchecked, so writing the page back turns that 2 into 0.
    case E::ExactlyOne:
      set_number(s, f, state(0).checked ? 1 : 0);
      break;
    case E::InvertedCheck:
      set_number(s, f, state(0).checked ? 0 : 1);
      break;
    case E::RadioValue:
      // The first checked button wins, and with none checked the field keeps its value. The values
      // must be at least as many as the controls, since they are indexed together.
      for (std::size_t i = 0; i < bd.controls.size(); ++i)
        if (state(i).checked) {
          set_number(s, f, bd.values[i]);
          break;
        }
      break;
    case E::Index:
      // A combo without a selected item leaves the fields untouched, so a stored value shown as
      // blank survives a write.
      if (state(0).index >= 0)
        for (const Field& each : bd.fields) set_number(s, each, state(0).index);
      break;
    case E::IndexPlusOne:
      if (state(0).index >= 0) set_number(s, f, state(0).index + 1);
      break;
    case E::Spin:
      set_number(s, f, static_cast<long long>(std::nearbyint(state(0).value)));
      break;
    case E::Text:
      set_text(s, f, state(0).text);
      break;
    case E::Swatch: {
      const std::uint32_t c = state(0).color;
      set_number(s, bd.fields[0], (c >> 16) & 0xFF);
      set_number(s, bd.fields[1], (c >> 8) & 0xFF);
      set_number(s, bd.fields[2], c & 0xFF);
      break;
    }
    case E::SignedIndexPlusOne: {
      // Item 2 with the box unchecked gives -3. No item gives 0 either way, which reads back as a
      // missing item.
      const long long v = state(1).index + 1;
      set_number(s, f, state(0).checked ? v : -v);
      break;
    }
    case E::SignedSpin: {
      const long long v = static_cast<long long>(std::nearbyint(state(1).value));
      set_number(s, f, state(0).checked ? v : -v);
      break;
    }
    case E::ZeroOrIndexPlusOne:
      // A checked box with no item is written as 1, the first item; without the max it would give
      // 0, which means unchecked.
      set_number(s, f, state(0).checked ? std::max(state(1).index, 0) + 1 : 0);
      break;
    case E::ValueMap: {
      const int i = state(0).index;
      if (i >= 0 && i < int(bd.values.size())) set_number(s, f, bd.values[i]);
      break;
    }
    case E::ExtensionList: {
      // Each text must end in a semicolon for the list to stay well formed: "dxf;dwg;" and "pdf;"
      // give ";dxf;dwg;pdf;". With nothing ticked the field becomes ";". The leading semicolon is
      // what lets the probe match the first extension on reading.
      std::string list = ";";
      for (std::size_t i = 0; i < bd.controls.size() && i < bd.texts.size(); ++i)
        if (state(i).checked) list += bd.texts[i];
      set_text(s, f, list);
      break;
    }
    case E::Epsg: {
      long long code = 0;
      if (!whole_number(state(1).text, code)) {
        // Text that is not a number writes this fallback whatever the box says, and its sign makes
        // the box read back as unchecked.
        set_number(s, f, -3857);
        break;
      }
      // A typed sign is dropped so that the box alone decides it: "-4326" with the box checked is
      // stored as 4326.
      code = std::llabs(code);
      set_number(s, f, state(0).checked ? code : -code);
      break;
    }
    case E::LanguageCode: {
      const Control* c = find_control(bd.controls[0]);
      const int i = state(0).index;
      if (c && i >= 0 && i < int(c->items.size())) set_text(s, f, language_code(c->items[i]));
      break;
    }
    case E::Derived:
      break;
  }
}

void PageSet::read_page(const Page& p, TMainSettings& settings, FormState& state) const {
  // The hook may change the caller's settings, and it runs first so that the bindings show the
  // corrected values.
  if (before_read_) before_read_(*this, p.index, settings);
  for (const Binding& bd : p.bindings) read_binding(bd, settings, state);
}

// The order decides who wins when a field is set more than once: a derived value replaces one
// written by a binding, and the hook has the last word.
void PageSet::write_page(const Page& p, const FormState& state, TMainSettings& settings) const {
  for (const Binding& bd : p.bindings) write_binding(bd, state, settings);
  for (const Binding& bd : p.bindings) write_derived(bd, state, settings);
  if (after_write_) after_write_(*this, p.index, state, settings);
}

void PageSet::read_settings(TMainSettings& settings, FormState& state) const {
  for (const Page& p : pages_) read_page(p, settings, state);
  // The rules run once, after all pages are filled, because they see the state of every page and
  // would otherwise act on controls not read yet.
  run_all_rules(state);
}

// Pages are written in table order, so a field bound on two pages ends with the later page's
// value.
void PageSet::write_settings(const FormState& state, TMainSettings& settings) const {
  for (const Page& p : pages_) write_page(p, state, settings);
}

// Runs the matching rules in table order, including those with on_fill false. The controls a rule
// changes are not looked up in turn, so a rule has to name each controller it depends on.
void PageSet::control_changed(FormState& state, std::string_view control) const {
  for (const Rule& r : rules_)
    if (std::find(r.controllers.begin(), r.controllers.end(), control) != r.controllers.end()) r.apply(state);
}

void PageSet::run_all_rules(FormState& state) const {
  // Rules with on_fill false are skipped, since they would overwrite values just read from the
  // settings.
  for (const Rule& r : rules_)
    if (r.on_fill) r.apply(state);
}

bool PageSet::has_rule(std::string_view control) const {
  for (const Rule& r : rules_)
    if (std::find(r.controllers.begin(), r.controllers.end(), control) != r.controllers.end()) return true;
  return false;
}

namespace build {
// These builders fill Control by position: kind, name, caption, items, lo, hi, same_row, group.
// Reordering its members means changing each of them.
Control check(const char* name, const char* caption, bool same_row) {
  return {K::Check, name, caption, {}, 0, 0, same_row, 0};
}
Control radio(const char* name, const char* caption, int group, bool same_row) {
  return {K::Radio, name, caption, {}, 0, 0, same_row, group};
}
Control combo(const char* name, std::vector<const char*> items, bool same_row) {
  return {K::Combo, name, "", std::move(items), 0, 0, same_row, 0};
}
Control spin(const char* name, int lo, int hi, bool same_row) { return {K::Spin, name, "", {}, lo, hi, same_row, 0}; }
Control slider(const char* name, int lo, int hi, bool same_row) {
  return {K::Slider, name, "", {}, lo, hi, same_row, 0};
}
// The text goes into the caption member, from where initial_state copies it into the edit.
Control edit(const char* name, const char* text, bool same_row) { return {K::Edit, name, text, {}, 0, 0, same_row, 0}; }
Control password(const char* name) { return {K::Password, name, "", {}, 0, 0, true, 0}; }
Control swatch(const char* name) { return {K::Swatch, name, "", {}, 0, 0, true, 0}; }
Control button(const char* name, const char* caption, bool same_row) {
  return {K::Button, name, caption, {}, 0, 0, same_row, 0};
}
Control label(const char* name, const char* caption, bool same_row) {
  return {K::Label, name, caption, {}, 0, 0, same_row, 0};
}
Control group(const char* name, const char* caption) { return {K::Group, name, caption, {}, 0, 0, false, 0}; }
// The empty name keeps this marker out of the name index and out of the form state.
Control end_group() { return {K::EndGroup, "", "", {}, 0, 0, false, 0}; }
Control list(const char* name, std::vector<const char*> columns) {
  return {K::List, name, "", std::move(columns), 0, 0, false, 0};
}

// Sets a single field and leaves the missing rule at Default. An encoding that needs more, such as
// a swatch or an index written to several fields, must have the rest set on the returned binding.
Binding b(Encoding e, std::vector<const char*> controls, Field f) {
  Binding bd{};
  bd.encoding = e;
  bd.controls = std::move(controls);
  bd.fields = {f};
  return bd;
}
Binding b_check(const char* c, Field f) { return b(E::Check, {c}, f); }
Binding b_spin(const char* c, Field f) { return b(E::Spin, {c}, f); }
Binding b_index(const char* c, Field f) { return b(E::Index, {c}, f); }
Binding b_text(const char* c, Field f) { return b(E::Text, {c}, f); }
// Controls and values are parallel lists: the button at position i stands for values[i].
Binding b_radio(std::vector<const char*> controls, std::vector<int> values, Field f, Missing missing) {
  Binding bd = b(E::RadioValue, std::move(controls), f);
  bd.values = std::move(values);
  bd.missing = missing;
  return bd;
}
Binding b_swatch(const char* c, Field r, Field g, Field bl) {
  Binding bd = b(E::Swatch, {c}, r);
  // Replaces the single field set by b. The order must be red, green, blue, as both directions
  // address them by position.
  bd.fields = {r, g, bl};
  return bd;
}
// Has no controls, so reading shows nothing for it; source names the control whose value
// write_derived looks up.
Binding derived(Field f, Derivation how, const char* source) {
  Binding bd = b(E::Derived, {}, f);
  bd.derivation = how;
  bd.source = source;
  return bd;
}
}  // namespace build

}  // namespace pav::gui::settings_pages
