/*
 * Shows a settings dialog's own page control in a small popup with a tab strip. open() moves the
 * control here and has the dialog read the settings, select() switches the page and adapts the
 * height, fit() settles the layout and place() aims the pointer at the anchor button. Apply writes
 * through the dialog. Closing, hiding and destruction each give the control back, while
 * must_stay() holds the panel open when a picker takes the activation.
 */
#include "gui/settings/category_panel.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "gui/common/gui_host.h"
#include "gui/common/named_widget.h"
#include "gui/common/panel_pointer.h"
#include "gui/logic/loading_pages.h"
#include "gui/logic/panel_place.h"
#include "gui/logic/saving_pages.h"
#include "gui/logic/settings_categories.h"
#include "gui/settings/additional_settings.h"
#include "gui/settings/category_dialog.h"
#include "gui/settings/loading_settings.h"
#include "gui/settings/settings_pages_view.h"
#include "gui/settings/tab_strip_widget.h"

namespace pav::gui {

CategoryPanel::CategoryPanel(Kind kind, CategoryDialog* dialog, GuiHost* host, QWidget* parent)
    : QWidget(parent, Qt::Popup), kind_(kind), dialog_(dialog), host_(host) {
  const bool loading = kind == Kind::Loading;
  setObjectName(loading ? "fLoadingPanel" : "fAdditionalPanel");
  setWindowTitle(loading ? tr("Loading settings") : tr("Additional settings"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  // Room for the pointer: at the right of the loading panel, below the saving panel.
  column->setContentsMargins(10, 10, 10 + (loading ? kPanelPointer : 0), 10 + (loading ? 0 : kPanelPointer));
  auto* back = named<QWidget>("Rectangle1", this);
  back->setAutoFillBackground(true);
  QPalette grey = back->palette();
  grey.setColor(QPalette::Window, QColor::fromRgba(0xFFEDEFF1));
  back->setPalette(grey);
  auto* back_column = new QVBoxLayout(back);
  back_column->setContentsMargins(0, 0, 0, 0);
  strip_ = new TabStripWidget(back);
  strip_->setObjectName("FlowLayout1");
  strip_->set_min_width(loading ? 60 : 40);
  strip_->setMinimumWidth(484);
  const int count = loading ? loading_pages::kPageCount : saving_pages::kPageCount;
  for (int label = 1; label <= count; ++label) {
    const std::string caption = loading ? loading_category_name(label) : saving_category_name(label);
    // Labels count from 1 and pages from 0: label 3 is named Label_03 and selects page 2.
    strip_->add_tab(QString("Label_%1").arg(label, 2, 10, QChar('0')), QString::fromStdString(caption).trimmed(), label - 1);
  }
  back_column->addWidget(strip_);
  column->addWidget(back);
  layout1_ = named<QWidget>("Layout1", this);
  layout1_column_ = new QVBoxLayout(layout1_);
  layout1_column_->setContentsMargins(4, kind == Kind::Saving ? 10 : 4, 4, 4);
  column->addWidget(layout1_, 1);
  auto* bottom = new QHBoxLayout;
  auto* link = named<QPushButton>("Label1", loading ? tr("Show all loading settings") : tr("Show all saving settings"), this);
  link->setFlat(true);
  link->setCursor(Qt::PointingHandCursor);
  link->setStyleSheet("QPushButton { color: #1a5fb4; text-decoration: underline; border: none; }");
  bottom->addWidget(link);
  bottom->addStretch(1);
  auto* apply = named<QPushButton>("Button1", tr("Apply"), this);
  auto* cancel = named<QPushButton>("Button2", tr("Cancel"), this);
  for (QPushButton* b : {apply, cancel}) {
    b->setMinimumSize(80, 27);
    bottom->addWidget(b);
  }
  column->addLayout(bottom);
  connect(apply, &QPushButton::clicked, this, &CategoryPanel::Button1Click);
  connect(cancel, &QPushButton::clicked, this, &CategoryPanel::Button2Click);
  connect(link, &QPushButton::clicked, this, &CategoryPanel::Label1Click);
  connect(strip_, &TabStripWidget::page_selected, this, &CategoryPanel::select);
  if (host_) add_screenshot_shortcut(this, host_);
  // Clearing close1 makes must_stay() hold a loading panel open. The callback captures this panel,
  // so the destructor has to remove it.
  if (auto* d = qobject_cast<TfLoadingSettings*>(dialog_)) d->before_picker = [this] { close1 = false; };
}

CategoryPanel::~CategoryPanel() {
  // The page control belongs to the dialog; left as a child of layout1_, it would be deleted along
  // with the panel.
  give_back();
  if (auto* d = qobject_cast<TfLoadingSettings*>(dialog_)) d->before_picker = nullptr;
}

void CategoryPanel::open(TMainSettings& settings, std::vector<int> pages) {
  if (!dialog_) return;
  if (host_) host_->translate(this);  // before the strip measures its captions
  settings_ = &settings;
  // The first category is always offered.
  if (std::find(pages.begin(), pages.end(), 0) == pages.end()) pages.insert(pages.begin(), 0);
  for (StripTabLabel* l : strip_->labels())
    l->setVisible(std::find(pages.begin(), pages.end(), l->page()) != pages.end());
  // The dialog reads from and writes to its own pointer, so it is set before read_settings() below
  // and before Apply can be pressed.
  dialog_->set_settings(&settings);
  QStackedWidget* control = dialog_->TabControl1();
  control->setParent(layout1_);
  layout1_column_->addWidget(control);
  dialog_->read_settings();
  if (auto* d = qobject_cast<TfAdditional*>(dialog_)) d->thumb_box_refresh();
  // setParent() left the control hidden.
  control->show();
  fit();
  // The caller's order decides the opening page: {3, 5} becomes {0, 3, 5} and opens page 0, while
  // {3, 0} opens page 3.
  select(pages.front());
}

int CategoryPanel::shown_page() const { return dialog_ ? dialog_->TabControl1()->currentIndex() : -1; }

void CategoryPanel::select(int page) {
  if (!dialog_) return;
  QStackedWidget* control = dialog_->TabControl1();
  // lent_title_ is the page whose title is hidden at present. That title comes back before the new
  // one is hidden, and give_back() relies on the same field.
  if (QWidget* t = dialog_->view()->title_block(lent_title_)) t->show();
  control->setCurrentIndex(page);
  // Only the shown page counts for the panel's size; its title stays in the full dialog.
  for (int i = 0; i < control->count(); ++i)
    control->widget(i)->setSizePolicy(i == page ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                      i == page ? QSizePolicy::Preferred : QSizePolicy::Ignored);
  if (QWidget* t = dialog_->view()->title_block(page)) t->hide();
  // The page area takes the shown page's height: the page control would answer for the
  // tallest of its word-wrapped pages.
  QWidget* shown = control->widget(page);
  // The width the page will have, less the 4 pixel margins at the left and right. With the strip's
  // minimum of 484 and a page area no wider than that, it is 476. Word-wrapped pages derive their
  // height from it.
  const int w = std::max(strip_->minimumWidth(), layout1_->width()) - 8;
  const QMargins m = layout1_column_->contentsMargins();
  layout1_->setFixedHeight((shown->hasHeightForWidth() ? shown->heightForWidth(w) : shown->sizeHint().height()) +
                           m.top() + m.bottom());
  // Recorded only after the old title was restored above; set earlier, it would leave that title
  // hidden in the full dialog.
  lent_title_ = page;
  {
    const QSignalBlocker quiet(strip_);  // the strip tells of its own clicks only
    strip_->select_page(page);
  }
  fit();
}

void CategoryPanel::fit() {
  // The strip takes its width first, so its rows, and with them the panel's height, are final.
  layout()->activate();
  strip_->relayout();
  // Drops the size hints cached before the strip arranged its rows, so the second activation
  // measures the strip's new height.
  layout()->invalidate();
  layout()->activate();
  resize(sizeHint().expandedTo(minimumSizeHint()));
  place();  // a new height keeps the pointer on the button
}

QRect CategoryPanel::body_rect() const {
  return kind_ == Kind::Loading ? rect().adjusted(0, 0, -kPanelPointer, 0) : rect().adjusted(0, 0, 0, -kPanelPointer);
}

// pointer_ is the distance along the body's edge to the middle of the pointer, as place() stored
// it; a negative value falls back to the middle of that edge. The rectangle is twice as long as it
// is deep and starts one pixel past the body, because right() and bottom() name the last pixel
// inside.
QRect CategoryPanel::pointer_rect() const {
  const QRect b = body_rect();
  if (kind_ == Kind::Loading) {
    const int mid = pointer_ < 0 ? b.height() / 2 : pointer_;
    return {b.right() + 1, mid - kPanelPointer, kPanelPointer, 2 * kPanelPointer};
  }
  const int mid = pointer_ < 0 ? b.width() / 2 : pointer_;
  return {mid - kPanelPointer, b.bottom() + 1, 2 * kPanelPointer, kPanelPointer};
}

void CategoryPanel::show_at(QWidget* button) {
  // Set before fit(), since place() does nothing without an anchor.
  anchor_ = button;
  fit();
  show();
  raise();
}

void CategoryPanel::place() {
  if (!anchor_) return;
  const QRect b = body_rect();
  const QPoint g = anchor_->mapToGlobal(QPoint(0, 0));
  QScreen* screen = anchor_->screen() ? anchor_->screen() : QGuiApplication::primaryScreen();
  // If there is no screen to ask, a square of 32768 pixels serves as the work area.
  const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 15, 1 << 15);
  // The size passed is the body's, without the pointer. The answer holds the window's position and
  // the pointer's offset along the edge.
  const PanelPlace at =
      category_panel_place(kind_ == Kind::Loading ? PointerSide::Right : PointerSide::Bottom,
                           {g.x(), g.y(), anchor_->width(), anchor_->height()}, b.width(), b.height(),
                           {work.x(), work.y(), work.width(), work.height()});
  // Stored before update_shape(), which cuts the mask from pointer_rect().
  pointer_ = at.pointer;
  move(at.x, at.y);
  update_shape();
}

void CategoryPanel::update_shape() {
  // The window is the body and the pointer; the rest of its rectangle is not there.
  QRegion shape(body_rect());
  shape += QRegion(pointer_triangle(QRectF(pointer_rect()), kind_ == Kind::Loading ? Qt::RightEdge : Qt::BottomEdge)
                       .toFillPolygon()
                       .toPolygon());
  setMask(shape);
  update();
}

void CategoryPanel::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The mask does not follow a resize, so it is cut again from the new body and pointer
  // rectangles.
  update_shape();
}

void CategoryPanel::paintEvent(QPaintEvent*) {
  // A thin outline keeps the body apart from the window below it.
  QPainter p(this);
  p.setPen(QPen(QColor(0xB4, 0xB9, 0xBE), 1));
  // The half pixel inset puts the line on pixel centres, inside the body.
  p.drawRect(QRectF(body_rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  // A saving panel needs no fill here: its pointer shows the window's own background through the
  // mask.
  if (kind_ == Kind::Loading) p.fillPath(pointer_triangle(QRectF(pointer_rect()), Qt::RightEdge), pointer_colour());
}

QColor CategoryPanel::pointer_colour() const {
  // The loading pointer stands beside the strip: white like the selected tab of a single row,
  // the strip's grey once there are more rows. The saving pointer keeps the body's colour.
  if (kind_ == Kind::Saving) return palette().color(QPalette::Window);
  return strip_->strip().rows() <= 1 ? QColor(Qt::white) : QColor::fromRgba(0xFFEDEFF1);
}

void CategoryPanel::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Fits again now that the panel is being shown, which also places it and renews its mask.
  fit();
}

// A loading panel goes by close1, which the before_picker callback clears. A saving panel goes by
// the dialog's show_dialog, which is true while a picker is open. If the dialog is not a
// TfAdditional, the saving panel may close.
bool CategoryPanel::must_stay() const {
  if (kind_ == Kind::Loading) return !close1;
  auto* d = qobject_cast<TfAdditional*>(dialog_);
  return d && d->show_dialog;
}

// One closing can run this several times, from closeEvent(), hideEvent() and the destructor;
// take_back_pages() returns at once when the control is already back.
void CategoryPanel::give_back() {
  if (!dialog_) return;
  if (QWidget* t = dialog_->view()->title_block(lent_title_)) t->show();
  QStackedWidget* control = dialog_->TabControl1();
  // Undoes the Ignored policies set by select(), so that every page counts for the size of the
  // full dialog again.
  for (int i = 0; i < control->count(); ++i) control->widget(i)->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  dialog_->take_back_pages();
}

void CategoryPanel::Button1Click() {
  // A refused write returns before close(), so the page control stays in the panel and its message
  // can be read.
  if (dialog_ && !dialog_->write_settings()) return;  // the page says why
  close();
}

void CategoryPanel::Button2Click() { close(); }

void CategoryPanel::Label1Click() {
  // The page, the settings and the dialog are copied to locals because close() may hand the panel
  // to the host to be freed. The QPointer tells whether the dialog still exists afterwards. Edits
  // not yet applied are not carried over, as the dialog reads the settings again when it shows.
  const int page = shown_page();
  TMainSettings* s = settings_;
  QPointer<CategoryDialog> d = dialog_;
  close();
  if (d && s) {
    d->show_all();
    d->open_modal(*s, page);
  }
}

void CategoryPanel::closeEvent(QCloseEvent* e) {
  // An ignored close skips everything below: the pages stay in the panel and the host is not asked
  // to free it.
  if (must_stay()) {
    e->ignore();
    return;
  }
  // The control goes back before the host is told to free the panel, since a child would go with
  // its parent.
  give_back();
  QWidget::closeEvent(e);
  if (key_actions_on) key_actions_on();
  if (host_) host_->free_later(this, free_code());
}

void CategoryPanel::hideEvent(QHideEvent* e) {
  if (deactivated) deactivated();
  // hide() sends no close event, so the pages are given back here as well.
  give_back();
  QWidget::hideEvent(e);
}

void CategoryPanel::changeEvent(QEvent* e) {
  // The panel closes when another window becomes active. The visibility test leaves out activation
  // changes that arrive once it is hidden, and must_stay() those caused by its own picker.
  if (e->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() && !must_stay()) close();
  QWidget::changeEvent(e);
}

}  // namespace pav::gui
