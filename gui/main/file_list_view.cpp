/*
 * Shows the file list as tiles or as detail rows and turns mouse, keyboard and drag input into
 * changes of the model's ListSelection, with Qt's own selection switched off. Hit testing, the
 * rubber band and the drop marker use plain grid arithmetic in content coordinates, so cell sizes
 * and columns() must agree with the layout chosen in set_details(). After a selection edit the
 * view calls selection_changed() on the model, which brings the repaint and moves the focus frame.
 * Dragging an item reorders the list here, while dropped URLs, deletes, pastes and menus leave as
 * signals.
 */
#include "gui/main/file_list_view.h"

#include <QStyle>

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

#include "gui/logic/file_list_rules.h"
#include "gui/main/file_list_model.h"

namespace pav::gui {

namespace {

// Marks a drag of one row, carried as a decimal number. That number means something only in the
// list it came from, so the drag handlers also compare the event's source with this view.
const char* const kItemMime = "application/x-pictavo-list-row";
// The alpha of 0x99, 60 percent, lets the items show through the band.
const QColor kBandFill = QColor::fromRgba(0x99E0E0E0);

}  // namespace

// Centres the badge on the lower edge of the 50 pixel picture area, which starts 8 below the
// tile's top. With a tile 100 wide, a text 30 wide and a font 16 high, it is 38 by 18, 31 from the
// left and 40 from the top, and ends at 58 with the picture.
QRect FileItemDelegate::badge_rect(const QRect& tile, const QFontMetrics& fm, const QString& badge) {
  const int w = std::min(tile.width() - 8, fm.horizontalAdvance(badge) + 8);
  const int h = fm.height() + 2;
  return {tile.left() + (tile.width() - w) / 2, tile.top() + 8 + 50 - h, w, h};
}

QSize FileItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  if (details_) {
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // A detail row fills the viewport; the minimum of 1 keeps the size valid while the viewport
    // has no width.
    return {view ? std::max(1, view->viewport()->width()) : 400, kDetailRow};
  }
  return {kTileCell, kTileCell};
}

