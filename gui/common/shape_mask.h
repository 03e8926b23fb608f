#pragma once
// Windows drawn on a translucent background: without a compositor (a plain X11 window manager)
// whatever they leave undrawn shows black, so the shape they draw is also their window mask.
#include <QPainterPath>
#include <QPolygon>
#include <QRect>
#include <QRegion>

namespace pav::gui {

inline QRegion path_region(const QPainterPath& path) { return QRegion(path.toFillPolygon().toPolygon()); }

inline QRegion rounded_region(const QRect& r, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(QRectF(r), radius, radius);
  return path_region(path);
}

}  // namespace pav::gui
