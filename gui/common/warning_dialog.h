#pragma once
// TfWarning: the modal confirm dialog shown before a command that overwrites settings. The
// caller sets the message and the OK caption and acts only on a true answer; Cancel, Esc and
// the title-bar close all answer false.
#include <QDialog>

class QLabel;
class QPushButton;

namespace pav::gui {

class GuiHost;

class TfWarning : public QDialog {
  Q_OBJECT
 public:
  explicit TfWarning(GuiHost* host = nullptr, QWidget* parent = nullptr);

  // Shows `message` with `ok_caption` on the OK button and Cancel beside it; true for OK.
  bool ask(const QString& message, const QString& ok_caption);

  bool ok1 = false;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  GuiHost* host_;
  QLabel* label_;
  QPushButton *ok_, *cancel_;
};

}  // namespace pav::gui
