#pragma once
// The log window's table: one row per entry of the job's file list, drawn by the view from the
// follower's records (no widget per row).
#include <QAbstractTableModel>
#include <QString>

#include "runner/logic/log_follower.h"

namespace pav::runner {

// Status words and headers; the language file replaces them (section fLog).
struct TStatusWords {
  QString done = "Done", sec = "sec.", fail = "Fail", converting = "Converting...", stopped = "Stopped",
          waiting = "Waiting...", skipped = "Skipped";
  QString headers[4] = {"Name", "Status", "Progress", "Processing time"};
};

class TRowsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TRowsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
  void set_rows(const std::vector<TProcessFile>* rows);
  void rows_changed(const std::vector<int>& rows);
  TStatusWords& words() { return words_; }
  QString status_text(const TProcessFile& r) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  // A column title from the language file.
  bool setHeaderData(int section, Qt::Orientation o, const QVariant& value, int role = Qt::EditRole) override;

 private:
  const std::vector<TProcessFile>* rows_ = nullptr;
  TStatusWords words_;
};

}  // namespace pav::runner
