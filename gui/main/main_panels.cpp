/*
 * Builds the main window's column of step strip, file and editing areas and output bar, and runs
 * the floating panels opened from its buttons. A click on a guarded button first asks that panel's
 * guard, then takes the panel from the provider, places it and records it under its code with an
 * event filter; the format picker is built here instead. When a tracked panel hides, eventFilter
 * tells the guard, passes the panel to the closer for freeing, and lets the file list have its
 * keys back if no other panel is open. The tips bubble runs on two timers, one to hide it and one
 * to delay rebuilding its tips. The provider, the hooks and the text store start out empty and are
 * tested before use.
 */
#include "gui/main/main_panels.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/common/format_panel.h"
#include "gui/common/lang_strings.h"
#include "gui/common/named_widget.h"
#include "gui/logic/gui_paths.h"
#include "gui/logic/output_formats.h"
#include "gui/logic/panel_place.h"
#include "gui/logic/settings_categories.h"
#include "gui/logic/tips_rules.h"
#include "gui/main/output_bar.h"
#include "gui/main/steps_bar.h"
#include "gui/main/tips_bubble.h"
#include "gui/settings/category_panel.h"
#include "settings/main_settings.h"

namespace pav::gui {

namespace {

// The panels Escape closes, in the order it closes them.
constexpr int kEscapeOrder[] = {kColorDialog,     kSaveToPanel,  kFormatSettingsPanel, kFormatPicker,
                                kLoadingPanel,    kAddFilesPopup, kViewPopup,          kSavingPanel,
                                kFileNamePopup,   kMainMenuPanel, kActionPopup,        kDisableTipsPopup};

// The empty layout without margins lets whatever another window adds reach the edges of the area.
QWidget* area(const char* name, QWidget* parent) {
  auto* w = named<QWidget>(name, parent);
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  return w;
}

// The hint also serves as the accessible name, since a button that shows only an icon has no text
// to be read out.
QToolButton* icon_button(const char* name, QStyle::StandardPixmap icon, const QString& hint, QWidget* parent) {
  auto* b = named<QToolButton>(name, parent);
  b->setIcon(parent->style()->standardIcon(icon));
  b->setToolTip(hint);
  b->setAccessibleName(hint);
  b->setAutoRaise(true);
  return b;
}

}  // namespace

// The clock is passed in, so that all times given to the guards come from one source; it is called
// here already and must not be empty. The closing show_step(1) runs while the hooks are still
// empty, so it sets up the widgets but reaches no other part of the window.
MainPanels::MainPanels(QWidget* window, QWidget* content, TMainSettings& settings, GuiHost* host,
                       std::function<Clock::time_point()> clock)
    : QObject(window), window_(window), settings_(settings), host_(host), clock_(std::move(clock)) {
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  steps_ = new StepPanel(content);
  button4_ = icon_button("Button4", QStyle::SP_FileDialogContentsView, "Loading settings", steps_);
  button3_ = icon_button("Button3", QStyle::SP_FileDialogDetailedView, "View settings", steps_);
  steps_->add_trailing(button4_);
  steps_->add_trailing(button3_);
  column->addWidget(steps_);

  auto* frame = named<QWidget>("Rect1", content);
  // A plain child widget does not paint its palette's background by itself; without this the white
  // set below would not show.
  frame->setAutoFillBackground(true);
  QPalette pal = frame->palette();
  pal.setColor(QPalette::Window, Qt::white);
  frame->setPalette(pal);
  auto* frame_column = new QVBoxLayout(frame);
  frame_column->setContentsMargins(0, 0, 0, 0);
  files_rect_ = area("FilesRect", frame);
  actions_rect_ = area("ActionsRect", frame);
  // Both areas have the same stretch, but show_step keeps one of them hidden, and a hidden widget
  // takes no room in a layout, so the visible one fills the frame.
  frame_column->addWidget(files_rect_, 1);
  frame_column->addWidget(actions_rect_, 1);
  column->addWidget(frame, 1);

  bar_ = new OutputBar(content);
  column->addWidget(bar_);
  // A child of the window and in no layout, so it can lie over the areas and the bar. This is why
  // tips_enter places it in window coordinates.
  bubble_ = new TipsBubble(window_);

  const auto now = clock_();
  // Gives each guarded panel its entry, starting from the present time. Codes left out here, such
  // as the view popup, have no guard and can be opened again at once.
  for (int code : {kFormatPicker, kSaveToPanel, kFormatSettingsPanel, kLoadingPanel, kSavingPanel})
    guards_[code] = ReopenGuard(now);

  connect(steps_, &StepPanel::step_clicked, this, [this](int step) {
    show_step(step);
    if (hooks.update_files_actions) hooks.update_files_actions();
  });
  connect(bar_->format_button(), &QAbstractButton::clicked, this, [this] { Panel1Click(); });
  connect(bar_->folder_button(), &QAbstractButton::clicked, this, [this] { Panel4Click(); });
  connect(bar_->format_settings(), &QAbstractButton::clicked, this, &MainPanels::Rectangle68Click);
  connect(bar_->saving_settings(), &QAbstractButton::clicked, this, [this] { Rectangle69Click(); });
  connect(button4_, &QAbstractButton::clicked, this, &MainPanels::Button4Click);
  connect(button3_, &QAbstractButton::clicked, this, &MainPanels::Button3Click);

  // Leaves one second for the pointer to travel from the button to the bubble: entering the bubble
  // stops the timer, and leaving it starts the second afresh.
  timer_tips_.setSingleShot(true);
  timer_tips_.setInterval(1000);
  connect(&timer_tips_, &QTimer::timeout, bubble_, &QWidget::hide);
  // Each start begins the 500 ms again, so a burst of changes ends in one rebuild: changes at 0,
  // 200 and 400 ms update the tips at 900 ms.
  timer_files_actions_tips_.setSingleShot(true);
  timer_files_actions_tips_.setInterval(500);
  connect(&timer_files_actions_tips_, &QTimer::timeout, this, &MainPanels::update_tips);
  tips_button_ = bar_->tips_button();
  bar_->tips_button()->installEventFilter(this);
  connect(bubble_, &TipsBubble::entered, this, &MainPanels::stop_tip_timer);
  connect(bubble_, &TipsBubble::left, this, [this] { timer_tips_.start(); });
  connect(bubble_, &TipsBubble::close_clicked, bubble_, &QWidget::hide);
  // Paging places the bubble again, since the next tip can need another size.
  connect(bubble_->prev_button(), &QAbstractButton::clicked, this, [this] { tips_enter(); });
  connect(bubble_->next_button(), &QAbstractButton::clicked, this, [this] { tips_enter(); });

  // Shows again whichever of these two panels still exists; panel gives null for one that has been
  // freed meanwhile.
  closer_.after_color_dialog = [this] {
    for (int code : {kLoadingPanel, kFormatSettingsPanel})
      if (QWidget* p = panel(code)) {
        if (provider) provider->panel_back(p);
        p->show();
      }
  };
  closer_.after_tick = [this] {
    if (window_) window_->update();
  };
  show_step(1);
}

MainPanels::~MainPanels() = default;

// Null for a code that was never recorded and also for a panel deleted since, because the QPointer
// clears itself while its entry stays in the map.
QWidget* MainPanels::panel(int code) const {
  const auto it = panels_.find(code);
  return it == panels_.end() ? nullptr : it->second.data();
}

// Any value other than 1 opens the editing step. Each branch hides the old area before it shows
// the new one, so the two do not share the frame for a moment, and the signal goes out last, when
// widgets and hooks are already in the new state.
void MainPanels::show_step(int step) {
  if (step == 1) {
    steps_->set_step(1);
    actions_rect_->hide();
    files_rect_->show();
    files_rect_->setFocus();
    button3_->show();
    current_step_ = 1;
    if (hooks.key_actions) hooks.key_actions(true);
  } else {
    const int count = hooks.file_count ? hooks.file_count() : 0;
    int index = hooks.current_file_index ? hooks.current_file_index() : -1;
    // With files listed but no valid current one, the first becomes current: for 3 files, both -1
    // and 5 turn into 0. In an empty list the index stays as it was, and -1 then skips the preview
    // check.
    if (count > 0 && (index < 0 || index >= count)) {
      index = 0;
      if (hooks.set_current_file_index) hooks.set_current_file_index(0);
    }
    if (index >= 0 && hooks.check_previewed_file) hooks.check_previewed_file(index);
    steps_->set_step(2);
    files_rect_->hide();
    actions_rect_->show();
    actions_rect_->setFocus();
    button3_->hide();
    current_step_ = 2;
    if (hooks.key_actions) hooks.key_actions(false);
    const bool checked = hooks.preview_checked && hooks.preview_checked();
    // Navigation needs a checked preview and a neighbour to go to: with 3 files, index 0 allows
    // only next, 1 allows both and 2 only previous.
    if (hooks.image_navigation) hooks.image_navigation(checked && index > 0, checked && index < count - 1);
    if (checked && hooks.preview_changed) hooks.preview_changed();
  }
  emit step_changed(current_step_);
}

// The property marks a control in motion, so that a second call during the shake is ignored.
// Otherwise that call would take a displaced position for the resting place and leave the control
// there.
void MainPanels::shake(QWidget* control) {
  if (!control || control->property("pav_shaking").toBool()) return;
  control->setProperty("pav_shaking", true);
  const QPoint p0 = control->pos();
  auto* a = new QPropertyAnimation(control, "pos", control);
  a->setDuration(100);
  const int dx[] = {0, -10, 8, -5, 3, 0};
  // Spreads the six offsets evenly over the 100 ms: 10 pixels left at 20 ms, 8 right at 40, 5 left
  // at 60, 3 right at 80, and home at 100.
  for (int i = 0; i < 6; ++i) a->setKeyValueAt(i / 5.0, p0 + QPoint(dx[i], 0));
  // With the control as context object, the handler is not called once the control is gone; the
  // animation is its child and goes with it.
  connect(a, &QPropertyAnimation::finished, control, [control, p0] {
    control->move(p0);
    control->setProperty("pav_shaking", false);
  });
  a->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainPanels::SetPanel1Color(std::uint32_t color) {
  // A plain format's white tile shows as the plain button, and the setting keeps what is shown.
  const std::uint32_t shown = color == kWhite ? kPlainButton : color;
  bar_->format_button()->set_fill(shown);
  settings_.dest_color = shown;
}

// Stores the code trimmed and in lower case, so " PNG " becomes "png", and a blank one falls back
// to jpg. The settings button is enabled from the stored value, so that comes last.
void MainPanels::set_active_ext_settings(const QString& code, const QString& last_exts) {
  const QString ext = code.trimmed().isEmpty() ? QString("jpg") : code.trimmed().toLower();
  settings_.dest_ext = ext.toStdString();
  settings_.last_exts = last_exts.toStdString();
  bar_->format_settings()->setEnabled(has_format_settings(settings_.dest_ext));
}

void MainPanels::read_from_settings() {
  const QString code = QString::fromStdString(display_code(settings_.dest_ext));
  std::uint32_t color = settings_.dest_color;
  // The top byte is the opacity: 0x00FF8000 is replaced by the format's own colour, while
  // 0xFFFF8000 is kept. SetPanel1Color then writes the result back into the settings.
  if ((color >> 24) == 0) color = get_ext_color(code.toStdString());  // never a transparent button
  SetPanel1Color(color);
  bar_->format_button()->setText(code);
  bar_->format_button()->updateGeometry();
  bar_->format_settings()->setEnabled(has_format_settings(code.toLower().toStdString()));
  update_folder_text();
}

// The folder button's caption in the words of the current language.
void MainPanels::update_folder_text() {
  TfLangStrings* store = lang_strings ? lang_strings() : nullptr;
  // An empty text counts as missing and gives way to the English fallback, so the caption can also
  // be built before there is a text store.
  auto text = [store](const char* label, const char* fallback) {
    const QString t = store ? store->text(label) : QString();
    return (t.isEmpty() ? QString(fallback) : t).toStdString();
  };
  const Destination d = current_destination(settings_, with_trailing_slash(gui_paths().pictures_folder),
                                            text("Label17", "Converted"));
  bar_->set_folder_text(QString::fromStdString(
      destination_text(d, text("Label19", "Same as source folder"), text("Label20", "Subfolder:"))));
}

// The button is the source here: its caption in lower case becomes the extension, so the caption
// must stay a bare format code. The tips are rebuilt afterwards because they depend on these
// settings.
void MainPanels::write_to_settings() {
  settings_.dest_ext = bar_->format_button()->text().toLower().toStdString();
  settings_.dest_color = bar_->format_button()->fill();
  update_tips();
}

void MainPanels::apply_lang() {
  if (TfLangStrings* store = lang_strings ? lang_strings() : nullptr)
    steps_->set_texts(store->text("Label1"), store->text("Label2"));
  if (hooks.update_files_actions) hooks.update_files_actions();
  update_folder_text();
  // Comes last, once the step texts and the folder caption are in the new language.
  set_save_to_size();
}

void MainPanels::set_save_to_size() {
  if (loading_app && loading_app()) return;
  bar_->set_save_to_size();
}

// Finds the global position that puts a panel just over a button, going by the panel's direct
// child "Panel1" where there is one, so that a border around it does not count. It also resizes
// the panel to its hint, which callers may rely on afterwards.
QPoint MainPanels::above(QWidget* button, QWidget* panel, int dx, int dy) const {
  // The panel's own size comes from its layout, which a panel not yet shown has not run.
  // (adjustSize would hold a window to two thirds of the screen and squeeze a tall page.)
  if (QLayout* l = panel->layout()) l->activate();
  panel->resize(panel->sizeHint().expandedTo(panel->minimumSizeHint()));
  // Runs the layout again for the new size, because the geometry of Panel1 is read just below.
  if (QLayout* l = panel->layout()) l->activate();
  const QPoint g = button->mapToGlobal(QPoint(0, 0));
  QWidget* body = panel->findChild<QWidget*>("Panel1", Qt::FindDirectChildrenOnly);
  const QRect b = body ? body->geometry() : QRect(QPoint(0, 0), panel->size());
  // For a button at 300, 700 and a Panel1 of 200 by 150 lying at 20, 10 inside its panel, offsets
  // of 1 and -10 give 281, 530. Panel1 then starts at x 301 and ends at y 690, 10 pixels above the
  // button.
  const QPoint at(g.x() - b.x() + dx, g.y() - b.height() - b.y() + dy);
  // Never past the screen's edge: a maximised window's bar lies at its bottom.
  QScreen* screen = button->screen() ? button->screen() : QGuiApplication::primaryScreen();
  if (!screen) return at;
  const QRect work = screen->availableGeometry();
  const PlaceRect r = keep_in_area({at.x(), at.y(), panel->width(), panel->height()},
                                   {work.x(), work.y(), work.width(), work.height()});
  return {r.x, r.y};
}

// Tracks the panel before showing it, so that eventFilter sees even an immediate hide, and moves
// it first so that it does not appear in its old place.
void MainPanels::show_tracked(QWidget* panel, int code, const QPoint& top_left) {
  track_panel(panel, code);
  panel->move(top_left);
  panel->show();
  panel->raise();
}

void MainPanels::show_beside(QWidget* panel, int code, QWidget* button, const QPoint& otherwise) {
  auto* category = qobject_cast<CategoryPanel*>(panel);
  if (!category) return show_tracked(panel, code, otherwise);
  track_panel(panel, code);
  category->show_at(button);
}

// The map keeps the latest panel under each code, and the filter ends up installed once, however
// often the same panel is handed in.
void MainPanels::track_panel(QWidget* panel, int code) {
  if (!panel) return;
  panels_[code] = panel;
  panel->removeEventFilter(this);
  panel->installEventFilter(this);
}

// The picker is built at the first opening and then reused; the QPointer lets it be built again
// should it have been deleted. It does not go through track_panel, so its closed signal informs
// the guard in place of eventFilter, and it is not passed to the closer.
void MainPanels::Panel1Click(bool by_code) {
  // The guard knows when the panel last closed and can refuse a click that follows too soon, such
  // as the one on this button that has just closed the panel.
  if (!guards_[kFormatPicker].may_open(clock_())) return;
  auto_show = by_code;
  if (!picker_) {
    picker_ = new TfFormatPanel(settings_, host_, window_);
    connect(picker_, &TfFormatPanel::chosen, this, [this](const QString& code, std::uint32_t fill, const QString& last) {
      bar_->format_button()->setText(code);
      bar_->format_button()->updateGeometry();
      SetPanel1Color(fill);
      set_active_ext_settings(code, last);
      set_save_to_size();
    });
    connect(picker_, &TfFormatPanel::closed, this, [this] {
      guards_[kFormatPicker].closed(clock_());
      update_tips();
    });
  }
  picker_->main = true;
  // Set at each opening, since the picker outlives changes to the file list and the action tabs.
  picker_->sources = ext_list;
  picker_->actions = hooks.action_tabs && hooks.action_tabs() > 0;
  // Recorded by hand, so that escape and panel_hidden can find the picker like the tracked panels.
  panels_[kFormatPicker] = picker_.data();
  picker_->move(above(bar_->format_button(), picker_, 1 - 54, -10));
  picker_->show();
}

void MainPanels::Panel4Click(bool by_code) {
  if (!guards_[kSaveToPanel].may_open(clock_()) || !provider) return;
  TfLangStrings* store = lang_strings ? lang_strings() : nullptr;
  const QString converted = store ? store->text("Label17") : QString();
  // Computed in the same way as in update_folder_text, so the panel starts from the destination
  // that the button shows.
  const Destination d = current_destination(settings_, with_trailing_slash(gui_paths().pictures_folder),
                                            (converted.isEmpty() ? QString("Converted") : converted).toStdString());
  auto_show = by_code;
  if (hooks.key_actions) hooks.key_actions(false);
  QWidget* p = provider->save_to_panel(d, bar_->folder_button()->width());
  if (p) show_tracked(p, kSaveToPanel, above(bar_->folder_button(), p, 1, -10 + 2));
}

void MainPanels::Rectangle68Click() {
  if (!guards_[kFormatSettingsPanel].may_open(clock_())) return;
  auto_show = false;
  if (hooks.key_actions) hooks.key_actions(false);
  // The page is chosen by the caption on the button, so it belongs to the format the user sees. A
  // format without a page gives an empty result, and no panel opens.
  const auto page = format_settings_page(bar_->format_button()->text().toStdString());
  if (!page || !provider) return;
  QWidget* p = provider->format_settings_panel(page->page, page->width, page->height);
  if (p) show_tracked(p, kFormatSettingsPanel, above(bar_->format_settings(), p, 1, -10 + 14));
}

void MainPanels::Rectangle69Click(bool by_code) {
  if (!guards_[kSavingPanel].may_open(clock_()) || !provider) return;
  auto_show = by_code;
  if (hooks.key_actions) hooks.key_actions(false);
  QWidget* p = provider->saving_panel(saving_categories(settings_.dest_ext, ext_list));
  if (!p) return;
  // Has to run before the panel's width is used on the next line, since above gives the panel its
  // size; with an earlier width the right edges would not meet.
  QPoint at = above(bar_->saving_settings(), p, 0, -10);
  at.rx() += bar_->saving_settings()->width() - p->width();  // right edges line up
  show_beside(p, kSavingPanel, bar_->saving_settings(), at);
}

void MainPanels::Button4Click() {
  // Takes the focus out of a field that still has it, so that its edit ends before the panel is
  // built.
  if (QWidget* f = window_->focusWidget()) f->clearFocus();
  if (!guards_[kLoadingPanel].may_open(clock_()) || !provider) return;
  if (hooks.key_actions) hooks.key_actions(false);
  QWidget* p = provider->loading_panel(loading_categories(settings_.dest_ext, ext_list));
  if (!p) return;
  const QPoint g = button4_->mapToGlobal(QPoint(button4_->width(), button4_->height() + 5));
  show_beside(p, kLoadingPanel, button4_, {g.x() - p->width(), g.y()});
}

// Unlike the other panel buttons this one asks no guard and leaves the file list's keys as they
// are.
void MainPanels::Button3Click() {
  if (QWidget* f = window_->focusWidget()) f->clearFocus();
  if (!provider) return;
  QWidget* p = provider->view_popup();
  if (!p) return;
  const QPoint g = button3_->mapToGlobal(QPoint(button3_->width(), button3_->height() + 5));
  show_tracked(p, kViewPopup, {g.x() - p->width(), g.y()});
}

// Skips panels that are freed or already hidden. Closing one brings its hide event back through
// eventFilter at once, so the keys return within this loop when the last tracked panel goes. The
// bubble stays when the call comes from the tips button, which is about to show it.
void MainPanels::escape(bool from_key) {
  for (int code : kEscapeOrder)
    if (QWidget* p = panel(code); p && p->isVisible()) p->close();
  if (from_key) bubble_->hide();
}

// However a panel went (its buttons, Escape, a click elsewhere), the file list's keys come back
// once no other panel is open, and the keyboard goes to the list when the panel had it.
void MainPanels::panel_hidden(QWidget* gone) {
  // The panel had the keyboard if eventFilter noted it while it was being hidden, or if it is
  // still the active window. The note is cleared at once, so that it cannot count for a later
  // panel.
  const bool had_keyboard = gone == hid_with_keyboard_ || QApplication::activeWindow() == gone;
  hid_with_keyboard_ = nullptr;
  for (const auto& [code, p] : panels_)
    if (p && p != gone && p->isVisible()) return;
  if (hooks.key_actions) hooks.key_actions(current_step() == 1);
  // The focus goes back only in step 1 and only for a panel whose parent lies in this window; in
  // step 2 the file list is hidden.
  if (current_step() != 1 || !gone->parentWidget() || gone->parentWidget()->window() != window_) return;
  // A panel left for another program gives nothing back; one that closed itself, or for a
  // click on this window, hands the keyboard to the list.
  if (had_keyboard) window_->activateWindow();
  else if (QApplication::activeWindow() != window_) return;
  if (hooks.focus_list) hooks.focus_list();
}

// Works out the tips from the settings, the listed extensions and the number of action tabs. It
// runs when the picker closes, when the format is written back, and after the short delay that
// files_or_actions_changed starts.
void MainPanels::update_tips() {
  TfLangStrings* store = lang_strings ? lang_strings() : nullptr;
  const TipsPlan plan = plan_tips(settings_, ext_list, hooks.action_tabs ? hooks.action_tabs() : 0);
  std::vector<TipPanel*> tips;
  bubble_->set_tips({}, store);  // every tip back in the store first
  if (store) {
    // The store gets the current size and method before the tips are fetched from it below, so
    // that they are in place when the bubble takes the tips.
    if (!plan.v2r_size.empty()) store->set_vector_to_raster_size(settings_.v2r_width, settings_.v2r_height);
    store->set_raster_to_vector_method(plan.ras2vec_method);
    // A layout for which the store has no tip is left out, so there may be fewer tips than the
    // plan names, or none, which hides the button and the bubble.
    for (const std::string& layout : plan.layouts)
      if (TipPanel* t = store->tip(QString::fromStdString(layout))) tips.push_back(t);
  }
  bubble_->set_tips(tips, store);
  have_tips_ = !tips.empty();
  QToolButton* button = bar_->tips_button();
  button->setIcon(window_->style()->standardIcon(plan.warning ? QStyle::SP_MessageBoxWarning
                                                              : QStyle::SP_MessageBoxInformation));
  button->setProperty("warning", plan.warning);
  // The button needs both a tip to show and the user's consent through show_tips.
  button->setVisible(have_tips_ && settings_.show_tips);
  if (!have_tips_)
    bubble_->hide();
  else if (bubble_->isVisible())
    tips_enter();
  emit tips_updated();
}

void MainPanels::files_or_actions_changed() { timer_files_actions_tips_.start(); }

void MainPanels::stop_tip_timer() { timer_tips_.stop(); }

// Only places the bubble and does not show it, so paging and a rebuild can move it without opening
// it. Both positions are mapped to the window, the bubble's parent.
void MainPanels::tips_enter() {
  QToolButton* b = bar_->tips_button();
  bubble_->place(QRect(b->mapTo(window_, QPoint(0, 0)), b->size()), bar_->mapTo(window_, QPoint(0, 0)).y());
}

// The bubble is hidden first because the dialog is modal, and the bubble would otherwise stay up
// beneath it.
void MainPanels::show_saving_settings(int page) {
  bubble_->hide();
  if (provider) provider->show_saving_settings(page);
}

void MainPanels::show_loading_settings(int page) {
  bubble_->hide();
  if (provider) provider->show_loading_settings(page);
}

// Serves the tips button and the tracked panels. It only listens: the button's events return false
// and the rest go to the base class, so they all still reach their widget.
bool MainPanels::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tips_button_) {
    switch (event->type()) {
      case QEvent::Enter:
        if (settings_.show_tips && have_tips_) {
          // Closes the other panels before the bubble comes up, and the next line stops a pending
          // hide from an earlier leave, which would otherwise close the bubble soon after it
          // opened.
          escape(false);
          timer_tips_.stop();
          tips_enter();
          bubble_->show();
          bubble_->raise();
        }
        break;
      case QEvent::Leave:
        if (have_tips_) timer_tips_.start();
        break;
      case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton && provider)
          if (QWidget* p = provider->disable_tips_popup()) show_tracked(p, kDisableTipsPopup, QCursor::pos());
        break;
      default:
        break;
    }
    return false;
  }
  // Hiding a window that has the keyboard takes the activation away before the hide is told.
  if (event->type() == QEvent::WindowDeactivate && watched->isWidgetType() && static_cast<QWidget*>(watched)->isHidden())
    hid_with_keyboard_ = watched;
  if (event->type() == QEvent::Hide) {
    for (const auto& [code, p] : panels_)
      if (p == watched) {
        // The count test keeps the index operator from creating a guard for a popup that has none.
        if (guards_.count(code)) guards_[code].closed(clock_());
        // Freed later and not here, because the panel is still in the middle of its own hide event
        // and deleting it now would destroy an object in use.
        closer_.close_later(p, code);
        panel_hidden(p);
        break;
      }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace pav::gui
