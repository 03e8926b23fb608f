/*
 * Shows a screenshot over the whole screen and turns one click into a pixel position and colour.
 * pick() stores the picture, runs the dialog modally and returns x1 and y1, which the mouse and
 * key handlers set before they close it.
 */
#include "gui/main/full_screen.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <cmath>

#include "gui/common/gui_host.h"
#include "gui/main/cursors.h"

namespace pav::gui {

TfFullScreen::TfFullScreen(GuiHost* host, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), host_(host) {
  setObjectName("fFullScreen");
  setWindowTitle("Pick a colour");
  setModal(true);
}

QPoint TfFullScreen::pick(const QImage& screen) {
  image_ = screen;
  // Cleared before the dialog runs, so closing it without a click still returns (-1, -1).
  x1 = y1 = -1;
  move(0, 0);
  setWindowState(windowState() | Qt::WindowFullScreen);
  exec();
  unsetCursor();
  image_ = QImage();
  return {x1, y1};
}

void TfFullScreen::register_as_screen_picker(GuiHost* host) {
  TfColorDialog::set_screen_picker([host] { return std::make_unique<TfFullScreen>(host); });
}

void TfFullScreen::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  x1 = y1 = -1;
  QTimer::singleShot(50, this, [this] { setCursor(eyedropper_cursor(devicePixelRatioF())); });
}

void TfFullScreen::paintEvent(QPaintEvent*) {
  QPainter g(this);
  if (image_.isNull()) return;
  // One picture pixel to one device pixel.
  QImage shown = image_;
  // The ratio is set on a copy, so image_ keeps its own.
  shown.setDevicePixelRatio(devicePixelRatioF());
  g.drawImage(QPoint(0, 0), shown);
}

void TfFullScreen::mouseReleaseEvent(QMouseEvent* event) {
  if (image_.isNull()) return;
  const qreal k = devicePixelRatioF();
  const QPointF at = event->position();
  // Logical position to device pixel, then clamped to the picture: at ratio 1.5 a click at x = 100
  // gives 150, and in a picture 1920 wide x stays within 0 to 1919, as pixel() needs.
  x1 = std::min(int(std::lround(at.x() * k)), image_.width() - 1);
  y1 = std::min(int(std::lround(at.y() * k)), image_.height() - 1);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  c1 = image_.pixel(x1, y1) & 0x00FFFFFF;
  unsetCursor();
  accept();
}

void TfFullScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    x1 = y1 = -1;
    unsetCursor();
    reject();
    return;
  }
  if (event->key() == Qt::Key_P && (event->modifiers() & Qt::ControlModifier) && host_) {
    host_->screenshot(this);
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace pav::gui
