#pragma once
// TfReport: the issue report. Page 0 shows everything that would be sent (each field and each
// archive member with its size); nothing leaves the machine before "Send report...". The
// archive is built and uploaded on a worker thread; "Cancel" ends either step.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <atomic>
#include <thread>

#include "runner/logic/issue_report.h"

namespace pav::gui {
class TLangs;
}

namespace pav::runner {

class TfReport : public QDialog {
  Q_OBJECT
 public:
  TfReport(ReportSettings settings, std::vector<std::string> attachments, std::vector<std::string> first_failed_log,
           fs::path report_cfg, fs::path report_act, fs::path log_file, fs::path archive, QWidget* parent = nullptr);
  ~TfReport() override;

  int page() const { return pages_->currentIndex(); }
  bool sending() const { return sending_; }
  QString consent_text() const { return consent_->toPlainText(); }
  void set_size_limit(std::uint64_t bytes) { size_limit_ = bytes; }
  void add_files(const QStringList& files);
  void send();  // "Send report..."
  // The texts of the language `name` (section fLog, as every form of the runner); the dialog's
  // own title comes from its caption label, not from the log window's caption.
  void apply_language(const gui::TLangs& langs, const QString& name);

 signals:
  void attemptFinished(int page);

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void refresh_consent();
  void remove_selected();  // "Remove file", Delete and Backspace on the list
  ReportFields fields() const;
  void finish_attempt(int page);

  ReportSettings settings_;
  std::vector<std::string> first_failed_log_;
  fs::path report_cfg_, report_act_, log_file_, archive_;
  std::uint64_t size_limit_ = kReportSizeLimit;
  QStackedWidget* pages_ = nullptr;
  QLineEdit* email_ = nullptr;
  QPlainTextEdit* comment_ = nullptr;
  QListWidget* files_ = nullptr;
  QPlainTextEdit* consent_ = nullptr;
  QPushButton *send_ = nullptr, *cancel_ = nullptr, *remove_ = nullptr, *support_ = nullptr;
  // Hidden: the send button's three texts and the dialog's title, so the language file reaches them.
  QLabel *send_text_ = nullptr, *sending_text_ = nullptr, *close_text_ = nullptr, *caption_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread worker_;
  bool sending_ = false;
  bool attempted_ = false;
};

}  // namespace pav::runner
