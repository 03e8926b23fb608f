#pragma once
// The small triangle a popup panel points at its opening button with: its base on one side of
// `r`, its tip in the middle of the opposite side, towards `towards`.
#include <QPainterPath>
#include <QRectF>

namespace pav::gui {

inline QPainterPath pointer_triangle(const QRectF& r, Qt::Edge towards) {
  QPainterPath path;
  switch (towards) {
    case Qt::BottomEdge:
      path.moveTo(r.left(), r.top());
      path.lineTo(r.right(), r.top());
      path.lineTo(r.center().x(), r.bottom());
      break;
    case Qt::TopEdge:
      path.moveTo(r.left(), r.bottom());
      path.lineTo(r.right(), r.bottom());
      path.lineTo(r.center().x(), r.top());
      break;
    case Qt::LeftEdge:
      path.moveTo(r.right(), r.top());
      path.lineTo(r.right(), r.bottom());
      path.lineTo(r.left(), r.center().y());
      break;
    case Qt::RightEdge:
      path.moveTo(r.left(), r.top());
      path.lineTo(r.left(), r.bottom());
      path.lineTo(r.right(), r.center().y());
      break;
  }
  path.closeSubpath();
  return path;
}

}  // namespace pav::gui
