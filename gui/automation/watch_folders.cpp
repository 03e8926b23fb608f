/*
 * Moves watch folders between the list file, the rows in memory, the table and the wizard. rows_
 * is the source: a change goes there first and refresh() then rebuilds the table from it. Adding
 * and editing run the wizard modally, turn its result into a row and save through
 * AdvOkClick(false), while a removal stays in memory until AdvOkClick() runs. The on/off switch
 * on1 is saved with the rows, and the service is told only after the list is on disk.
 */
#include "gui/automation/watch_folders.h"

#include <QMessageBox>
#include <QShowEvent>

#include "gui/automation/new_folder.h"
#include "gui/automation/row_list_view.h"
#include "gui/logic/context_list.h"
#include "gui/logic/gui_paths.h"
#include "gui/logic/watch_service_start.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace pav::gui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

TfItemListDialog::Texts watch_texts() {
  TfItemListDialog::Texts t;
  t.name = "fWatchFolders";
  t.caption = QObject::tr("Watch folders settings");
  t.add = QObject::tr("Add folder");
  t.remove = QObject::tr("Remove folder");
  t.edit = QObject::tr("Edit folder");
  t.headers = {QObject::tr("Folder"), QObject::tr("Output folder"), QObject::tr("Description")};
  t.make_popup = [](GuiHost* host, QWidget* parent) { return new TfPopupWatchList(host, parent); };
  return t;
}

std::string trimmed(const std::string& s) { return std::string(platform::trim_blanks(s)); }

// Works on its own copy, so the caller's row keeps its blanks; " *.jpg " is stored as "*.jpg".
// Text fields are listed by hand, so a new one in WatchFolder is trimmed only once it is added
// here.
WatchFolder trimmed_folder(WatchFolder f) {
  for (std::string* v : {&f.path, &f.cfg, &f.act, &f.read_subfolders, &f.mask, &f.ex_mask, &f.ex_subfolders, &f.log,
                         &f.write_log, &f.output, &f.description, &f.state})
    *v = trimmed(*v);
  return f;
}

}  // namespace

TfPopupWatchList::TfPopupWatchList(GuiHost* host, QWidget* parent)
    : TfItemListPopup(QStringLiteral("fPopupWatchList"),
                      {tr("Add folder..."), tr("Remove folder"), tr("Edit folder..."), tr("Save .cfg file as..."),
                       tr("Save .act file as...")},
                      host, 15, parent) {}

// The settings are held by reference and the wizard by plain pointer, so both must outlive the
// dialog. The wizard may be null.
TfWatchFolders::TfWatchFolders(GuiHost* host, TMainSettings& main_settings, AutomationServices& services,
                               TfNewFolder* wizard, QWidget* parent)
    : TfItemListDialog(host, services, watch_texts(), parent), main_settings_(main_settings), wizard_(wizard) {
  list_->setColumnWidth(0, 240);
  list_->setColumnWidth(1, 180);
}

void TfWatchFolders::showEvent(QShowEvent* event) {
  // A spontaneous show comes from the window system, for example on restoring a minimised window,
  // and must not overwrite on1.
  if (!event->spontaneous()) on1 = main_settings_.wfolders_on ? 1 : 0;
  TfItemListDialog::showEvent(event);
}

// Returns an empty string for a row out of range, including -1 for no selection.
std::string TfWatchFolders::row_file(int row, bool cfg) const {
  if (row < 0 || row >= static_cast<int>(rows_.rows.size())) return {};
  return cfg ? rows_.rows[row].cfg : rows_.rows[row].act;
}

// Each row gives three visible columns, a three-line hint and the remaining values under the keys
// 1 to 11. Readers ask for a value by its key, so the numbers must keep their meaning.
void TfWatchFolders::refresh() {
  std::vector<ViewRow> view;
  for (const WatchFolder& r : rows_.rows)
    view.push_back({{q(r.path), q(r.output), q(r.description)},
                    q(r.path) + "\n" + q(r.output) + "\n" + q(r.description),
                    {{1, q(r.cfg)},
                     {2, q(r.act)},
                     {3, q(r.read_subfolders)},
                     {4, q(r.mask)},
                     {5, q(r.ex_mask)},
                     {6, q(r.ex_subfolders)},
                     {7, q(r.log)},
                     {8, q(r.write_log)},
                     {9, q(r.output)},
                     {10, q(r.description)},
                     {11, q(r.state)}}});
  list_->set_rows(view, rows_.sel_ind);
  enable_buttons(!rows_.rows.empty());
}

