#pragma once
// The items of the main window's file list and their selection. Only the GUI thread changes it;
// background work reads (id, path) snapshots and hands results back by id, so a result for an
// item that was deleted in the meantime finds no row and is dropped.
#include <QAbstractListModel>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/logic/list_selection.h"

namespace pav::gui {

struct FileItem {
  std::uint64_t id = 0;
  QString path, name;
  QString hint;                     // the path, then the information lines once read
  QString date, size, dimensions;   // columns of the details view
  QString badge;                    // the extension shown on a generic icon
  QPixmap icon;                     // thumbnail or generic icon
  bool info_done = false, icon_done = false;
};

// What a background task reads of an item.
struct ItemRef {
  std::uint64_t id;
  QString path;
};

class FileListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { PathRole = Qt::UserRole + 1, DateRole, SizeRole, DimensionsRole, BadgeRole, SelectedRole, IdRole };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  int count() const { return static_cast<int>(items_.size()); }
  const FileItem& item(int row) const { return items_[static_cast<std::size_t>(row)]; }
  // The row of an item id, -1 when it is gone.
  int row_of(std::uint64_t id) const;

  // Appends files at the end, in order.
  void add(const QStringList& paths);
  void clear();
  // Deletes the selected items (see ListSelection::delete_selected).
  void delete_selected(bool backspace);
  // Moves item `from` to just before item `to`.
  void move_item(int from, int to);

  ListSelection& selection() { return selection_; }
  const ListSelection& selection() const { return selection_; }
  // Call after changing the selection so the view repaints it.
  void selection_changed();

  // Background results by id; an unknown id is ignored.
  void set_info(std::uint64_t id, const QString& hint, const QString& date, const QString& size, const QString& dims);
  void set_icon(std::uint64_t id, const QPixmap& icon, const QString& badge);

  // Items still waiting for their information or their icon.
  std::vector<ItemRef> pending_info() const;
  std::vector<ItemRef> pending_icons() const;

  QStringList paths() const;
  // The lower-case extensions of the listed files, each in ";" (";jpg;;png;"); "" when empty.
  const std::string& ext_list() const { return ext_list_; }

 signals:
  void countChanged(int count);
  // Another item became current (-1: none), by any change of the selection or of the items.
  void currentChanged(int row);

 private:
  void reindex(int from);
  std::uint64_t current_id_ = 0;  // of the item last announced as current, 0 none
  std::vector<FileItem> items_;
  std::unordered_map<std::uint64_t, int> rows_;
  ListSelection selection_;
  std::uint64_t next_id_ = 1;
  std::string ext_list_;
};

}  // namespace pav::gui
