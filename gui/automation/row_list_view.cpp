/*
 * Shows the rows of an item list and turns mouse input into signals; it never reorders the rows
 * itself. A press selects the row and notes its number and time, and a later move of the left
 * button may start a drag from that state. The drag carries a token naming this view plus the row
 * number, which the enter, move and drop handlers decode through one check. A drop on another row
 * only emits `row_dropped`, so the receiver has to change its own data and call `set_rows` again.
 */
#include "gui/automation/row_list_view.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QStandardItemModel>

namespace pav::gui {

using namespace std::chrono_literals;

RowListView::RowListView(const QString& name, const QStringList& headers, QWidget* parent) : QTreeView(parent) {
  setObjectName(name);
  model_ = new QStandardItemModel(0, headers.size(), this);
  model_->setHorizontalHeaderLabels(headers);
  setModel(model_);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);  // our own drops only: never Qt's row moves
  setStyleSheet(QStringLiteral("QTreeView::item { height: 28px; }"));
  header()->setStretchLastSection(true);
  run_drag = [](QDrag* d) { d->exec(Qt::MoveAction); };
  // A child of the viewport, so the rectangles from `visualRect` can be used for it unchanged.
  line_ = new QWidget(viewport());
  line_->setObjectName(QStringLiteral("Line1"));
  line_->setStyleSheet(QStringLiteral("background: #3D7BD9;"));
  line_->hide();
}

void RowListView::set_rows(const std::vector<ViewRow>& rows, int selected) {
  model_->setRowCount(0);
  for (size_t r = 0; r < rows.size(); ++r) {
    QList<QStandardItem*> items;
    for (const QString& c : rows[r].columns) {
      auto* it = new QStandardItem(c);
      it->setToolTip(rows[r].hint);
      it->setData(static_cast<int>(r), Qt::UserRole);  // the row's Tag: its position
      items.push_back(it);
    }
    // The texts sit on the first column's item only, where `text_of` looks, so a row with texts
    // needs at least one column. Numbers start at 1 because role 0 holds the Tag.
    for (const auto& [n, v] : rows[r].texts) items.front()->setData(v, text_role(n));
    model_->appendRow(items);
  }
  select_row(selected);
}

int RowListView::selected_row() const {
  const auto sel = selectionModel()->selectedRows();
  return sel.isEmpty() ? -1 : sel.front().row();
}

void RowListView::select_row(int row) {
  // Clearing comes before the range check, so -1 or a row past the end leaves nothing selected.
  clearSelection();
  if (row < 0 || row >= model_->rowCount()) return;
  const QModelIndex i = model_->index(row, 0);
  selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
  scrollTo(i);
}

QString RowListView::text_of(int row, int n) const { return model_->index(row, 0).data(text_role(n)).toString(); }

void RowListView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex i = indexAt(event->position().toPoint());
  if (!i.isValid()) return;
  select_row(i.row());
  press_row_ = i.row();
  // Set for any button; `mouseMoveEvent` is what limits drags to the left one.
  mouse_down_ = true;
  down_time_ = clock();
  emit row_pressed(i.row(), event->button(), event->globalPosition().toPoint());
}

void RowListView::mouseReleaseEvent(QMouseEvent*) { mouse_down_ = false; }

void RowListView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex i = indexAt(event->position().toPoint());
  if (i.isValid() && event->button() == Qt::LeftButton) emit row_double_clicked(i.row());
}

void RowListView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) {
    drag_started_ = false;
    return;
  }
  if (!reorderable_ || !mouse_down_ || drag_started_ || press_row_ < 0) return;
  // With a press at 100.000 s, a move at 100.030 s is ignored and one at 100.060 s starts the
  // drag.
  if (clock() - down_time_ < 50ms) return;
  start_drag(press_row_);
}

void RowListView::start_drag(int row) {
  // Both flags change before `run_drag`, because `exec` blocks until the drag ends and the release
  // may never reach this view.
  drag_started_ = true;
  mouse_down_ = false;
  auto* mime = new QMimeData;
  mime->setData(kRowMime, drag_token() + ':' + QByteArray::number(row));
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  const QRect r = visualRect(model_->index(row, 0)).united(visualRect(model_->index(row, model_->columnCount() - 1)));
  drag->setPixmap(viewport()->grab(r));
  run_drag(drag);
  line_->hide();
}

// Names this very view, so rows of another list (or program) are never taken.
QByteArray RowListView::drag_token() const {
  return QByteArray::number(QCoreApplication::applicationPid()) + '.' +
         QByteArray::number(reinterpret_cast<quintptr>(this), 16);
}

// Gives the row for a payload such as "1234.7f10:2", here 2, or -1 when the format, token or
// number is wrong or the row no longer exists.
int RowListView::dragged_row(const QMimeData* mime) const {
  if (!mime || !mime->hasFormat(kRowMime)) return -1;
  const QList<QByteArray> parts = mime->data(kRowMime).split(':');
  if (parts.size() != 2 || parts[0] != drag_token()) return -1;
  bool ok = false;
  const int row = parts[1].toInt(&ok);
  return ok && row >= 0 && row < model_->rowCount() ? row : -1;
}

void RowListView::dragEnterEvent(QDragEnterEvent* event) {
  // Only rows of this very list are taken.
  if (dragged_row(event->mimeData()) >= 0)
    event->acceptProposedAction();
  else
    event->ignore();
}

void RowListView::dragMoveEvent(QDragMoveEvent* event) {
  const QModelIndex i = indexAt(event->position().toPoint());
  if (dragged_row(event->mimeData()) < 0 || !i.isValid()) {
    line_->hide();
    event->ignore();
    return;
  }
  const QRect r = visualRect(i);
  line_->setGeometry(0, r.top(), viewport()->width(), 2);
  line_->show();
  line_->raise();
  event->acceptProposedAction();
}

void RowListView::dragLeaveEvent(QDragLeaveEvent*) { line_->hide(); }

void RowListView::dropEvent(QDropEvent* event) {
  line_->hide();
  const QModelIndex i = indexAt(event->position().toPoint());
  const int from = dragged_row(event->mimeData());
  if (from < 0 || !i.isValid()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // Dropping a row on itself is accepted but emits nothing.
  if (from != i.row()) emit row_dropped(from, i.row());
}

}  // namespace pav::gui
