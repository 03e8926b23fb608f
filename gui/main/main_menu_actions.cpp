/*
 * Carries out the main menu's items by name: the popup's chosen signal lands in run, which clears
 * the last error and hands the item to a branch or a helper. The helpers change MainSettings, the
 * ini files behind the watch and context lists, or the list windows, which are fetched from the
 * main window by class name and may be absent. Failures that a helper catches or is told of go
 * through report, so last_error can be read once run returns. Window and settings are kept in step
 * by order: write_to_settings takes the shown values in before a save or a reset, and
 * read_from_settings pushes them out after a load or a reset.
 */
#include "gui/main/main_menu_actions.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>
#include <filesystem>

#include "gui/automation/context_edit.h"
#include "gui/automation/context_menu.h"
#include "gui/automation/new_folder.h"
#include "gui/automation/watch_folders.h"
#include "gui/logic/context_list.h"
#include "gui/logic/gui_paths.h"
#include "gui/logic/pdf_passwords.h"
#include "gui/logic/watch_list.h"
#include "gui/main/main_window.h"
#include "gui/main/popup_main.h"
#include "pav_build.h"

namespace pav::gui {

namespace fs = std::filesystem;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// Becomes a child of the popup, so Qt deletes it with the popup if it still exists then. Both
// references are kept, so the main window must outlive this object too.
MainMenuActions::MainMenuActions(TfMain& main, TfPopupMain& popup) : QObject(&popup), main_(main), popup_(popup) {
  connect(&popup_, &TfPopupMain::chosen, this, &MainMenuActions::run);
}

// The text is stored before it is shown, so it can be read even when no message appears. A
// show_message hook takes the place of the box; with neither a hook nor a visible main window the
// text is only kept.
void MainMenuActions::report(const QString& text) {
  last_error_ = text;
  if (main_.hooks.show_message)
    main_.hooks.show_message(text);
  else if (main_.isVisible())
    QMessageBox::warning(&main_, QStringLiteral("Pictavo"), text);
}

// Turns an exception from the writer into a report and false, so a caller can stop before the
// steps that rest on a saved file.
bool MainMenuActions::write_user_settings() {
  try {
    write_without_passwords(main_.MainSettings, gui_paths().user_settings_file, kIniUserFile);
    return true;
  } catch (const std::exception& e) {
    report(tr("The settings could not be saved: %1").arg(q(e.what())));
    return false;
  }
}

// The tag means something else in each group: a page for the loading and saving dialogs, the
// priority itself for Cpu, an index for Lang, and 1 for on in the Watch and Context switches. A
// name that matches no branch does nothing.
void MainMenuActions::run(const QString& name, int tag) {
  last_error_.clear();
  AutomationServices& svc = main_.automation;
  TMainSettings& s = main_.MainSettings;
  if (name == "ItemLoadConfig") return load_configuration();
  if (name == "ItemSaveConfig") return save_configuration();
  if (name == "ItemRestore") return restore_defaults();
  if (name == "ItemExit") {
    main_.close();
    return;
  }
  if (name.startsWith("Watch")) return watch_item(name, tag);
  if (name.startsWith("Context")) return context_item(name, tag);
  if (name.startsWith("Loading")) {
    if (svc.dialogs.loading_settings) svc.dialogs.loading_settings(&main_, s, tag);
    return;
  }
  // Must be tested before the Saving prefix below, which this name also matches and which would
  // open the other dialog.
  if (name == "SavingFormat") {
    if (svc.dialogs.format_dialog) svc.dialogs.format_dialog(&main_, s, 18);
    return;
  }
  if (name.startsWith("Saving")) {
    if (svc.dialogs.saving_settings) svc.dialogs.saving_settings(&main_, s, tag);
    return;
  }
  // The priority goes into the settings in memory and the mark moves to the chosen row; this
  // branch writes no file.
  if (name.startsWith("Cpu")) {
    s.cpu_priority = tag;
    TfPopupMain::mark_only(popup_.submenu(5), popup_.submenu(5)->row(name));
    return;
  }
  if (name.startsWith("Lang")) return switch_language(tag);
  if (name == "HelpAbout") {
    // The cast gives null for a missing form as well as for one of another class, and the item
    // then has no effect.
    if (auto* about = qobject_cast<QDialog*>(main_.secondary_form("TfAbout"))) about->exec();
    return;
  }
  if (name == "HelpWeb") {
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kWebSiteUrl)));
    return;
  }
  // A toggle and not a choice among rows, so the row's mark is set from the new value instead of
  // through mark_only.
  if (name == "HelpTips") {
    s.show_tips = !s.show_tips;
    popup_.submenu(7)->row("HelpTips")->set_marked(s.show_tips);
    if (main_.hooks.show_tips_button) main_.hooks.show_tips_button(s.show_tips);
    return;
  }
  if (name == "HelpScreenshot") main_.screenshot(&main_);
}

