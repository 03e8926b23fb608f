/*
 * Turns mouse events on a header's viewport into column resizing, for the first four sections. A
 * left press on a border stores the border, the position and the widths; moves work from that
 * snapshot, and the release reports the result. Only events that belong to a drag are consumed.
 */
#include "runner/ui/header_drag.h"

#include <QMouseEvent>

namespace pav::runner {

THeaderDrag::THeaderDrag(QHeaderView* header) : QObject(header), header_(header) {
  header->setSectionResizeMode(QHeaderView::Fixed);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  header->setSectionsMovable(false);
  viewport_ = header->viewport();
  // Without tracking, moves arrive only while a button is held, so hovering could not change the
  // cursor.
  viewport_->setMouseTracking(true);
  viewport_->installEventFilter(this);
}

ColumnWidths THeaderDrag::widths() const {
  ColumnWidths w{};
  for (int i = 0; i < 4; ++i) w[static_cast<std::size_t>(i)] = header_->sectionSize(i);
  return w;
}

bool THeaderDrag::eventFilter(QObject* watched, QEvent* event) {
  if (viewport_.isNull() || watched != viewport_.data()) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto* m = static_cast<QMouseEvent*>(event);
      // Adding the offset makes the position count from the first column's edge even when scrolled
      // sideways.
      const int x = static_cast<int>(m->position().x()) + header_->offset();
      const int border = m->button() == Qt::LeftButton ? border_at(widths(), x) : 0;
      if (border == 0) return false;
      border_ = border;
      start_x_ = x;
      start_ = widths();
      return true;
    }
    case QEvent::MouseMove: {
      const auto* m = static_cast<QMouseEvent*>(event);
      const int x = static_cast<int>(m->position().x()) + header_->offset();
      if (border_ == 0) {
        if (border_at(widths(), x) != 0) header_->viewport()->setCursor(Qt::SizeHorCursor);
        else header_->viewport()->unsetCursor();
        return false;
      }
      // The distance is measured from the press, so a refused move does not shift later ones.
      if (const auto w = dragged(start_, border_, x - start_x_)) {
        // "Name" follows by stretching: only the traded column is sized.
        header_->resizeSection(border_, (*w)[static_cast<std::size_t>(border_)]);
      }
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (border_ == 0) return false;
      border_ = 0;
      emit dragFinished(widths());
      return true;
    default:
      return false;
  }
}

}  // namespace pav::runner
