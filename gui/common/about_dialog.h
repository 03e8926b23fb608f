#pragma once
// TfAbout: the modal About box with the product picture and version. Each showing starts the
// host's version check; show_update() reveals the "Update available" button, which opens the
// download page in the desktop's browser.
#include <QDialog>

class QLabel;
class QPushButton;

namespace pav::gui {

class GuiHost;

class TfAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TfAbout(GuiHost* host = nullptr, QWidget* parent = nullptr);

  // The newest release's version as the version check found it. Only a version number (up to
  // four dot-separated parts of digits) shows the button; any other reply leaves it as it is.
  void show_update(const QString& version);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  GuiHost* host_;
  QLabel* update_text_;
  QPushButton* update_;
};

}  // namespace pav::gui
