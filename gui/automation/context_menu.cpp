/*
 * Keeps the "Convert to" items in rows_ and mirrors them in the list widget. Changes go to rows_
 * first, and refresh() then rebuilds the view from it, with sel_ind as the shared selection.
 * Adding and editing run the editor dialog modally, take its s fields when ok1 is 1 and save at
 * once through AdvOkClick(false); removing and moving rows change only memory until the next save.
 * The words used in descriptions sit in hidden labels, which words() collects for the editor and
 * for reading the file.
 */
#include "gui/automation/context_menu.h"

#include <QLabel>
#include <QMessageBox>
#include <QShowEvent>
#include <filesystem>

#include "gui/automation/context_edit.h"
#include "gui/automation/row_list_view.h"
#include "gui/common/gui_host.h"
#include "gui/common/named_widget.h"
#include "gui/logic/gui_paths.h"

namespace pav::gui {

namespace fs = std::filesystem;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TfPopupContextList::TfPopupContextList(GuiHost* host, QWidget* parent)
    : TfItemListPopup(QStringLiteral("fPopupContextList"),
                      {tr("Add menu item..."), tr("Remove menu item"), tr("Edit menu item..."), tr("Save .cfg file as..."),
                       tr("Save .act file as...")},
                      host, 16, parent) {}

namespace {
TfItemListDialog::Texts context_texts() {
  TfItemListDialog::Texts t;
  t.name = "fContextMenu";
  t.caption = QObject::tr("Context menu settings");
  t.add = QObject::tr("Add");
  t.remove = QObject::tr("Remove");
  t.edit = QObject::tr("Edit");
  t.headers = {QObject::tr("Item name"), QObject::tr("Description")};
  // A factory, so that the shared list dialog can create this list's own right-click menu without
  // knowing its class.
  t.make_popup = [](GuiHost* host, QWidget* parent) { return new TfPopupContextList(host, parent); };
  return t;
}
}  // namespace

TfContextMenu::TfContextMenu(GuiHost* host, TMainSettings& main_settings, AutomationServices& services,
                             TfContextEdit* editor, QWidget* parent)
    : TfItemListDialog(host, services, context_texts(), parent), main_settings_(main_settings), editor_(editor) {
  list_->setColumnWidth(0, 240);
  list_->set_reorderable(true);
  const DescriptionWords w;
  // words() reads words_ back by index, so the order here must match the order there: index 0 is
  // convert_to and index 5 is no_editing_actions.
  const std::pair<const char*, std::string> texts[6] = {{"Label2", w.convert_to},      {"Label3", w.editing_action},
                                                        {"Label4", w.editing_actions}, {"Label5", w.show_log},
                                                        {"Label6", w.show_and_close_log}, {"Label7", w.no_editing_actions}};
  for (int i = 0; i < 6; ++i) {
    words_[i] = named<QLabel>(texts[i].first, q(texts[i].second), this);
    words_[i]->hide();
  }
  connect(list_, &RowListView::row_dropped, this, &TfContextMenu::move_to);
}

DescriptionWords TfContextMenu::words() const {
  DescriptionWords w;
  w.convert_to = words_[0]->text().toStdString();
  w.editing_action = words_[1]->text().toStdString();
  w.editing_actions = words_[2]->text().toStdString();
  w.show_log = words_[3]->text().toStdString();
  w.show_and_close_log = words_[4]->text().toStdString();
  w.no_editing_actions = words_[5]->text().toStdString();
  return w;
}

void TfContextMenu::showEvent(QShowEvent* event) {
  // Taken afresh from the settings whenever the program shows the dialog; a mere restore by the
  // window system leaves on1 alone.
  if (!event->spontaneous()) on1 = main_settings_.context_on ? 1 : 0;
  TfItemListDialog::showEvent(event);
}

std::string TfContextMenu::row_file(int row, bool cfg) const {
  // No selection is -1; that and an index past the end give an empty file name instead of a read
  // outside the vector.
  if (row < 0 || row >= static_cast<int>(rows_.rows.size())) return {};
  return cfg ? rows_.rows[row].cfg : rows_.rows[row].act;
}

void TfContextMenu::refresh() {
  std::vector<ViewRow> view;
  // The numbers key the values kept with a row and agree with the editor's fields: 1 is the .cfg
  // as in s1, 2 the .act as in s2, 3 the log flag, 9 the close flag and 10 the description. Key 4
  // holds the state, which has no field in the editor.
  for (const ContextItem& r : rows_.rows)
    view.push_back({{q(r.name), q(r.description)},
                    q(r.name) + "\n" + q(r.description),
                    {{1, q(r.cfg)}, {2, q(r.act)}, {3, q(r.log)}, {4, q(r.state)}, {9, q(r.close)}, {10, q(r.description)}}});
  list_->set_rows(view, rows_.sel_ind);
  enable_buttons(!rows_.rows.empty());
}

int TfContextMenu::read_ini(const std::string& file) {
  rows_.clear();
  rows_.rows = read_context_items(file, words());
  // Set before refresh(), which passes sel_ind on to the view; -1 stands for no row.
  rows_.sel_ind = rows_.rows.empty() ? -1 : 0;
  refresh();
  return rows_.rows.empty() ? 1 : 0;
}

void TfContextMenu::write_ini(const std::string& file) {
  write_context_items(file, rows_.rows, on1 != 0, gui_paths().program_folder, gui_paths().gui_temp_folder);
}

// Switches on1, the main settings and context.ini together. A failed write to the file is
// swallowed, and the two values in memory keep the new state.
void TfContextMenu::set_on(int on) {
  on1 = on;
  main_settings_.context_on = on != 0;
  try {
    set_context_on(gui_paths().context_ini_file, on != 0);
  } catch (const std::exception&) {
  }
}

int TfContextMenu::add_item(const std::string& name, const std::string& cfg, const std::string& close,
                            const std::string& description, const std::string& state, const std::string& log,
                            const std::string& act) {
  // The braces follow the field order of ContextItem, not that of the parameters: name, cfg, act,
  // log, close, description, note, state. The empty pair leaves the note blank.
  rows_.rows.push_back({name, cfg, act, log, close, description, {}, state});
  rows_.sel_ind = static_cast<int>(rows_.rows.size()) - 1;
  refresh();
  return 0;
}

int TfContextMenu::update_item(int index, const std::string& name, const std::string& close,
                               const std::string& description, const std::string& state, const std::string& log,
                               const std::string& act, const std::string& cfg) {
  // An index outside the list returns 1 and leaves rows and selection untouched; 0 reports a
  // replaced row.
  if (index < 0 || index >= static_cast<int>(rows_.rows.size())) return 1;
  ContextItem& it = rows_.rows[index];
  // The right side is built in full before the assignment, so it.note, which the editor does not
  // carry, survives the change.
  it = {name, cfg, act, log, close, description, it.note, state};
  rows_.sel_ind = index;
  refresh();
  return 0;
}

void TfContextMenu::AdvOkClick(bool sender) {
  const GuiPaths& p = gui_paths();
  std::string error;
  // Cleared before each save, so that last_error() speaks of the latest one only.
  last_error_.clear();
  if (!save_context_rows(rows_, p.context_ini_file, p.context_txt_file, main_settings_.context_on, error)) {
    last_error_ = tr("The context menu could not be saved: %1").arg(q(error));
    // While the dialog is not visible the failure is only kept in last_error_, so no message box
    // holds up the caller.
    if (isVisible()) QMessageBox::warning(this, windowTitle(), last_error_);
  }
  refresh();
  if (sender) accept();
}

void TfContextMenu::move_to(int from, int to) {
  // The qualified name is needed: inside the class, plain move_to would find this method and not
  // the free function. A negative result returns before the selection or the view is touched.
  const int sel = pav::gui::move_to(rows_.rows, from, to);
  if (sel < 0) return;
  rows_.sel_ind = sel;
  refresh();
}

void TfContextMenu::remove_selected() {
  // The view's selection wins; the last known sel_ind is used only when the view has none.
  rows_.sel_ind = list_->selected_row() >= 0 ? list_->selected_row() : rows_.sel_ind;
  rows_.remove_selected();
  refresh();
}

void TfContextMenu::add_new() {
  if (!editor_) return;
  // new_ must be set before exec(), because the editor's show event reads it to choose between the
  // new and the edit form.
  editor_->new_ = 1;
  editor_->words = words();
  editor_->init_view();
  editor_->exec();
  // Only the editor's save path sets ok1 to 1, so Cancel, Esc and closing the window all end here.
  if (editor_->ok1 != 1) return;
  add_item(editor_->s, editor_->s1, editor_->s9, editor_->s10, "new", editor_->s3, editor_->s2);
  AdvOkClick(false);
}

void TfContextMenu::edit_selected() {
  const int sel = list_->selected_row();
  if (!editor_ || sel < 0) return;
  rows_.sel_ind = sel;
  editor_->new_ = 0;
  // The editor works on a copy, so cancelling leaves the list's row unchanged.
  editor_->row = rows_.rows[sel];
  editor_->words = words();
  editor_->exec();
  if (editor_->ok1 != 1) return;
  // Here the .cfg comes last, while add_item() takes it second. All these arguments are strings,
  // so the compiler would not notice a swapped pair.
  update_item(sel, editor_->s, editor_->s9, editor_->s10, "edit", editor_->s3, editor_->s2, editor_->s1);
  AdvOkClick(false);
}

}  // namespace pav::gui
