#pragma once
// The two small editors of the loading settings' lists: TfNewEditSVGFonts edits one font
// replacement pair, TfNewEditPLTColors one plotter pen. They never touch the settings: the caller
// sets their controls, runs them with exec() and reads the controls back when `ok1` is true.
#include <QDialog>

class QLineEdit;
class QSpinBox;

namespace pav::gui {

class ColorSwatch;
class GuiHost;

class TfNewEditSVGFonts : public QDialog {
  Q_OBJECT
 public:
  explicit TfNewEditSVGFonts(GuiHost* host, QWidget* parent = nullptr);
  bool ok1 = false;
  QLineEdit* Edit1;  // original font
  QLineEdit* Edit2;  // replacement font

 protected:
  void showEvent(QShowEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  GuiHost* host_;
};

class TfNewEditPLTColors : public QDialog {
  Q_OBJECT
 public:
  explicit TfNewEditPLTColors(GuiHost* host, QWidget* parent = nullptr);
  bool ok1 = false;
  QSpinBox* SpinBox1;     // pen number
  QLineEdit* Edit2;       // width in mm
  ColorSwatch* Rectangle1;  // pen colour

 protected:
  void showEvent(QShowEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  GuiHost* host_;
};

}  // namespace pav::gui