int TfWatchFolders::read_ini(const std::string& file) {
  rows_.clear();
  rows_.rows = read_watch_list(file);
  // The first row is selected, or -1 for an empty list; the result is 1 when nothing was read and
  // 0 otherwise.
  rows_.sel_ind = rows_.rows.empty() ? -1 : 0;
  refresh();
  return rows_.rows.empty() ? 1 : 0;
}

void TfWatchFolders::write_ini(const std::string& file) { write_watch_list(file, rows_.rows, on1 != 0); }

void TfWatchFolders::set_on(int on) {
  on1 = on;
  main_settings_.wfolders_on = on != 0;
  // Switched on, the service starts now (and at login); off, it ends by itself on reading the list.
  startup_watch(on != 0, service_folder());
}

std::string TfWatchFolders::service_folder() const {
  return program_folder.empty() ? platform::program_dir().string() : program_folder;
}

int TfWatchFolders::add_item(const WatchFolder& folder) {
  rows_.rows.push_back(trimmed_folder(folder));
  rows_.sel_ind = static_cast<int>(rows_.rows.size()) - 1;
  refresh();
  return 0;
}

// Returns 1 and changes nothing when the index is out of range.
int TfWatchFolders::update_item(int index, const WatchFolder& folder) {
  if (index < 0 || index >= static_cast<int>(rows_.rows.size())) return 1;
  rows_.rows[index] = trimmed_folder(folder);
  rows_.sel_ind = index;
  refresh();
  return 0;
}

// `sender` is true when the dialog should close after saving, and false for the saves that follow
// an addition or an edit. A failure is kept in last_error_, and the message box appears only when
// the dialog is visible.
void TfWatchFolders::AdvOkClick(bool sender) {
  last_error_.clear();
  try {
    // The list is saved before the service is told, so the service finds the new rows. If saving
    // throws, the service is left alone.
    save_watch_rows(rows_, watch_list_file(), gui_paths().user_wfolders_folder, on1 != 0);
    // A first folder wants the service; a running one reads the new list by itself.
    follow_watch_switch(on1 != 0, service_folder(), user_config_folder());
  } catch (const std::exception& e) {
    last_error_ = tr("The watch folders could not be saved: %1").arg(q(e.what()));
    if (isVisible()) QMessageBox::warning(this, windowTitle(), last_error_);
  }
  refresh();
  if (sender) accept();
}

void TfWatchFolders::remove_selected() {
  // The table's selection wins; without one, the row last noted in sel_ind is removed.
  if (list_->selected_row() >= 0) rows_.sel_ind = list_->selected_row();
  rows_.remove_selected();
  refresh();
}

void TfWatchFolders::add_new() {
  if (!wizard_) return;
  wizard_->new_ = 1;
  wizard_->init_view();
  wizard_->exec();
  // Any other value means the wizard was left without saving, and rows and file stay as they are.
  if (wizard_->ok1 != 1) return;
  add_item(folder_from_wizard(*wizard_, "new"));
  AdvOkClick(false);
}

void TfWatchFolders::edit_selected() {
  const int sel = list_->selected_row();
  if (!wizard_ || sel < 0) return;
  rows_.sel_ind = sel;
  wizard_->new_ = 0;
  // Handed over before exec(), because the wizard loads the row when it is shown.
  wizard_->row = rows_.rows[sel];
  wizard_->exec();
  if (wizard_->ok1 != 1) return;
  update_item(sel, folder_from_wizard(*wizard_, "edit"));
  AdvOkClick(false);
}

WatchFolder folder_from_wizard(const TfNewFolder& w, const std::string& state) {
  WatchFolder f;
  f.path = w.result.s;
  f.cfg = w.result.s1;
  f.act = w.result.s2;
  f.read_subfolders = w.result.s3;
  f.mask = w.result.s4;
  f.ex_mask = w.result.s5;
  f.ex_subfolders = w.result.s6;
  f.log = w.result.s7;
  f.write_log = w.result.s8;
  f.output = w.result.s9;
  f.description = w.result.s10;
  f.state = state;
  return f;
}

}  // namespace pav::gui
