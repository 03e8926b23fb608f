#pragma once
// The pages of the format settings dialog as data (see settings_pages.h for the shape of a page):
// one page per output format, with the controls as the language files name them and their
// bindings to TMainSettings fields. Reading corrects plt_rotate and plt_pw first.
#include <string>
#include <string_view>
#include <vector>

#include "gui/logic/settings_pages.h"

namespace pav::gui::format_pages {

using settings_pages::Binding;
using settings_pages::Control;
using settings_pages::ControlState;
using settings_pages::Derivation;
using settings_pages::Encoding;
using settings_pages::Field;
using settings_pages::FormState;
using settings_pages::Kind;
using settings_pages::Page;
using settings_pages::PageSet;

const PageSet& page_set();
// The pages built afresh from the page tables and the option rows (page_set() keeps the first).
PageSet build_page_set();
// Every page in page order (index i at position i).
inline const std::vector<Page>& pages() { return page_set().pages(); }
inline const Page* page(int index) { return page_set().page(index); }
// The tab labels in strip order (Label_001 .. Label_026) with their page indexes.
struct TabEntry {
  const char* label;
  const char* caption;
  int page;
};
const std::vector<TabEntry>& strip_tabs();

// A format text whose output-format button opens a page alone in the floating panel (exact
// text, case counts: "WebP", not "WEBP"), with the page's size there.
struct PageOpener {
  const char* text;
  int page;
  int width, height;
};
const std::vector<PageOpener>& page_openers();

// Each colour swatch of the pages with the push button that opens its picker ("" for none).
struct SwatchButton {
  const char* swatch;
  const char* button;
};
std::vector<SwatchButton> swatch_buttons();

inline FormState initial_state() { return page_set().initial_state(); }
inline const Control* find_control(std::string_view name) { return page_set().find_control(name); }
// Fills the controls of every page from the settings (`read_settings`), then runs the rules. A
// radio group whose value matches no button keeps its state.
inline void read_settings(TMainSettings& settings, FormState& state) { page_set().read_settings(settings, state); }
// Writes the controls of every page into the settings (OK / Apply).
inline void write_settings(const FormState& state, TMainSettings& settings) {
  page_set().write_settings(state, settings);
}
inline void read_page(const Page& p, TMainSettings& settings, FormState& state) {
  page_set().read_page(p, settings, state);
}
inline void write_page(const Page& p, const FormState& state, TMainSettings& settings) {
  page_set().write_page(p, state, settings);
}
inline void control_changed(FormState& state, std::string_view control) { page_set().control_changed(state, control); }
inline void run_all_rules(FormState& state) { page_set().run_all_rules(state); }
inline bool has_rule(std::string_view control) { return page_set().has_rule(control); }

using settings_pages::language_code;

}  // namespace pav::gui::format_pages
