/*
 * Lays items out left to right and starts a new row when the next one does not fit. Measuring and
 * placing share arrange, so the height promised for a width matches the rows that setGeometry
 * later makes at that width. The layout owns its items until takeAt gives one up.
 */
#include "gui/common/flow_layout.h"

#include <QLabel>
#include <QWidget>
#include <algorithm>

namespace pav::gui {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), gap_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

QSize FlowLayout::minimumSize() const {
  QSize size;
  // Room for the largest single item, not for a whole row, since the rest can wrap.
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool place) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int x = area.x(), y = area.y(), row_height = 0;
  for (QLayoutItem* item : items_) {
    // isVisibleTo ignores whether the window itself is shown yet, so measuring before the first
    // show still counts the items. Hidden ones take neither width nor gap.
    if (item->widget() && !item->widget()->isVisibleTo(item->widget()->parentWidget())) continue;
    QSize hint = item->sizeHint();
    // A wrapping label is a phrase: as long as its line, and on rows of its own when longer.
    if (auto* label = qobject_cast<QLabel*>(item->widget()); label && label->wordWrap()) {
      const QMargins lm = label->contentsMargins();
      const int line = label->fontMetrics().horizontalAdvance(label->text()) + 2 + lm.left() + lm.right();
      hint = line <= area.width() ? QSize(line, label->fontMetrics().height() + lm.top() + lm.bottom())
                                  : QSize(area.width(), label->heightForWidth(area.width()));
    }
    // The first item of a row stays even when too wide, or an empty row would precede it. With
    // width 100 and gap 4, two items of 48 end exactly at 100 and share a row.
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      x = area.x();
      y += row_height + gap_;
      row_height = 0;
    }
    if (place) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + gap_;
    row_height = std::max(row_height, hint.height());
  }
  const QMargins m = contentsMargins();
  return y + row_height - rect.y() + m.bottom();
}

}  // namespace pav::gui