// Reads the chosen file straight into the live settings. If the read throws, the function returns
// before the window is refreshed, so the controls keep showing what they had. An empty file name
// means the user cancelled.
void MainMenuActions::load_configuration() {
  const FileDialogs& f = main_.automation.files;
  if (!f.open_file) return;
  const QString file = f.open_file(&main_, tr("Load configuration"), tr("Configuration files (.cfg)|*.cfg"));
  if (file.isEmpty()) return;
  try {
    main_.MainSettings.read_ini_settings(file.toStdString(), kIniUserFile);
  } catch (const std::exception& e) {
    return report(tr("The configuration could not be read: %1").arg(q(e.what())));
  }
  main_.read_from_settings(true);
  if (main_.hooks.update_preview) main_.hooks.update_preview();
}

void MainMenuActions::save_configuration() {
  const FileDialogs& f = main_.automation.files;
  if (!f.save_file) return;
  QString file = f.save_file(&main_, tr("Save configuration as"), tr("Configuration files (.cfg)|*.cfg"), "cfg");
  if (file.isEmpty()) return;
  // Only a name without a suffix gets one: "photos" becomes "photos.cfg", while "photos.ini" stays
  // as typed.
  if (QFileInfo(file).suffix().isEmpty()) file += ".cfg";
  // Takes in what the controls show before the copy is made; without this the file would hold the
  // values from before the latest changes.
  main_.write_to_settings();
  // A file to hand on: private, and without the PDF passwords (their boxes stay).
  TMainSettings copy = main_.MainSettings;
  try {
    write_without_passwords(copy, file.toStdString(), kIniUserFile);
  } catch (const std::exception& e) {
    report(tr("The configuration could not be saved: %1").arg(q(e.what())));
  }
}

void MainMenuActions::restore_defaults() {
  if (!main_.automation.confirm(&main_, tr("This will reset all loading, saving and editing settings to defaults."),
                                tr("Reset")))
    return;
  if (main_.hooks.remove_all_tabs) main_.hooks.remove_all_tabs();
  main_.write_to_settings();
  TMainSettings& s = main_.MainSettings;
  // Kept aside across SetDefault and put back after it, so that a reset leaves the window's stored
  // position and size as they were.
  const int l = s.window_left, t = s.window_top, w = s.window_width, h = s.window_height;
  s.SetDefault();
  // Assigned after SetDefault, so that the paths from gui_paths are the ones that stay.
  s.default_script = gui_paths().user_actions_file;
  s.temp_folder = gui_paths().gui_temp_folder;
  s.window_left = l;
  s.window_top = t;
  s.window_width = w;
  s.window_height = h;
  main_.read_from_settings(false);
  if (main_.hooks.update_preview) main_.hooks.update_preview();
  // The log defaults go into the same file, so they are written only once the settings have been
  // saved there. A failed save has already been reported and ends the reset here.
  if (!write_user_settings()) return;
  try {
    s.write_default_log(gui_paths().user_settings_file);
  } catch (const std::exception& e) {
    report(tr("The settings could not be saved: %1").arg(q(e.what())));
  }
}

// The on and off items work without the list window, while the others need it and return early
// when it is absent. Add and Manage read the stored list again first, so they start from what is
// on disk and not from what the window last held.
void MainMenuActions::watch_item(const QString& name, int tag) {
  auto* list = qobject_cast<TfWatchFolders*>(main_.secondary_form("TfWatchFolders"));
  auto* wizard = qobject_cast<TfNewFolder*>(main_.secondary_form("TfNewFolder"));
  const FileDialogs& f = main_.automation.files;
  const QString filter = tr("Watch folders settings (.ini)|*.ini");
  if (list) list->program_folder = main_.program_folder();
  if (name == "WatchOn" || name == "WatchOff") {
    TfPopupMain::mark_only(popup_.submenu(1), popup_.submenu(1)->row(name));
    main_.MainSettings.wfolders_on = tag == 1;
    // The switch goes through the window when there is one; otherwise startup_watch is called
    // directly, so turning watching on or off does not depend on the form.
    if (list)
      list->set_on(tag == 1 ? 1 : 0);
    else
      startup_watch(tag == 1, main_.program_folder());
    return;
  }
  if (!list) return;
  // Without a wizard this item matches none of the later names and falls through to the end
  // without a change.
  if (name == "WatchAdd" && wizard) {
    wizard->new_ = 1;
    wizard->init_view();
    wizard->exec();
    if (wizard->ok1 != 1) return;
    // Read before the add, since the new folder has to join the stored list. Any ok1 other than 1
    // has already returned, leaving that list alone.
    list->read_ini(watch_list_file().string());
    list->add_item(folder_from_wizard(*wizard, "new"));
    list->AdvOkClick(false);
  } else if (name == "WatchManage") {
    list->read_ini(watch_list_file().string());
    list->exec();
  } else if (name == "WatchLoad" && f.open_file) {
    const QString file = f.open_file(&main_, tr("Load watch folders settings"), filter);
    if (file.isEmpty()) return;
    list->read_ini(file.toStdString());
    list->exec();
  } else if (name == "WatchSave" && f.save_file) {
    const QString file = f.save_file(&main_, tr("Save watch folders settings as"), filter, "ini");
    if (file.isEmpty()) return;
    try {
      // Exports the stored list and not the window's contents, together with the current on or off
      // state from the settings.
      write_watch_list(file.toStdString(), read_watch_list(watch_list_file()), main_.MainSettings.wfolders_on);
    } catch (const std::exception& e) {
      report(tr("The watch folders could not be saved: %1").arg(q(e.what())));
    }
  }
  // An error kept by the list is copied without report, so no message is shown for it here. An
  // empty one leaves in place an error that the save branch has just reported.
  if (!list->last_error().isEmpty()) last_error_ = list->last_error();
}

