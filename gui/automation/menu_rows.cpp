/*
 * Draws menu rows as labels and routes mouse and keyboard to one signal, row_clicked, so a
 * listener needn't know which was used. A row reports entered and clicked to its column, the
 * column moves the highlight to the row under the mouse, and the popup moves it with the arrow
 * keys. A row's look is rebuilt from its flags in set_highlight, which the other look setters call
 * again. Closing the popup hands it to the host, if there is one.
 */
#include "gui/automation/menu_rows.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "gui/common/gui_host.h"

namespace pav::gui {

namespace {
constexpr const char* kRowSheet = "QLabel { background: %1; padding-left: 12px; padding-right: %3px; %2 }";
constexpr int kArrowRoom = 28;  // right padding of a row with a submenu arrow
}

MenuRow::MenuRow(const QString& name, const QString& text, int tag, QWidget* parent) : QLabel(text, parent), tag_(tag) {
  setObjectName(name);
  setMinimumHeight(kMenuRowHeight);
  setAutoFillBackground(true);
  set_highlight(false);
}

void MenuRow::set_marked(bool on) {
  marked_ = on;
  set_highlight(highlight_);
}

void MenuRow::set_highlight(bool on) {
  highlight_ = on;
  // The first arg call fills %1 and %2 together and the second fills %3, which is 28 px with an
  // arrow and 16 px without.
  setStyleSheet(QString::fromLatin1(kRowSheet)
                    .arg(on ? "#EDEFF1" : "#FFFFFF", marked_ ? "font-weight: bold; color: #000000;" : "color: #000000;")
                    .arg(arrow_ ? kArrowRoom : 16));
}

void MenuRow::set_submenu_arrow(bool on) {
  arrow_ = on;
  set_highlight(highlight_);
}

void MenuRow::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!arrow_) return;
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(rect().adjusted(0, 0, -12, 0), Qt::AlignRight | Qt::AlignVCenter, QString::fromUtf8("\u203A"));
}

void MenuRow::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  emit entered(this);
}

void MenuRow::mouseReleaseEvent(QMouseEvent* event) {
  // A press that is dragged off the row and released elsewhere doesn't count as a click, and
  // neither does a release on a disabled row.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled())
    emit clicked(this);
}

MenuColumn::MenuColumn(const QString& name, QWidget* parent) : QFrame(parent) {
  setObjectName(name);
  setAutoFillBackground(true);
  setStyleSheet(QStringLiteral("MenuColumn { background: #FFFFFF; border: 1px solid #C8CCD2; }"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(1, 4, 1, 4);
  l->setSpacing(0);
}

MenuRow* MenuColumn::add_row(const QString& name, const QString& text, int tag) {
  auto* r = new MenuRow(name, text, tag, this);
  layout()->addWidget(r);
  rows_.push_back(r);
  connect(r, &MenuRow::entered, this, [this](MenuRow* row) {
    highlight(row);
    emit row_entered(row);
  });
  connect(r, &MenuRow::clicked, this, &MenuColumn::row_clicked);
  return r;
}

void MenuColumn::add_separator() {
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color: #DADDE1;"));
  line->setFixedHeight(3);
  layout()->addWidget(line);
}

MenuRow* MenuColumn::row(const QString& name) const {
  for (MenuRow* r : rows_)
    if (r->objectName() == name) return r;
  return nullptr;
}

void MenuColumn::highlight(MenuRow* row) {
  // Rows whose state is already right are skipped, which spares them a new style sheet.
  for (MenuRow* r : rows_)
    if (r->highlighted() != (r == row)) r->set_highlight(r == row);
}

MenuRow* MenuColumn::highlighted() const {
  for (MenuRow* r : rows_)
    if (r->highlighted()) return r;
  return nullptr;
}

MenuRow* MenuColumn::step(int direction) const {
  const int n = static_cast<int>(rows_.size());
  // With no highlight the search starts just outside the list: for 5 rows, down goes from -1 to 0
  // and up from 5 to 4. Adding n before the second % keeps the index from going negative, so up
  // from row 0 gives -1, then 4. At k == n the highlighted row itself is tried last.
  int at = direction > 0 ? -1 : n;
  for (int i = 0; i < n; ++i)
    if (rows_[i]->highlighted()) at = i;
  for (int k = 1; k <= n; ++k) {
    const int i = ((at + direction * k) % n + n) % n;
    if (!rows_[i]->isHidden() && rows_[i]->isEnabled()) return rows_[i];
  }
  return nullptr;
}

int MenuColumn::natural_height() const { return layout()->sizeHint().height(); }

RowPopup::RowPopup(const QString& name, GuiHost* host, int free_code, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), host_(host), free_code_(free_code) {
  setObjectName(name);
  // Closing only hides the popup, since its release is left to host_->free_later in closeEvent.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  column_ = new MenuColumn(QStringLiteral("Rectangle1"), this);
  l->addWidget(column_);
  if (host_) add_screenshot_shortcut(this, host_);
}

void RowPopup::popup_at(const QPoint& global) {
  adjustSize();
  move(global);
  show();
}

void RowPopup::showEvent(QShowEvent* event) {
  // The same popup can be shown again, so the highlight of the last showing is cleared.
  column_->highlight(nullptr);
  QFrame::showEvent(event);
}

void RowPopup::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      close();
      return;
    case Qt::Key_Up:
    case Qt::Key_Down:
      column_->highlight(column_->step(event->key() == Qt::Key_Up ? -1 : 1));
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter emits the column's own signal, so it runs the same handlers as a mouse click; with
      // nothing highlighted it does nothing.
      if (MenuRow* r = column_->highlighted()) emit column_->row_clicked(r);
      return;
    default:
      QFrame::keyPressEvent(event);
  }
}

void RowPopup::closeEvent(QCloseEvent* event) {
  QFrame::closeEvent(event);
  if (host_) host_->free_later(this, free_code_);
}

}  // namespace pav::gui
