#pragma once
// The form shown while Pictavo is removed: why the user leaves, an optional address and a
// comment, and exactly what will be sent. "Uninstall" sends it (when there is anything to send
// and an address to send it to) and ends with 0; closing the window otherwise ends with 1.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "farewell/logic/feedback.h"

class TfPopupIssue;

class TfUninstall : public QWidget {
  Q_OBJECT
 public:
  struct Setup {
    pav::farewell::FeedbackSettings settings;
    std::string os_text;
    pav::farewell::fs::path error_report;  // error2.json of the runner
    pav::farewell::FeedbackSender sender;
  };
  explicit TfUninstall(Setup setup, QWidget* parent = nullptr);
  ~TfUninstall() override;

  int res() const { return res_; }
  bool is_finished() const { return finished_; }
  TfPopupIssue* popup() const { return popup_; }
  // The document text for the fields as they stand (what Memo2 shows).
  QString document_text() const;
  // SHA-256 as 64 lower-case hex digits.
  static std::string sha256_hex(const std::string& data);

 signals:
  // The form is done; the program ends with this code.
  void finished(int code);
  // A note for the user (a failed send); the form ends once it is closed.
  void note_shown(const QString& text);

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void uninstall_click();
  void refresh_payload();
  void show_reasons();
  void send_done(const pav::farewell::SendOutcome& outcome);
  void finish(int code);
  void show_note(const QString& text);

  Setup setup_;
  int res_ = 1;
  bool finished_ = false;
  bool sending_ = false;
  TfPopupIssue* popup_;
  QLineEdit* edit2_;
  QLineEdit* edit1_;
  QPlainTextEdit* memo1_;
  QCheckBox* errors_box_;
  QPlainTextEdit* memo2_;
  QPushButton* uninstall_;
  QLabel* status_;
};
