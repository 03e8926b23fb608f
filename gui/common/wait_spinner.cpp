/*
 * Draws and animates a small wheel of fading spokes. Showing the widget starts the timer and
 * hiding it stops it; each tick moves the leading spoke one place on and asks for a repaint, and
 * painting works out the whole wheel from that one frame number.
 */
#include "gui/common/wait_spinner.h"

#include <QPainter>
#include <cmath>

namespace pav::gui {

WaitSpinner::WaitSpinner(QWidget* parent) : QWidget(parent) {
  setObjectName("WaitSpinner");
  setFixedSize(48, 48);
  setAttribute(Qt::WA_TransparentForMouseEvents);  // the view under it keeps its clicks
  timer_.setInterval(80);
  connect(&timer_, &QTimer::timeout, this, [this] {
    frame_ = (frame_ + 1) % kSpokes;
    update();
  });
}

void WaitSpinner::centre_on(const QRect& area) {
  move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

void WaitSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(width() / 2.0, height() / 2.0);
  const double r = std::min(width(), height()) / 2.0;
  QColor ink = palette().color(QPalette::WindowText);
  QPen pen(ink, r / 5.0, Qt::SolidLine, Qt::RoundCap);
  for (int i = 0; i < kSpokes; ++i) {
    // The spoke `age` steps behind the leading one fades with its age.
    const int age = (frame_ - i + kSpokes) % kSpokes;
    // Opacity runs from 1.0 at age 0 to 0.2 at age 11. At frame 0, spoke 11 has age 1 and spoke 1
    // has age 11, so the tail trails behind the clockwise turn.
    ink.setAlphaF(1.0 - 0.8 * age / (kSpokes - 1));
    pen.setColor(ink);
    p.setPen(pen);
    const double a = 2 * M_PI * i / kSpokes;
    p.drawLine(QPointF(std::sin(a) * r * 0.45, -std::cos(a) * r * 0.45),
               QPointF(std::sin(a) * r * 0.85, -std::cos(a) * r * 0.85));
  }
}

void WaitSpinner::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  timer_.start();
}

void WaitSpinner::hideEvent(QHideEvent* e) {
  timer_.stop();
  QWidget::hideEvent(e);
}

}  // namespace pav::gui