// Follows the pattern of watch_item, but switching and restoring also have to bring the file
// manager menus up to date through refresh_shell_menu.
void MainMenuActions::context_item(const QString& name, int tag) {
  auto* list = qobject_cast<TfContextMenu*>(main_.secondary_form("TfContextMenu"));
  auto* editor = qobject_cast<TfContextEdit*>(main_.secondary_form("TfContextEdit"));
  const GuiPaths& p = gui_paths();
  const FileDialogs& f = main_.automation.files;
  const QString filter = tr("Context menu settings (.ini)|*.ini");
  std::string error;
  if (name == "ContextOn" || name == "ContextOff") {
    const bool on = tag == 1;
    main_.MainSettings.context_on = on;
    if (list) list->set_on(on ? 1 : 0);
    else set_context_on(p.context_ini_file, on);
    // A failed refresh is reported, but the setting and the mark still move to the chosen state.
    if (!refresh_shell_menu(p.context_txt_file, p.context_ini_file, on, error))
      report(tr("The file manager menus could not be written: %1").arg(q(error)));
    TfPopupMain::mark_only(popup_.submenu(2), popup_.submenu(2)->row(name));
    return;
  }
  // Handled before the null check below, because it works on files alone and needs neither window.
  if (name == "ContextRestore") {
    if (!main_.automation.confirm(&main_, tr("This will reset all your context menu settings to defaults."), tr("Reset")))
      return;
    if (!restore_default_items(p.default_menu_folder, p.cmenu_folder, main_.MainSettings.context_on)) return;
    if (!refresh_shell_menu(p.context_txt_file, p.context_ini_file, main_.MainSettings.context_on, error))
      report(tr("The file manager menus could not be written: %1").arg(q(error)));
    return;
  }
  if (!list) return;
  if (name == "ContextAdd" && editor) {
    editor->new_ = 1;
    // Handed over before init_view, so that the words are there when the view is set up.
    editor->words = list->words();
    editor->init_view();
    editor->exec();
    if (editor->ok1 != 1) return;
    list->read_ini(p.context_ini_file);
    list->add_item(editor->s, editor->s1, editor->s9, editor->s10, "new", editor->s3, editor->s2);
    list->AdvOkClick(false);
  } else if (name == "ContextManage") {
    list->read_ini(p.context_ini_file);
    list->exec();
  } else if (name == "ContextLoad" && f.open_file) {
    const QString file = f.open_file(&main_, tr("Load context menu settings"), filter);
    if (file.isEmpty()) return;
    list->read_ini(file.toStdString());
    list->exec();
  } else if (name == "ContextSave" && f.save_file) {
    const QString file = f.save_file(&main_, tr("Save context menu settings as"), filter, "ini");
    if (file.isEmpty()) return;
    try {
      write_context_items(file.toStdString(), read_context_items(p.context_ini_file), main_.MainSettings.context_on,
                          p.program_folder, p.gui_temp_folder);
    } catch (const std::exception& e) {
      report(tr("The context menu settings could not be saved: %1").arg(q(e.what())));
    }
  }
  if (!list->last_error().isEmpty()) last_error_ = list->last_error();
}

// The tag is a position in language_names, and the same index picks the menu row, so both lists
// must keep the same order. With three names the tags 0 to 2 are accepted; others return before a
// setting is touched.
void MainMenuActions::switch_language(int index) {
  const QStringList names = main_.language_names();
  if (index < 0 || index >= names.size()) return;
  main_.MainSettings.lang_file = names[index].toStdString();
  // Takes no argument, so the choice has to be in the settings before this runs.
  main_.apply_language();
  TfPopupMain::mark_only(popup_.submenu(6), popup_.submenu(6)->rows()[index]);
  if (write_user_settings()) main_.read_from_settings(false);
}

}  // namespace pav::gui
