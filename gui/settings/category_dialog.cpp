/*
 * The frame around a settings dialog's pages, with the steps of showing and confirming. A derived
 * class makes the view and the page control and passes them to build(). Each show takes the page
 * control back if a panel has borrowed it, selects the page in ind and calls read_settings(); OK
 * closes the dialog only if write_settings() agrees. A single-shot timer, started by focus or by a
 * show, scrolls the category list later.
 */
#include "gui/settings/category_dialog.h"

#include <QAction>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "gui/common/gui_host.h"
#include "gui/common/named_widget.h"
#include "gui/settings/settings_pages_view.h"

namespace pav::gui {

namespace {
constexpr QRgb kBackground = 0xFFEDEFF1;
}

// view_, pages_ and scroll_ stay null until the derived class calls build(), which is why several
// methods test for them.
CategoryDialog::CategoryDialog(GuiHost* host, QWidget* parent, const QString& object_name, const QString& caption)
    : QDialog(parent), host_(host) {
  setObjectName(object_name);
  setWindowTitle(" " + caption.trimmed());
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(kBackground));
  setPalette(pal);
  focus_scroll_.setSingleShot(true);
  focus_scroll_.setInterval(500);
  // The target is a QPointer, so a button deleted during the half second is skipped.
  connect(&focus_scroll_, &QTimer::timeout, this, [this] {
    if (focus_scroll_target_ && scroll_) scroll_->ensureWidgetVisible(focus_scroll_target_, 0, 0);
  });
}

void CategoryDialog::build(SettingsPagesView* view, QStackedWidget* pages, const std::vector<Category>& categories) {
  view_ = view;
  pages_ = pages;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 10, 10);
  auto* body = new QHBoxLayout;
  body->setSpacing(0);
  column->addLayout(body, 1);

  scroll_ = named<QScrollArea>("VertScrollBox1", this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* flow = named<QWidget>("FlowLayout1", scroll_);
  auto* list = new QVBoxLayout(flow);
  list->setContentsMargins(8, 18, 8, 8);
  list->setSpacing(0);
  for (const Category& c : categories) {
    auto* b = named<QPushButton>(c.button, c.caption, flow);
    b->setCheckable(true);
    b->setAutoExclusive(true);
    b->setFlat(true);
    b->setMinimumHeight(32);
    b->setStyleSheet(
        "QPushButton { text-align: left; padding: 4px 10px; border: none; border-radius: 4px; }"
        "QPushButton:hover { background: #F7F8F9; } QPushButton:checked { background: white; }"
        "QPushButton:focus { outline: 1px solid #b0b0b0; }");
    connect(b, &QPushButton::clicked, this, [this, p = c.page] { select_page(p); });
    // The dialog watches its category buttons so that eventFilter() sees their focus and press
    // events.
    b->installEventFilter(this);
    list->addWidget(b);
    categories_.push_back({c.page, b});
  }
  list->addStretch(1);
  scroll_->setWidget(flow);
  // The horizontal scroll bar is off, so the box must be as wide as the list. It is measured here,
  // once every button has been added.
  scroll_->setMinimumWidth(flow->sizeHint().width() + 4);
  // The whole list shows: the dialog is as tall as its categories need.
  scroll_->setMinimumHeight(flow->sizeHint().height());
  body->addWidget(scroll_);

  layout1_ = named<QWidget>("Layout1", this);
  layout1_->setAutoFillBackground(true);
  QPalette white = layout1_->palette();
  white.setColor(QPalette::Window, Qt::white);
  layout1_->setPalette(white);
  layout1_column_ = new QVBoxLayout(layout1_);
  layout1_column_->setContentsMargins(16, 16, 16, 16);
  pages_->setParent(layout1_);
  layout1_column_->addWidget(pages_);
  body->addWidget(layout1_, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 10, 0, 0);
  buttons->addStretch(1);
  auto* ok = named<QPushButton>("AdvOk", tr("OK"), this);
  auto* cancel = named<QPushButton>("AdvCancel", tr("Cancel"), this);
  for (QPushButton* b : {ok, cancel}) {
    b->setMinimumSize(80, 27);
    buttons->addWidget(b);
  }
  ok->setDefault(true);
  column->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &CategoryDialog::AdvOkClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* esc = new QAction(this);
  esc->setObjectName("Action1");
  esc->setShortcut(QKeySequence(Qt::Key_Escape));
  connect(esc, &QAction::triggered, this, &QDialog::reject);
  addAction(esc);
  if (host_) {
    add_screenshot_shortcut(this, host_);
    attach_host_handlers(this, host_);
  }
}