// Pen, brush and font change on the way, so the painter is saved and restored to keep them from
// reaching the next item.
void FileItemDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const bool selected = index.data(FileListModel::SelectedRole).toBool();
  const QColor fill = selected ? QColor::fromRgba(kSelectedFill) : option.palette.color(QPalette::Base);
  const QString name = index.data(Qt::DisplayRole).toString();
  const QPixmap icon = index.data(Qt::DecorationRole).value<QPixmap>();
  p->save();
  const QColor text = option.palette.color(QPalette::Text);
  if (details_) {
    const QRect r = option.rect.adjusted(0, 2, 0, -2);
    p->fillRect(r, fill);
    p->setPen(text);
    auto column = [&](int section, const QString& s) {
      // The header's section positions keep the texts under their titles as columns are resized.
      // Without a header each column gets a quarter: at a width of 400, section 2 starts at 200
      // and its text box runs 88 wide from 206.
      const int x = header_ ? header_->sectionViewportPosition(section) : section * r.width() / 4;
      const int w = header_ ? header_->sectionSize(section) : r.width() / 4;
      const QRect c(r.left() + x + 6, r.top(), std::max(0, w - 12), r.height());
      p->drawText(c, Qt::AlignVCenter | Qt::AlignLeft, option.fontMetrics.elidedText(s, Qt::ElideMiddle, c.width()));
    };
    column(0, name);
    column(1, index.data(FileListModel::DateRole).toString());
    column(2, index.data(FileListModel::SizeRole).toString());
    column(3, index.data(FileListModel::DimensionsRole).toString());
  } else {
    const QRect tile = option.rect.adjusted(5, 5, -5, -5);
    p->fillRect(tile, fill);
    const QRect pic(tile.left() + 8, tile.top() + 8, tile.width() - 16, 50);
    if (!icon.isNull()) {
      const QSizeF logical = icon.deviceIndependentSize();
      // Fits the picture into its area without enlarging it: in an area of 74 by 50, a 200 by 100
      // picture becomes 74 by 37, while a 32 by 32 icon stays as it is. Logical sizes are used so
      // that a high-density pixmap is not drawn too large.
      const QSize s = logical.toSize().scaled(pic.size(), Qt::KeepAspectRatio).boundedTo(logical.toSize());
      p->drawPixmap(QRect(pic.center() - QPoint(s.width() / 2, s.height() / 2), s), icon);
    }
    const QString badge = index.data(FileListModel::BadgeRole).toString();
    if (!badge.isEmpty()) {
      QFont f = p->font();
      f.setBold(true);
      p->setFont(f);
      // The metrics must be those of the bold font, or the box would be measured for narrower text
      // than is drawn.
      const QFontMetrics fm(f);
      const QRect b = badge_rect(tile, fm, badge);
      p->fillRect(b, QColor(0x44, 0x72, 0xC4));
      p->setPen(Qt::white);
      p->drawText(b, Qt::AlignCenter, fm.elidedText(badge, Qt::ElideRight, b.width() - 2));
      p->setFont(option.font);
    }
    p->setPen(text);
    const QRect label(tile.left() + 3, pic.bottom() + 4, tile.width() - 6, tile.bottom() - pic.bottom() - 4);
    p->drawText(label, Qt::AlignHCenter | Qt::AlignTop, option.fontMetrics.elidedText(name, Qt::ElideMiddle, label.width()));
  }
  // The light fill alone hardly shows on white: a selected item is outlined too, and the current
  // one of a focused list gets a frame in the gap around it.
  const QRect body = details_ ? option.rect.adjusted(0, 2, 0, -2) : option.rect.adjusted(5, 5, -5, -5);
  if (selected) {
    p->setPen(QPen(QColor(0x43, 0x57, 0x65), 1));
    p->setBrush(Qt::NoBrush);
    // A one pixel pen draws the right and bottom edges just outside the rectangle, hence the 1
    // taken off.
    p->drawRect(body.adjusted(0, 0, -1, -1));
  }
  // Qt sets this state from its own current index, which setFileModel() keeps on the selection's
  // current item.
  if (option.state & QStyle::State_HasFocus) {
    p->setPen(QPen(QColor(0x2F, 0x7F, 0xD8), 2, Qt::DotLine));
    p->setBrush(Qt::NoBrush);
    p->drawRect(details_ ? option.rect.adjusted(1, 1, -1, -1) : option.rect.adjusted(2, 2, -2, -2));
  }
  p->restore();
}

