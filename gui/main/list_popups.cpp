/*
 * Builds a popup menu from a list of items, one label per item, and runs an item's action when its
 * label is clicked. The popup filters its labels' events to paint the hover colour, catch the
 * click and draw the mark. Rows are found by object name. Whichever way the popup closes,
 * hideEvent() clears close1 and hands the popup to the host, if there is one, to be freed.
 */
#include "gui/main/list_popups.h"

#include <QEvent>
#include <QFrame>
#include <QHideEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/common/gui_host.h"
#include "gui/common/named_widget.h"

namespace pav::gui {

namespace {
const QColor kHover(0xED, 0xEF, 0xF1);
const QString kMark = QString::fromUtf8("\u2713");
}  // namespace

ItemPopup::ItemPopup(const QString& object_name, std::vector<Item> items, GuiHost* host, int free_code,
                     QWidget* parent)
    : QWidget(parent, Qt::Popup), host_(host), free_code_(free_code) {
  setObjectName(object_name);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(1, 4, 1, 4);
  column->setSpacing(0);
  for (Item& it : items) {
    if (it.line_before) {
      auto* line = new QFrame(this);
      line->setFrameShape(QFrame::HLine);
      line->setFrameShadow(QFrame::Plain);
      line->setStyleSheet("color: #D0D3D6;");
      column->addSpacing(2);
      column->addWidget(line);
      column->addSpacing(2);
    }
    auto* label = named<QLabel>(it.name, it.text, this);
    label->setMinimumHeight(26);
    label->setAutoFillBackground(true);
    label->setMouseTracking(true);
    label->installEventFilter(this);
    // Room on the left for the mark, so marking never moves the text.
    label->setContentsMargins(24, 0, 16, 0);
    // Fixes the width the text needs as a minimum, margins included, so the layout cannot squeeze
    // a row below it.
    label->setMinimumWidth(label->sizeHint().width());
    column->addWidget(label);
    rows_.push_back({label, std::move(it.run)});
    paint_row(rows_.back(), false);
  }
  if (host_) add_screenshot_shortcut(this, host_);
}

void ItemPopup::paint_row(Row& r, bool hover) {
  QPalette p = r.label->palette();
  p.setColor(QPalette::Window, hover ? kHover : QColor(Qt::white));
  p.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
  r.label->setPalette(p);
  r.label->update();
}

// Changes all rows with this name, while marked() and trigger() stop at the first match. The
// property mirrors the flag on the label itself.
void ItemPopup::set_marked(const QString& name, bool on) {
  for (Row& r : rows_) {
    if (r.label->objectName() != name) continue;
    r.marked = on;
    r.label->setProperty("marked", on);
    r.label->update();
  }
}

bool ItemPopup::marked(const QString& name) const {
  for (const Row& r : rows_)
    if (r.label->objectName() == name) return r.marked;
  return false;
}

void ItemPopup::trigger(const QString& name) {
  for (Row& r : rows_) {
    if (r.label->objectName() != name) continue;
    close1 = false;
    // The action is copied because hide() leads to hideEvent(), which asks the host to free this
    // popup; the copy does not depend on the row. Hiding first also means the action runs with the
    // menu already closed.
    auto run = r.run;
    hide();
    if (run) run();
    return;
  }
}

void ItemPopup::show_at(const QPoint& global) {
  // Clears a highlight left from an earlier showing.
  for (Row& r : rows_) paint_row(r, false);
  close1 = true;
  adjustSize();
  move(global);
  show();
}

bool ItemPopup::eventFilter(QObject* watched, QEvent* event) {
  for (Row& r : rows_) {
    if (watched != r.label) continue;
    switch (event->type()) {
      case QEvent::Enter: paint_row(r, true); break;
      case QEvent::Leave: paint_row(r, false); break;
      // A release of any mouse button counts as a click.
      case QEvent::MouseButtonRelease: trigger(r.label->objectName()); return true;
      case QEvent::Paint:
        if (r.marked) {
          // The label draws its text; the mark goes into the left margin afterwards.
          r.label->removeEventFilter(this);
          QCoreApplication::sendEvent(r.label, event);
          r.label->installEventFilter(this);
          QPainter p(r.label);
          p.setPen(r.label->palette().color(QPalette::WindowText));
          p.drawText(QRect(6, 0, 16, r.label->height()), Qt::AlignCenter, kMark);
          return true;
        }
        break;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ItemPopup::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter p(this);
  p.setPen(QColor(0xC8, 0xCB, 0xCE));
  // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, so without the
  // -1 the right and bottom edges would be cut off.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ItemPopup::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return hide();
  QWidget::keyPressEvent(event);
}

void ItemPopup::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  close1 = false;
  // Without a host nothing here frees the popup, and that is left to its parent or creator.
  if (host_) host_->free_later(this, free_code_);
}

ItemPopup* make_tips_popup(bool& show_tips, GuiHost* host, std::function<bool()> have_tips,
                           std::function<void(bool)> show_tips_button, QWidget* parent) {
  constexpr int kFreeTipsPopup = 14;
  // show_tips is held by reference and must outlive the popup. The button callback gets true only
  // when tips are now on and there are some; a missing have_tips counts as having them. When tips
  // go off, it gets false and have_tips is not called.
  auto toggle = [&show_tips, have_tips = std::move(have_tips), show = std::move(show_tips_button)] {
    show_tips = !show_tips;
    if (show) show(show_tips && (!have_tips || have_tips()));
  };
  return new ItemPopup("fPopupDisableTips", {{"Label1", QObject::tr("Disable tips"), std::move(toggle)}}, host,
                       kFreeTipsPopup, parent);
}

}  // namespace pav::gui
