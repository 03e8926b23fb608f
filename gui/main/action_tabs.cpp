/*
 * Keeps the editing actions as tabs over act_forms, which owns the dialogs. A tab's data is its
 * dialog's index in that vector, so tabs can be moved or closed without renumbering the others.
 * Closing marks a dialog as deleted and removes its tab; the vector is emptied only when the last
 * tab goes or a file is loaded. Changes to the list end in post(), with 1 where the jpeg_repair
 * setting is involved and 0 otherwise.
 */
#include "gui/main/action_tabs.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/actions/action_registry.h"
#include "gui/actions/popup_actions.h"
#include "gui/common/gui_host.h"
#include "gui/common/langs.h"
#include "gui/common/message_handler.h"
#include "gui/logic/act_file.h"
#include "gui/logic/action_kinds.h"
#include "gui/main/action_tab_bar.h"
#include "platform/text.h"
#include "settings/main_settings.h"

namespace pav::gui {

TActionTabs::TActionTabs(TMainSettings& settings, tAllOSMessageHandler& messages, QWidget* parent)
    : QTabWidget(parent), settings_(settings), messages_(messages) {
  // Even without a render function a gallery object exists, so later uses of gallery_ need no null
  // check.
  set_gallery_render({});
  setObjectName("TabControl1");
  setTabBar(new ActionTabBar(this));  // before the bar's own settings, which stay with it
  setMovable(true);
  setTabsClosable(true);
  setDocumentMode(true);
  tabBar()->setObjectName("TabControl1Bar");
  tabBar()->setExpanding(false);
  // The filter shows this class the bar's mouse presses and releases, from which a finished drag
  // is recognised.
  tabBar()->installEventFilter(this);
  connect(this, &QTabWidget::tabCloseRequested, this,
          [this](int position) { close_action(tabBar()->tabData(position).toInt()); });
  connect(this, &QTabWidget::currentChanged, this, [this](int) { refresh_faces(); });
  setVisible(false);
}

// The dialogs go before the strip, which would otherwise delete the pages it still holds.
TActionTabs::~TActionTabs() {
  // Gallery fills are handed this pool, so its work must end before the dialogs and the gallery
  // go.
  pool_.waitForDone();
  act_forms.clear();
}

void TActionTabs::set_gallery_render(TStylizeGallery::Render render) {
  // Work in the pool may still use the old gallery, which the next line destroys.
  pool_.waitForDone();
  gallery_ = std::make_unique<TStylizeGallery>(std::move(render));
  connect(gallery_.get(), &TStylizeGallery::filled, this, &TActionTabs::update_all_stylizes);
}

bool TActionTabs::is_there_stylize() const {
  for (TActForm* f : forms_in_order())
    if (f->is_stylize()) return true;
  return false;
}

void TActionTabs::update_all_stylizes() {
  for (TActForm* f : forms_in_order())
    if (f->is_stylize()) f->Update_bitmaps(gallery_->bitmaps_for_stylize);
}

void TActionTabs::set_source_size(int width, int height) {
  source_width_ = width;
  source_height_ = height;
  // Closed dialogs still in the vector get the size too; dialogs made later take it from the
  // stored members in AddAction.
  for (const auto& f : act_forms) {
    f->orig_width1 = width;
    f->orig_height1 = height;
  }
}

void TActionTabs::post(int d1) { messages_.PostMessage(msg_edit_small, d1, 0); }

bool TActionTabs::AddAction(const std::string& action_name) {
  std::unique_ptr<TActForm> made = create_action_form(action_name);
  // An unknown name leaves tabs, settings and messages untouched.
  if (!made) return false;
  const std::string n = made->name;
  // The plain pointer stays good after the move and when the vector grows, because only the
  // unique_ptr moves, not the dialog.
  TActForm* form = made.get();
  const int index = int(act_forms.size());
  act_forms.push_back(std::move(made));
  form->after_create();
  if (langs) langs->set_lang(form, QString::fromStdString(settings_.lang_file));
  form->pMessageHandler = &messages_;
  form->pSettings = &settings_;
  form->orig_width1 = source_width_;
  form->orig_height1 = source_height_;

  const int position = addTab(form, form->title().isEmpty() ? QString::fromStdString(n) : form->title());
  // The index is stored, not the position: after closing tabs, a new dialog may be at position 1
  // with index 4.
  tabBar()->setTabData(position, index);
  if (host) attach_host_handlers(form, host);
  form->attach_action_controls(this);
  setVisible(true);
  setCurrentIndex(position);
  refresh_faces();
  // The fill needs a small picture and the preview switched on. Its result arrives later through
  // the gallery's filled signal, which updates every stylize tab.
  if (form->is_stylize() && !bmp_original_small.isNull() && preview_on)
    gallery_->fill_bitmaps_for_stylize(bmp_original_small, pool_);

  // These flags are set after the setup above, so whatever it did to was_changed doesn't count as
  // an edit by the user.
  form->was_changed = false;
  form->ready = true;
  form->loading = false;
  if (n == "jpeg_repair") {
    settings_.jpg_improve = true;
    settings_.jpg_improve_q = 50;
  }
  if (forget_actions) forget_actions();
  if (loading_file_) return true;  // the whole file posts once at its end
  if (update_files_actions) update_files_actions();
  post(n == "jpeg_repair" ? 1 : 0);
  return true;
}

void TActionTabs::refresh_faces() {
  // Only the active tab shows its close button.
  for (int i = 0; i < count(); ++i)
    for (auto side : {QTabBar::LeftSide, QTabBar::RightSide})
      if (QWidget* b = tabBar()->tabButton(i, side)) {
        b->setVisible(i == currentIndex());
        b->setAccessibleName(tr("Close action"));
      }
}

void TActionTabs::activate(int position) {
  if (position < 0 || position >= count()) return;
  setCurrentIndex(position);
  // Called directly as well, because setCurrentIndex sends no signal when the tab is already
  // current.
  refresh_faces();
}

void TActionTabs::close_action(int t) {
  int p = -1;
  // The argument is an index into act_forms, so the tab has to be searched for; p stays -1 when no
  // tab carries it.
  for (int i = 0; i < count(); ++i)
    if (tabBar()->tabData(i).toInt() == t) p = i;
  // The tab goes first: moving the page out of the strip would take whichever tab it is on.
  if (p >= 0) removeTab(p);
  if (t >= 0 && t < int(act_forms.size())) {
    // The dialog stays in the vector as a placeholder: if index 1 of 0, 1, 2 were erased, the tab
    // holding 2 would point past the end.
    act_forms[size_t(t)]->deleted = true;
    act_forms[size_t(t)]->reparent_action_controls();
  }
  if (p >= 0) {
    if (count() > 0) {
      // After the removal p is the position of the tab that followed the closed one. If the last
      // of three was closed, p is 2 and count() is 2, so q becomes 1.
      int q = p;
      if (p > 0 && count() == 1) q = 0;
      if (p >= count()) q = count() - 1;
      activate(q);
    } else {
      setVisible(false);
      // With no tab left nothing refers to an index any more, so the dialogs marked as deleted can
      // be freed and numbering starts again at 0.
      release_all();
    }
  }
  // The setting goes off only with the last open jpeg_repair dialog. In that case two messages are
  // posted, 1 here and 0 at the end.
  if (settings_.jpg_improve) {
    bool any = false;
    for (const auto& f : act_forms)
      if (!f->deleted && f->name.find("jpeg_repair") != std::string::npos) any = true;
    if (!any) {
      settings_.jpg_improve = false;
      post(1);
    }
  }
  if (update_files_actions) update_files_actions();
  post(0);
}

void TActionTabs::release_all() {
  // Dialogs are marked before any tab is removed, so code that reacts to the removals already sees
  // them as deleted.
  for (int i = 0; i < count(); ++i) {
    const int t = tabBar()->tabData(i).toInt();
    if (t >= 0 && t < int(act_forms.size())) act_forms[size_t(t)]->deleted = true;
  }
  while (count() > 0) removeTab(0);
  // removeTab doesn't delete the page, so the dialogs are destroyed here, once the strip no longer
  // holds them.
  act_forms.clear();
}

std::vector<int> TActionTabs::tab_order() const {
  std::vector<int> order;
  for (int i = 0; i < count(); ++i) order.push_back(tabBar()->tabData(i).toInt());
  return order;
}

std::vector<TActForm*> TActionTabs::forms_in_order() const {
  std::vector<TActForm*> forms;
  // Going through the tabs leaves out closed dialogs without looking at their deleted mark.
  for (int t : tab_order())
    if (t >= 0 && t < int(act_forms.size())) forms.push_back(act_forms[size_t(t)].get());
  return forms;
}

std::vector<std::string> TActionTabs::commands() {
  std::vector<std::string> out;
  for (TActForm* f : forms_in_order()) out.push_back(f->GetCommand());
  return out;
}

std::string TActionTabs::save_actions(const std::string& path) {
  // Without tabs no file is written, so an existing one keeps its content; the empty result means
  // no error.
  if (count() == 0) return {};
  try {
    write_act_file(path, commands());
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

std::string TActionTabs::load_actions(const std::string& path) {
  std::vector<std::string> lines;
  try {
    lines = read_act_file(path);
  } catch (const std::exception& e) {
    return e.what();
  }
  // A file without lines is no error and leaves the present tabs as they are.
  if (lines.empty()) {
    if (update_files_actions) update_files_actions();
    return {};
  }
  // The lines are checked before anything is released, so a file with no known action returns an
  // error and the present tabs survive.
  bool any = false;
  for (const std::string& line : lines) {
    const std::string_view form_class = action_form_class(get_command_name(line));
    if (!platform::trim_blanks(line).empty() && !form_class.empty() && has_action_form(form_class)) any = true;
  }
  if (!any) return "No editing actions in " + path;

  release_all();
  // The old value has to be taken before the loop, since AddAction switches the setting on for
  // jpeg_repair.
  const bool jpg_before = settings_.jpg_improve;
  bool jpeg_tab = false;
  loading_file_ = true;
  for (const std::string& line : lines) {
    if (platform::trim_blanks(line).empty()) continue;
    const std::string n = lower_ascii(get_command_name(line));
    if (!AddAction(n)) continue;
    // AddAction appends, so the last element is the dialog it has just made.
    TActForm* f = act_forms.back().get();
    // AddAction ends with loading off; it is raised again so that the dialog can tell values from
    // the file from the user's input.
    f->loading = true;
    f->LoadCommand(line);
    f->loading = false;
    if (f->name.find("jpeg_repair") != std::string::npos) jpeg_tab = true;
  }
  loading_file_ = false;
  // This also switches the setting off when the file has no jpeg_repair, which AddAction never
  // does.
  settings_.jpg_improve = jpeg_tab;
  if (count() > 0) activate(0);
  if (update_files_actions) update_files_actions();
  // If the setting was on before and the file has no jpeg_repair tab, this posts 1; if both agree,
  // 0.
  post(jpg_before != jpeg_tab ? 1 : 0);
  return {};
}

void TActionTabs::report(const std::string& error) {
  if (error.empty()) return;
  const QString text = QString::fromStdString(error);
  // A handler in show_message takes the place of the message box.
  if (show_message) return show_message(text);
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Pictavo"), text, QMessageBox::Ok, window());
  box->setAttribute(Qt::WA_DeleteOnClose);
  // open() returns at once, so the box is on the heap and deletes itself when closed.
  box->open();
}

void TActionTabs::load_actions_from_user(const std::string& path) { report(load_actions(path)); }
void TActionTabs::save_actions_from_user(const std::string& path) { report(save_actions(path)); }

QString TActionTabs::choose_act_file(bool save) {
  if (choose_file) return choose_file(save);
  return choose_act_file_dialog(window(), save, QString::fromStdString(settings_.dialog_folder));
}

QToolButton* TActionTabs::make_add_button(QWidget* parent) {
  add_ = new QToolButton(parent);
  add_->setObjectName("AddAction1");
  add_->setText(tr("+ Add action"));
  add_->setAccessibleName(tr("Add action"));
  add_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  connect(add_, &QToolButton::clicked, this, &TActionTabs::AddAction1Click);
  return add_;
}

QWidget* TActionTabs::make_column(QWidget* parent) {
  auto* column = new QWidget(parent);
  column->setObjectName("ActionsRect");
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(make_add_button(column), 0, Qt::AlignLeft);
  setParent(column);
  layout->addWidget(this, 1);
  // The strip stays hidden in its column until AddAction shows it.
  setVisible(false);
  return column;
}

TfPopupActions* TActionTabs::popup() const { return popup_; }

TfPopupActions* TActionTabs::ensure_popup() {
  // Made on first use and then kept, so popup() can return null before that.
  if (!popup_) popup_ = new TfPopupActions(this, host, langs, window());
  return popup_;
}

void TActionTabs::AddAction1Click() {
  // Losing the focus makes a line edit finish its input, so a half-typed value is taken before the
  // menu opens.
  if (QWidget* f = window()->focusWidget()) f->clearFocus();
  ensure_popup();
  // If make_add_button was never called, the strip itself is the anchor.
  const QWidget* anchor = add_ ? static_cast<QWidget*>(add_) : this;
  popup_->show_at(anchor->mapToGlobal(QPoint(0, anchor->height() + 5)));
}

bool TActionTabs::eventFilter(QObject* watched, QEvent* event) {
  if (watched != tabBar()) return QTabWidget::eventFilter(watched, event);
  if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    tab_dragging_ = true;
    // The order is kept as dialog indexes, which a move rearranges; positions would read 0, 1, 2
    // before and after.
    order_at_press_ = tab_order();
  } else if (event->type() == QEvent::MouseButtonRelease && tab_dragging_ &&
             static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // Let the bar drop the tab first, then see whether the order changed.
    static_cast<QObject*>(tabBar())->event(event);
    drag_released();
    // The bar has already had this release through the direct call above, which bypasses event
    // filters; passing it on would deliver it twice.
    return true;
  }
  return QTabWidget::eventFilter(watched, event);
}

void TActionTabs::drag_released() {
  tab_dragging_ = false;
  // A plain click, or a tab dragged back to its old place, leaves the order equal and starts no
  // new preview.
  if (tab_order() == order_at_press_) return;
  // The preview runs again in the new order.
  const int t = tabBar()->tabData(currentIndex()).toInt();
  if (t >= 0 && t < int(act_forms.size())) act_forms[size_t(t)]->was_changed = true;
  if (forget_actions) forget_actions();
  post(0);
}

}  // namespace pav::gui
