/*
 * Presents a borrowed vector of file records as a flat table of four columns, formatting a cell's
 * text when the view asks for it. set_rows() attaches the vector, and rows_changed() then tells
 * the view which records have new values. The column titles and status words come from words_, so
 * a language change needs no change to the records.
 */
#include "runner/ui/rows_model.h"

#include <QColor>
#include <QFileInfo>
#include <QLocale>

namespace pav::runner {

// The vector is not copied and must outlive its use here; null gives an empty table. The reset
// makes the view drop its old indexes.
void TRowsModel::set_rows(const std::vector<TProcessFile>* rows) {
  beginResetModel();
  rows_ = rows;
  endResetModel();
}

void TRowsModel::rows_changed(const std::vector<int>& rows) {
  // Column 0 is left out because the name comes from the path, not from progress.
  for (int r : rows) emit dataChanged(index(r, 1), index(r, 3));
}

int TRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !rows_ ? 0 : static_cast<int>(rows_->size());
}

int TRowsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QString TRowsModel::status_text(const TProcessFile& r) const {
  switch (r.status) {
    case RowStatus::Waiting: return words_.waiting;
    case RowStatus::Converting: return words_.converting;
    case RowStatus::Done: return words_.done;
    // A partial result of 40 reads "Done (40%)".
    case RowStatus::DonePartial: return words_.done + " (" + QString::number(r.partial_percent) + "%)";
    case RowStatus::Skipped: return words_.skipped;
    case RowStatus::Fail: return words_.fail;
    case RowStatus::Stopped: return words_.stopped;
  }
  return {};
}

QVariant TRowsModel::data(const QModelIndex& index, int role) const {
  if (!rows_ || !index.isValid() || index.row() >= static_cast<int>(rows_->size())) return {};
  const TProcessFile& r = (*rows_)[static_cast<std::size_t>(index.row())];
  if (role == Qt::ToolTipRole) return QString::fromStdString(r.path);
  if (role == Qt::ForegroundRole && index.column() == 1 && r.status == RowStatus::Fail)
    return QColor(255, 0, 0);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case 0: return QFileInfo(QString::fromStdString(r.path)).fileName();
    case 1: return status_text(r);
    // A row that has not started stays blank, while a started one shows "0%".
    case 2: return r.started || r.progress > 0 ? QString::number(r.progress) + "%" : QString();
    case 3:
      // With 12345 ms, a final time shows 12.3 in the locale's format, while a running one shows
      // whole seconds, 12.
      if (r.time_final) return QLocale().toString(r.elapsed_ms / 1000.0, 'f', 1) + " " + words_.sec;
      if (r.started) return QString::number(r.elapsed_ms / 1000) + " " + words_.sec;
      return {};
  }
  return {};
}

QVariant TRowsModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4) return words_.headers[section];
  return QAbstractTableModel::headerData(section, o, role);
}

bool TRowsModel::setHeaderData(int section, Qt::Orientation o, const QVariant& value, int role) {
  // Both roles are accepted and change the same title.
  if (o != Qt::Horizontal || section < 0 || section >= 4 || (role != Qt::EditRole && role != Qt::DisplayRole))
    return false;
  words_.headers[section] = value.toString();
  emit headerDataChanged(o, section, section);
  return true;
}

}  // namespace pav::runner
