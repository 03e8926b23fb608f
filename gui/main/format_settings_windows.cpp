/*
 * Opens the settings dialogs, floating panels and the format picker over a settings object: the
 * main window's own MainSettings, or one passed in by an item editor. The dialogs come from the
 * main window through secondary_form, and when one is not available the call does nothing or
 * returns null. The format dialog is reached through dialog(), which ties it to the password
 * keeper the first time it is found. Panels made for the main window report back through callbacks
 * that lead to main_.panels().
 */
#include "gui/main/format_settings_windows.h"

#include "gui/common/format_panel.h"
#include "gui/logic/output_formats.h"
#include "gui/main/list_popups.h"
#include "gui/main/main_window.h"
#include "gui/settings/additional_settings.h"
#include "gui/settings/category_panel.h"
#include "gui/settings/format_set.h"
#include "gui/settings/loading_settings.h"
#include "gui/settings/save_to_panel.h"
#include "gui/settings/format_settings_panel.h"
#include "gui/settings/password_keeper.h"

namespace pav::gui {

FormatSettingsWindows::FormatSettingsWindows(TfMain& main)
    : main_(main), keeper_(std::make_unique<PasswordKeeper>()) {}

// Defined here because PasswordKeeper is an incomplete type in the header, and unique_ptr needs
// the full type to delete it.
FormatSettingsWindows::~FormatSettingsWindows() = default;

void FormatSettingsWindows::load_passwords() { keeper_->load(main_.MainSettings); }

// Null when the form is missing or of another type. The wiring waits for the first call that does
// get a dialog; wired_ is mutable because this method is const, and it keeps later calls from
// adding a second connection to loaded.
TfFormatSet* FormatSettingsWindows::dialog() const {
  auto* d = qobject_cast<TfFormatSet*>(main_.secondary_form("TfFormatSet"));
  if (d && !wired_) {
    wired_ = true;
    // Only the main window's own passwords go to the keyring; an editor's copy stays in its item.
    TfMain* m = &main_;
    PasswordKeeper* k = keeper_.get();
    // The test compares addresses, not contents, so an editor's copy with equal values is still
    // not stored.
    d->written = [m, k](TMainSettings& s) {
      if (&s == &m->MainSettings) k->store(s);
    };
    // The note is set for the keeper's present state and again on loaded. With d as the context
    // object, that connection ends with the dialog.
    d->set_session_note(k->session_note());
    QObject::connect(k, &PasswordKeeper::loaded, d, [d, k] { d->set_session_note(k->session_note()); });
  }
  return d;
}

QWidget* FormatSettingsWindows::format_settings_panel(int page, int width, int height) {
  TfFormatSet* d = dialog();
  if (!d) return nullptr;
  auto* panel = new TfFormatSettingsPanel(d, &main_, &main_);
  panel->main = true;
  TfMain* m = &main_;
  // The step is looked up when the callback runs, not when the panel is made; the hook may be
  // unset, hence the test.
  panel->key_actions_on = [m] {
    if (m->panels().hooks.key_actions) m->panels().hooks.key_actions(m->panels().current_step() == 1);
  };
  panel->open_page(main_.MainSettings, page, width, height);
  return panel;
}

// The panel may be of either kind. A qobject_cast that fails, or is given null, yields null, so a
// widget of another type is left alone.
void FormatSettingsWindows::panel_back(QWidget* panel) {
  if (auto* p = qobject_cast<TfFormatSettingsPanel*>(panel)) p->close1 = true;
  if (auto* p = qobject_cast<CategoryPanel*>(panel)) {
    p->close1 = true;
    p->show();  // the loading panel comes back when the colour picker closes
    p->raise();
  }
}

QWidget* FormatSettingsWindows::save_to_panel(const Destination& d, int folder_button_width) {
  auto* p = new TfSaveToPanel(main_.MainSettings, &main_);
  main_.translate(p);
  p->setMinimumWidth(folder_button_width);
  p->fill(d);
  TfMain* m = &main_;
  // By this point the panel has applied its choice, so the stored destination is read back first
  // and the size is set after it.
  QObject::connect(p, &TfSaveToPanel::applied, p, [m] {
    m->panels().read_from_settings();  // the button shows the stored destination
    m->panels().set_save_to_size();
  });
  return p;
}

namespace {

// Shared by the saving and loading panels; kind and form have to belong together, as the form name
// selects the dialog behind the panel. Labels count from 1 and pages from 0, so labels {1, 3} open
// pages {0, 2}.
QWidget* category_panel(TfMain& main, CategoryPanel::Kind kind, const char* form, const std::vector<int>& labels) {
  auto* dialog = qobject_cast<CategoryDialog*>(main.secondary_form(form));
  if (!dialog) return nullptr;
  auto* panel = new CategoryPanel(kind, dialog, &main, &main);
  TfMain* m = &main;
  panel->key_actions_on = [m] {
    if (m->panels().hooks.key_actions) m->panels().hooks.key_actions(m->panels().current_step() == 1);
  };
  std::vector<int> pages;
  for (int label : labels) pages.push_back(label - 1);
  panel->open(main.MainSettings, pages);
  return panel;
}

}  // namespace

QWidget* FormatSettingsWindows::saving_panel(const std::vector<int>& categories) {
  return category_panel(main_, CategoryPanel::Kind::Saving, "TfAdditional", categories);
}

// The popup gets show_tips by reference and flips it in MainSettings itself. The flag handed to
// the second callback is ignored, and update_tips() is called instead.
QWidget* FormatSettingsWindows::disable_tips_popup() {
  TfMain& m = main_;
  return make_tips_popup(m.MainSettings.show_tips, &m, [&m] { return m.panels().have_tips(); },
                         [&m](bool) { m.panels().update_tips(); }, &m);
}

QWidget* FormatSettingsWindows::loading_panel(const std::vector<int>& categories) {
  return category_panel(main_, CategoryPanel::Kind::Loading, "TfLoadingSettings", categories);
}

void FormatSettingsWindows::show_saving_settings(int page) { show_saving_dialog(main_.MainSettings, page); }

void FormatSettingsWindows::show_loading_settings(int page) { show_loading_dialog(main_.MainSettings, page); }

void FormatSettingsWindows::show_saving_dialog(TMainSettings& settings, int page) {
  if (auto* d = qobject_cast<TfAdditional*>(main_.secondary_form("TfAdditional"))) d->open_modal(settings, page);
}

void FormatSettingsWindows::show_loading_dialog(TMainSettings& settings, int page) {
  if (auto* d = qobject_cast<TfLoadingSettings*>(main_.secondary_form("TfLoadingSettings"))) d->open_modal(settings, page);
}

void FormatSettingsWindows::show_dialog(TMainSettings& settings, int page) {
  if (TfFormatSet* d = dialog()) d->open_modal(settings, page);
}

// The display code of dest_ext selects the page and the panel size; a format with no page opens
// nothing. Without an anchor the main window becomes the parent.
void FormatSettingsWindows::show_editor_panel(QWidget* anchor, TMainSettings& settings) {
  TfFormatSet* d = dialog();
  const auto page = format_settings_page(display_code(settings.dest_ext));
  if (!d || !page) return;
  auto* panel = new TfFormatSettingsPanel(d, &main_, anchor ? anchor->window() : &main_);
  panel->main = false;
  panel->open_page(settings, page->page, page->width, page->height);
  panel->place_at(anchor);
  // The editor's panel is freed by the main window once hidden, and gives the picker's return
  // back like the main window's own.
  main_.panels().track_panel(panel, kFormatSettingsPanel);
  panel->show();
  panel->raise();
  panel->activateWindow();
}

FormatChoice FormatSettingsWindows::pick_editor_format(QWidget* parent, TMainSettings& settings, const std::string& ext) {
  // Freed by the main window once hidden, like its own picker.
  auto* picker = new TfFormatPanel(settings, &main_, parent ? parent : &main_);
  main_.translate(picker);
  // The answer is read from the picker's own fields after pick() returns, and the code is lowered
  // on the way out, so "PDF" comes back as "pdf".
  picker->pick(QString::fromStdString(display_code(ext)));
  const std::uint32_t fill = picker->color == kWhite ? kPlainButton : picker->color;
  return {picker->ext.toLower().toStdString(), QColor::fromRgba(fill)};
}

}  // namespace pav::gui
