#pragma once
// TfWaitAddFiles ("Wait"): the progress of a folder scan. It shows how many files were added,
// refreshed every 100 ms from the scan's atomic counter, and "Stop" ends the scan at its next
// file or folder; the dialog hides at once and the files added so far stay.
#include <QDialog>
#include <QTimer>

#include "gui/logic/folder_scan.h"

class QLabel;
class QPushButton;

namespace pav::gui {

class TfWaitAddFiles : public QDialog {
  Q_OBJECT
 public:
  explicit TfWaitAddFiles(QWidget* parent = nullptr);

  // Follows `progress` until finish() is called.
  void follow(ScanProgress* progress);
  void finish();
  // "1 file was added...", "2 files were added..." (texts of the form's hidden labels).
  QString count_text(int n) const;

 signals:
  void stopRequested();

 private:
  void refresh();
  ScanProgress* progress_ = nullptr;
  QTimer timer_;
  QLabel *label_, *one_, *many_, *searching_;
  QPushButton* stop_;
};

}  // namespace pav::gui
