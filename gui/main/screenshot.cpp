/*
 * Draws up to two windows into one image in device pixels. Each one's place is its geometry at the
 * main window's scale, its size that of its rendering. The second covers the first, and space
 * neither fills stays black.
 */
#include "gui/main/screenshot.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include "gui/logic/window_rules.h"

namespace pav::gui {

QRect device_rect(const QRect& r, double scale) {
  return {round_half_away(r.x() * scale), round_half_away(r.y() * scale), round_half_away(r.width() * scale),
          round_half_away(r.height() * scale)};
}

QImage compose_screenshot(QWidget* main, QWidget* over) {
  if (!main) return {};
  const double scale = main->devicePixelRatioF();
  struct Part {
    QRect rect;
    QImage image;
  };
  std::vector<Part> parts;
  for (QWidget* w : {main, over}) {
    if (!w || !w->isVisible()) continue;
    QImage image = w->grab().toImage();
    // With the screen's ratio left on, size() would still count pixels but drawImage would draw
    // the part shrunk.
    image.setDevicePixelRatio(1);
    parts.push_back({QRect(device_rect(w->geometry(), scale).topLeft(), image.size()), image});
  }
  if (parts.empty()) return {};
  QRect box;
  for (const Part& p : parts) box = box.united(p.rect);
  QImage result(box.size(), QImage::Format_ARGB32_Premultiplied);
  result.fill(Qt::black);
  QPainter painter(&result);
  for (const Part& p : parts) painter.drawImage(p.rect.topLeft() - box.topLeft(), p.image);
  return result;
}

}  // namespace pav::gui
