#pragma once
// TfFullScreen: the screen colour picker. A frameless window on top of everything shows a
// picture of the whole screen at full size; a click takes the colour of the device pixel under
// the pointer, Esc takes none.
#include <QDialog>
#include <QImage>

#include "gui/common/color_dialog.h"

namespace pav::gui {

class GuiHost;

class TfFullScreen : public QDialog, public ScreenPicker {
  Q_OBJECT
 public:
  explicit TfFullScreen(GuiHost* host = nullptr, QWidget* parent = nullptr);

  // Shows `screen` modally; the device pixel picked, (-1, -1) for none.
  QPoint pick(const QImage& screen) override;
  // Makes it the colour dialog's eyedropper view.
  static void register_as_screen_picker(GuiHost* host);

  int x1 = -1, y1 = -1;
  QRgb c1 = 0;  // colour picked (alpha not set)

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  GuiHost* host_;
  QImage image_;
};

}  // namespace pav::gui
