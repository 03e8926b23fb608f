/*
 * Keeps the file items, the id-to-row map and the selection in step and reports changes to views
 * through Qt's model signals. Adding, deleting and moving alter the items between the matching
 * begin and end calls; deletes and moves then renumber the map through reindex(). Selection edits
 * made from outside become visible through selection_changed(), which also announces a new current
 * item. Background results are matched to their row through the map.
 */
#include "gui/main/file_list_model.h"

#include <QFileInfo>
#include <algorithm>

#include "gui/logic/file_list_rules.h"

namespace pav::gui {

int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const FileItem& it = item(index.row());
  switch (role) {
    case Qt::DisplayRole: return it.name;
    case Qt::ToolTipRole: return it.hint;
    case Qt::DecorationRole: return it.icon;
    case PathRole: return it.path;
    case DateRole: return it.date;
    case SizeRole: return it.size;
    case DimensionsRole: return it.dimensions;
    case BadgeRole: return it.badge;
    case SelectedRole: return selection_.is_selected(index.row());
    case IdRole: return QVariant::fromValue<qulonglong>(it.id);
    default: return {};
  }
}

int FileListModel::row_of(std::uint64_t id) const {
  const auto f = rows_.find(id);
  return f == rows_.end() ? -1 : f->second;
}

// Rewrites the map from row `from` to the end. It does not drop the ids of removed items, so a
// delete erases those itself first.
void FileListModel::reindex(int from) {
  for (int i = std::max(0, from); i < count(); ++i) rows_[items_[static_cast<std::size_t>(i)].id] = i;
}

void FileListModel::add(const QStringList& paths) {
  if (paths.isEmpty()) return;
  // Qt wants the first and last new row: with 3 items listed, adding 2 paths announces rows 3 to
  // 4.
  beginInsertRows({}, count(), count() + static_cast<int>(paths.size()) - 1);
  for (const QString& p : paths) {
    FileItem it;
    it.id = next_id_++;
    it.path = p;
    it.name = QFileInfo(p).fileName();
    it.hint = p;
    rows_[it.id] = count();
    add_file_to_ext_list(ext_list_, p.toStdString());
    items_.push_back(std::move(it));
  }
  // Done before endInsertRows(), because views may then ask data() for the new rows, and
  // SelectedRole is read from selection_.
  selection_.append(static_cast<int>(paths.size()));
  endInsertRows();
  emit countChanged(count());
}

// next_id_ keeps counting, so a late result for a cleared item cannot match a file added
// afterwards.
void FileListModel::clear() {
  beginResetModel();
  items_.clear();
  rows_.clear();
  selection_ = {};
  ext_list_.clear();
  endResetModel();
  selection_changed();
  emit countChanged(0);
}

void FileListModel::delete_selected(bool backspace) {
  const std::vector<int> gone = selection_.delete_selected(backspace);  // descending
  if (gone.empty()) return;
  // Runs of neighbouring rows leave together.
  for (std::size_t k = 0; k < gone.size();) {
    // A run is found from its last row down: {7, 6, 5, 2} removes 5 to 7 first, then 2. Working
    // from the end keeps the row numbers still to be removed valid.
    std::size_t j = k;
    while (j + 1 < gone.size() && gone[j + 1] == gone[j] - 1) ++j;
    const int first = gone[j], last = gone[k];
    beginRemoveRows({}, first, last);
    for (int r = first; r <= last; ++r) rows_.erase(items_[static_cast<std::size_t>(r)].id);
    items_.erase(items_.begin() + first, items_.begin() + last + 1);
    endRemoveRows();
    k = j + 1;
  }
  reindex(0);
  if (items_.empty()) ext_list_.clear();
  selection_changed();
  emit countChanged(count());
}

void FileListModel::move_item(int from, int to) {
  if (from < 0 || from >= count() || to < 0 || to >= count() || from == to) return;
  const int at = move_target(from, to);
  // Qt refuses to move a row onto its own place, so the items are left alone then; selection_ is
  // told either way.
  if (at != from) {
    // Qt's destination row is the row before which the item is put, counted before the move.
    beginMoveRows({}, from, from, {}, at > from ? at + 1 : at);
    FileItem moving = std::move(items_[static_cast<std::size_t>(from)]);
    // `at` counts after the removal: moving row 1 to 3 erases 1 and inserts at 3, while Qt was
    // told 4.
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + at, std::move(moving));
    endMoveRows();
    reindex(std::min(from, at));
  }
  selection_.move(from, to);
  selection_changed();
}

void FileListModel::selection_changed() {
  if (count() > 0) emit dataChanged(index(0), index(count() - 1), {SelectedRole});
  // Told by item, not by row: a delete puts another item at the current row.
  const int row = selection_.current();
  const std::uint64_t id = row >= 0 && row < count() ? item(row).id : 0;
  if (id != current_id_) {
    // Stored before the signal, so a slot that calls selection_changed() again does not announce
    // the same item twice.
    current_id_ = id;
    emit currentChanged(row);
  }
}

void FileListModel::set_info(std::uint64_t id, const QString& hint, const QString& date, const QString& size,
                             const QString& dims) {
  const int r = row_of(id);
  if (r < 0) return;
  FileItem& it = items_[static_cast<std::size_t>(r)];
  it.hint = hint;
  it.date = date;
  it.size = size;
  it.dimensions = dims;
  it.info_done = true;
  // Without a role list Qt takes all roles as changed, which covers the hint and the columns.
  emit dataChanged(index(r), index(r));
}

void FileListModel::set_icon(std::uint64_t id, const QPixmap& icon, const QString& badge) {
  const int r = row_of(id);
  if (r < 0) return;
  FileItem& it = items_[static_cast<std::size_t>(r)];
  it.icon = icon;
  it.badge = badge;
  // Set even for a null pixmap, so pending_icons() does not offer the item again.
  it.icon_done = true;
  emit dataChanged(index(r), index(r));
}

std::vector<ItemRef> FileListModel::pending_info() const {
  std::vector<ItemRef> out;
  for (const FileItem& it : items_)
    if (!it.info_done) out.push_back({it.id, it.path});
  return out;
}

std::vector<ItemRef> FileListModel::pending_icons() const {
  std::vector<ItemRef> out;
  for (const FileItem& it : items_)
    if (!it.icon_done) out.push_back({it.id, it.path});
  return out;
}

QStringList FileListModel::paths() const {
  QStringList out;
  out.reserve(count());
  for (const FileItem& it : items_) out << it.path;
  return out;
}

}  // namespace pav::gui