FileListView::FileListView(QWidget* parent) : QListView(parent) {
  setObjectName("ListBox1");
  setSelectionMode(QAbstractItemView::NoSelection);
  setUniformItemSizes(true);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  // Batches of 500 items let the event loop run between parts of the layout of a long list.
  setLayoutMode(QListView::Batched);
  setBatchSize(500);
  setSpacing(0);
  setMouseTracking(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setItemDelegate(new FileItemDelegate(details_, header_, this));
  set_details(false, nullptr);
}

void FileListView::setFileModel(FileListModel* model) {
  model_ = model;
  setModel(model);
  // Qt's current index only draws the focus frame: it follows the selection's current item.
  connect(model, &FileListModel::currentChanged, this, [this](int row) {
    // NoUpdate moves only the current index and leaves Qt's selection alone; row -1 gives an
    // invalid index and so no frame.
    selectionModel()->setCurrentIndex(row >= 0 ? model_->index(row) : QModelIndex(), QItemSelectionModel::NoUpdate);
  });
}

// The view mode is set first, because setViewMode() brings its own defaults for flow, wrapping and
// movement. It and setMovement() also touch drag and drop, so the drop mode is set again
// afterwards.
void FileListView::set_details(bool details, QHeaderView* header) {
  details_ = details;
  header_ = header;
  if (details) {
    setViewMode(QListView::ListMode);
    setFlow(QListView::TopToBottom);
    setWrapping(false);
    setGridSize({});
  } else {
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setGridSize(QSize(kTileCell, kTileCell));
  }
  setResizeMode(QListView::Adjust);
  setDragDropMode(QAbstractItemView::DropOnly);
  verticalScrollBar()->setSingleStep(row_height() / 4);
  scheduleDelayedItemsLayout();
  viewport()->update();
}

int FileListView::cell_width() const { return details_ ? std::max(1, viewport()->width()) : kTileCell; }

int FileListView::columns() const { return details_ ? 1 : list_columns(viewport()->width(), kTileCell); }

QRect FileListView::cell_rect(int row) const {
  const int c = columns();
  return {(row % c) * cell_width(), (row / c) * row_height(), cell_width(), row_height()};
}

int FileListView::row_at(const QPoint& viewport_pos) const {
  if (!model_) return -1;
  const QPoint p = content(viewport_pos);
  if (p.x() < 0 || p.y() < 0 || p.x() >= columns() * cell_width()) return -1;
  const int row = (p.y() / row_height()) * columns() + p.x() / cell_width();
  return row < model_->count() ? row : -1;
}

void FileListView::scroll_to_row(int row) {
  if (model_ && row >= 0 && row < model_->count()) scrollTo(model_->index(row), QAbstractItemView::EnsureVisible);
}

void FileListView::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  if (!model_) return;
  const QPoint pos = e->position().toPoint();
  const int row = row_at(pos);
  // Forgets an earlier press, so that only a left press on an item can lead to a drag or a click
  // on release.
  press_row_ = -1;
  if (e->button() == Qt::RightButton) return;
  if (e->button() != Qt::LeftButton) return;
  const bool shift = e->modifiers() & Qt::ShiftModifier, ctrl = e->modifiers() & Qt::ControlModifier;
  if (row < 0) {
    // A press on empty space starts a rubber band; with Shift or Ctrl it adds to the selection.
    band_ = true;
    band_keep_ = shift || ctrl;
    // Kept in content coordinates, so the band's start stays on its place in the list when the
    // view scrolls.
    band_start_ = band_end_ = content(pos);
    if (!band_keep_) {
      model_->selection().deselect_all();
      model_->selection_changed();
    }
    viewport()->update();
    return;
  }
  press_row_ = row;
  press_pos_ = pos;
  // A plain press on an item already selected changes nothing yet, because it may begin a drag;
  // mouseReleaseEvent() makes the choice if none follows.
  if (!(model_->selection().is_selected(row) && !shift && !ctrl)) {
    model_->selection().click(row, shift, ctrl);
    model_->selection_changed();
  }
}

void FileListView::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (band_ && (e->buttons() & Qt::LeftButton)) {
    update_band(pos);
    return;
  }
  if (press_row_ >= 0 && (e->buttons() & Qt::LeftButton) &&
      (pos - press_pos_).manhattanLength() >= QApplication::startDragDistance()) {
    // An item drag reorders the list.
    const int row = press_row_;
    // Cleared before exec(), which runs its own event loop, so that the finished drag is not taken
    // for a click afterwards.
    press_row_ = -1;
    auto* mime = new QMimeData;
    mime->setData(kItemMime, QByteArray::number(row));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const QRect r = visualRect(model_->index(row));
    drag->setPixmap(viewport()->grab(r));
    drag->setHotSpot(pos - r.topLeft());
    drag->exec(Qt::MoveAction);
    // Also removes the marker when the drag was cancelled.
    drop_row_ = -1;
    viewport()->update();
  }
}

void FileListView::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (e->button() == Qt::RightButton) {
    // The flag tells whether the pointer is on an item; the selection is left as it was.
    emit contextMenuAt(e->globalPosition().toPoint(), row_at(pos) >= 0);
    return;
  }
  if (band_) {
    update_band(pos);
    band_ = false;
    viewport()->update();
    return;
  }
  if (press_row_ >= 0 && model_ && !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
    // A release on an item of a larger selection makes it the only one (a press kept the others
    // for a drag).
    model_->selection().click(press_row_, false, false);
    model_->selection_changed();
  }
  press_row_ = -1;
}

// Qt sends the second press here instead of to mousePressEvent(), so press_row_ is still -1 from
// the first release and the next release does not click again.
void FileListView::mouseDoubleClickEvent(QMouseEvent* e) {
  const int row = row_at(e->position().toPoint());
  if (e->button() == Qt::LeftButton && row >= 0) emit viewRequested(row);
}

void FileListView::update_band(const QPoint& viewport_pos) {
  band_end_ = content(viewport_pos);
  // Normalized, because a band drawn up or to the left would otherwise have a negative size.
  const QRect r = QRect(band_start_, band_end_).normalized();
  const std::vector<int> cells =
      band_cells({r.x(), r.y(), r.width(), r.height()}, columns(), cell_width(), row_height(), model_->count());
  model_->selection().band(cells, band_keep_);
  model_->selection_changed();
  viewport()->update();
}

