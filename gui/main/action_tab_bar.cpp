/*
 * Fills a coloured face under each tab and leaves frame and text to the style sheet. Hover events
 * are turned into the key of one tab, and a change of key starts one fade out and one fade in.
 * Each animation step asks for a repaint, which reads the colours of that moment through face().
 */
#include "gui/main/action_tab_bar.h"

#include <QEvent>
#include <QHoverEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "gui/common/styled_controls.h"

namespace pav::gui {

ActionTabBar::ActionTabBar(QWidget* parent) : QTabBar(parent) {
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  // The style draws the frame and the text; the faces under them are ours.
  setStyleSheet(
      "QTabBar::tab { background: transparent; color: #1E1E1E; border: 1px solid #D5D9DD; border-bottom: none;"
      " padding: 5px 10px; margin-right: 1px; }");
  // A newly active tab: every other face is plain white at once.
  connect(this, &QTabBar::currentChanged, this, [this] {
    for (auto& [key, f] : faces_) {
      if (f.fade) f.fade->stop();
      f.rest = QColor::fromRgba(kInactive);
    }
    // Forgetting the key lets the next mouse move fade the tab in again; otherwise hover() would
    // see no change and leave it white under the mouse.
    hovered_key_ = -1;
    update();
  });
}

QColor ActionTabBar::face_of(int key) const {
  const auto it = faces_.find(key);
  if (it == faces_.end()) return QColor::fromRgba(kInactive);
  const Face& f = it->second;
  if (f.fade && f.fade->state() == QAbstractAnimation::Running) return f.fade->currentValue().value<QColor>();
  return f.rest;
}

QColor ActionTabBar::face(int position) const {
  if (position < 0 || position >= count()) return {};
  if (position == currentIndex()) return QColor::fromRgba(kActive);
  return face_of(tabData(position).toInt());
}

void ActionTabBar::hover(int position) {
  // The active tab counts as no tab, since its face is fixed.
  const int key = position >= 0 && position != currentIndex() ? tabData(position).toInt() : -1;
  // Mouse moves within one tab end here, so they don't restart its fade.
  if (key == hovered_key_) return;
  auto fade = [this](int k, QRgb to) {
    if (k < 0) return;
    // The colour is read before the stop below, because face_of gives the part-way colour only
    // while the animation runs. A mouse that returns early therefore continues from the shade on
    // screen.
    const QColor from = face_of(k);
    Face& f = faces_[k];
    if (!f.fade) {
      // The bar owns the animation as its QObject parent; faces_ keeps a plain pointer and reuses
      // it for later fades.
      f.fade = new QVariantAnimation(this);
      f.fade->setDuration(StyledControls::kDurationMs);
      f.fade->setEasingCurve(QEasingCurve::Linear);
      connect(f.fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    f.fade->stop();
    f.rest = QColor::fromRgba(to);
    f.fade->setStartValue(from);
    f.fade->setEndValue(f.rest);
    f.fade->start();
  };
  fade(hovered_key_, kInactive);  // color_out
  fade(key, kHovered);            // color_in
  hovered_key_ = key;
}

bool ActionTabBar::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
      hover(tabAt(static_cast<QHoverEvent*>(event)->position().toPoint()));
      break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
      hover(-1);
      break;
    default:
      break;
  }
  return QTabBar::event(event);
}

void ActionTabBar::paintEvent(QPaintEvent* event) {
  {
    // The inner block ends this painter before the base class paints on the same widget.
    QPainter p(this);
    for (int i = 0; i < count(); ++i) p.fillRect(tabRect(i), face(i));
  }
  QTabBar::paintEvent(event);
}

}  // namespace pav::gui