bool CategoryDialog::eventFilter(QObject* watched, QEvent* event) {
  // A category reached by keyboard comes into view half a second later, unless the mouse
  // takes over first (a press would otherwise have the list jump under the pointer).
  if (event->type() == QEvent::FocusIn && qobject_cast<QPushButton*>(watched)) {
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    // A button focused by a click is already under the pointer and needs no scrolling.
    if (reason != Qt::MouseFocusReason) {
      focus_scroll_target_ = static_cast<QWidget*>(watched);
      focus_scroll_.start();
    }
  } else if (event->type() == QEvent::MouseButtonPress) {
    focus_scroll_.stop();
  }
  return QDialog::eventFilter(watched, event);
}

QWidget* CategoryDialog::category_button(int page) const {
  for (const auto& [p, b] : categories_)
    if (p == page) return b;
  return nullptr;
}

// -1 before build().
int CategoryDialog::current_page() const { return pages_ ? pages_->currentIndex() : -1; }

// Does nothing before build() or for a page out of range; with 12 pages, 0 to 11 are accepted.
// setChecked() does not emit clicked, so the buttons' handlers do not call back into this method.
void CategoryDialog::select_page(int page) {
  if (!pages_ || page < 0 || page >= pages_->count()) return;
  pages_->setCurrentIndex(page);
  for (const auto& [p, b] : categories_) b->setChecked(p == page);
  if (QWidget* b = category_button(page)) scroll_->ensureWidgetVisible(b, 0, 0);
}

// Returns at once when the page control is already in place, so repeated calls do no work.
// Otherwise it also shows the title blocks again, since CategoryPanel hides the title of the page
// it displays.
void CategoryDialog::take_back_pages() {
  if (!pages_ || pages_->parentWidget() == layout1_) return;
  pages_->setParent(layout1_);
  layout1_column_->addWidget(pages_);
  for (int i = 0; i < pages_->count(); ++i)
    if (QWidget* t = view_->title_block(i)) t->show();
  // setParent() leaves a widget hidden, so the control has to be shown explicitly.
  pages_->show();
  scroll_->raise();
}

void CategoryDialog::showEvent(QShowEvent* e) {
  // Comes first, so that the size hint, the page selection and the filling below work with the
  // pages back in this dialog.
  take_back_pages();
  if (first1) {
    first1 = false;
    // At least 700 by 444: a hint of 650 by 500 gives 700 by 500. This is done at the first show
    // only, so a size the user has chosen is kept later.
    resize(sizeHint().expandedTo(QSize(700, 444)));
    if (host_) centre_on_panel(this, *host_);
  }
  if (QWidget* f = focusWidget()) f->clearFocus();
  select_page(ind);
  read_settings();
  QDialog::showEvent(e);
  // The current category comes into view the way a focused one does, half a second on.
  if (QWidget* b = category_button(ind)) {
    focus_scroll_target_ = b;
    focus_scroll_.start();
  }
}

// Stores a pointer to the settings and the page; the filling happens in showEvent(), which exec()
// brings about. The pointer remains set after the return, so the settings must live as long as the
// dialog may use them. At the first opening the centring is left to showEvent(), because the
// dialog has not been given its size yet.
int CategoryDialog::open_modal(TMainSettings& settings, int page) {
  settings_ = &settings;
  ind = page;
  if (host_ && !first1) centre_on_panel(this, *host_);
  return exec();
}

void CategoryDialog::AdvOkClick() {
  // write_settings() has already decided by its result; on false the dialog stays open with the
  // edits still in the controls.
  if (!write_settings()) return;
  accept();
}

}  // namespace pav::gui