void FileListView::keyPressEvent(QKeyEvent* e) {
  if (!model_ || !keys_enabled) return QListView::keyPressEvent(e);
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  using K = ListSelection::Key;
  auto arrow = [&](K k) {
    // columns() goes along because the item above or below depends on the present layout; in the
    // details view it is 1.
    model_->selection().key(k, shift, columns());
    model_->selection_changed();
    scroll_to_row(model_->selection().current());
  };
  if (e->matches(QKeySequence::SelectAll)) return emit selectAllRequested();
  if (e->matches(QKeySequence::Paste)) return emit pasteRequested();
  switch (e->key()) {
    case Qt::Key_Left: return arrow(K::Left);
    case Qt::Key_Right: return arrow(K::Right);
    case Qt::Key_Up: return arrow(K::Up);
    case Qt::Key_Down: return arrow(K::Down);
    case Qt::Key_Delete: return emit deleteRequested(false);
    case Qt::Key_Backspace: return emit deleteRequested(true);
    // Shift is reported on its own press, before any arrow key comes with it.
    case Qt::Key_Shift: model_->selection().shift_pressed(); return;
    default: return QListView::keyPressEvent(e);
  }
}

void FileListView::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasFormat(kItemMime) && e->source() == this) {
    e->setDropAction(Qt::MoveAction);
    e->accept();
  } else if (e->mimeData()->hasUrls()) {
    // Files are taken as links, so a source that removes its data after a move has no reason to do
    // so.
    e->setDropAction(Qt::LinkAction);
    e->accept();
  } else {
    e->ignore();
  }
}

void FileListView::dragMoveEvent(QDragMoveEvent* e) {
  if (e->mimeData()->hasFormat(kItemMime) && e->source() == this) {
    // This is -1 over empty space, where no marker is drawn and a drop moves nothing.
    drop_row_ = row_at(e->position().toPoint());
    e->setDropAction(Qt::MoveAction);
    e->accept();
    viewport()->update();
  } else if (e->mimeData()->hasUrls()) {
    e->setDropAction(Qt::LinkAction);
    e->accept();
  } else {
    e->ignore();
  }
}

void FileListView::dragLeaveEvent(QDragLeaveEvent*) {
  drop_row_ = -1;
  viewport()->update();
}

void FileListView::dropEvent(QDropEvent* e) {
  // Qt sends no leave event after a drop, so the marker is cleared here.
  drop_row_ = -1;
  viewport()->update();
  if (e->mimeData()->hasFormat(kItemMime) && e->source() == this) {
    const int from = e->mimeData()->data(kItemMime).toInt();
    const int to = row_at(e->position().toPoint());
    if (to >= 0 && from != to) {
      model_->move_item(from, to);
    }
    e->setDropAction(Qt::MoveAction);
    e->accept();
    return;
  }
  if (e->mimeData()->hasUrls()) {
    e->setDropAction(Qt::LinkAction);
    e->accept();
    emit urlsDropped(e->mimeData()->urls());
  }
}

void FileListView::paintEvent(QPaintEvent* e) {
  // The items are painted first, so the marker and the band lie on top of them.
  QListView::paintEvent(e);
  QPainter p(viewport());
  const QPoint off(horizontalOffset(), verticalOffset());
  if (drop_row_ >= 0) {
    // The drop marker: a line before the item the dragged one will land in front of.
    const QRect c = cell_rect(drop_row_).translated(-off);
    p.setPen(QPen(palette().color(QPalette::Highlight), 2));
    if (details_) p.drawLine(c.left(), c.top() + 1, c.right(), c.top() + 1);
    else p.drawLine(c.left() + 2, c.top() + 5, c.left() + 2, c.bottom() - 5);
  }
  if (band_) {
    const QRect r = QRect(band_start_, band_end_).normalized().translated(-off);
    p.fillRect(r, kBandFill);
  }
}

void FileListView::resizeEvent(QResizeEvent* e) {
  QListView::resizeEvent(e);
  // Detail rows take their width from the viewport in sizeHint(), so a new width needs a new
  // layout.
  if (details_) scheduleDelayedItemsLayout();
}

}  // namespace pav::gui
