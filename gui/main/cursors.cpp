/*
 * Paints the two pointers with QPainter into transparent pixmaps and wraps each as a QCursor with
 * its hot spot. Like any QPixmap work, this needs a running GUI application.
 */
#include "gui/main/cursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pav::gui {

QCursor eyedropper_cursor(qreal device_pixel_ratio) {
  const bool large = device_pixel_ratio >= 1.5;
  const int side = large ? 48 : 32;
  const QPoint tip = large ? QPoint(12, 35) : QPoint(8, 23);
  QPixmap p(side, side);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  const qreal k = side / 32.0;
  // From here on everything is drawn in the units of the 32-pixel picture, so the tip is divided
  // by k as well. At 48 pixels k is 1.5 and (12, 35) becomes (8, 23.33), which puts the painted
  // tip on the hot spot.
  g.scale(k, k);
  // A pipette lying from the bulb (top right) down to the tip (bottom left).
  const QPointF t = QPointF(tip) / k;
  QPainterPath body;
  body.moveTo(t);
  body.lineTo(t + QPointF(2, -6));
  body.lineTo(t + QPointF(12, -16));
  body.lineTo(t + QPointF(16, -12));
  body.lineTo(t + QPointF(6, -2));
  body.closeSubpath();
  // The white line goes under the black one; 0.9 of it stays visible outside, so the outline shows
  // on dark ground too.
  g.setPen(QPen(Qt::white, 3));
  g.drawPath(body);
  g.setPen(QPen(Qt::black, 1.2));
  g.setBrush(QColor(230, 230, 230));
  g.drawPath(body);
  g.setBrush(Qt::black);
  g.drawEllipse(t + QPointF(17, -17), 4.5, 4.5);
  g.end();
  return QCursor(p, tip.x(), tip.y());
}

QCursor grab_cursor() {
  QPixmap p(32, 32);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(Qt::black, 1.2));
  g.setBrush(Qt::white);
  // Four fingers from (4, 2) and the palm under them.
  for (int f = 0; f < 4; ++f) g.drawRoundedRect(QRectF(4 + f * 4.5, 2 + (f == 0 || f == 3 ? 2 : 0), 4, 12), 2, 2);
  g.drawRoundedRect(QRectF(4, 10, 18, 13), 5, 5);
  g.end();
  return QCursor(p, 4, 2);
}

}  // namespace pav::gui
