#pragma once
// TfPopupEditContext: our own right-button menu for text and number boxes, with "Cut", "Copy",
// "Paste", "Delete" and "Select all". The main window opens it on a right-button release over a
// box and frees it, through GuiHost::free_later, once it has closed.
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace pav {
class TMainSettings;
}

namespace pav::gui {

class GuiHost;
class TLangs;

inline constexpr int kEditPopupCode = 5;  // the code the popup is freed with

class TfPopupEditContext : public QWidget {
  Q_OBJECT
 public:
  // `settings` names the language (lang_file) applied at every showing; both outlive the popup.
  TfPopupEditContext(GuiHost* host, const TMainSettings& settings, const TLangs& langs, QWidget* parent = nullptr);

  // The box the commands work on: a QLineEdit or a QAbstractSpinBox.
  QPointer<QWidget> pObj;
  // True while the popup is meant to be open.
  bool show1 = false;

  static QColor hover_colour() { return QColor(0xED, 0xEF, 0xF1); }
  static QColor plain_colour() { return Qt::white; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  enum Command { Cut, Copy, Paste, Delete, SelectAll, kCommands };
  QLabel* command_at(const QPoint& pos) const;
  void set_hover(QLabel* label);
  void run(Command command);

  GuiHost* host_;
  const TMainSettings& settings_;
  const TLangs& langs_;
  QLabel* commands_[kCommands];
  QLabel* hovered_ = nullptr;
  QLineEdit* paste_probe_;
};

// The main window's right-button release over `box`: makes the popup once (owned by `owner`),
// marks it open, places it at `global`, points it at the box and shows it.
TfPopupEditContext* show_edit_popup(QPointer<TfPopupEditContext>& popup, QWidget* owner, GuiHost* host,
                                    const TMainSettings& settings, const TLangs& langs, QWidget* box,
                                    const QPoint& global);

}  // namespace pav::gui
