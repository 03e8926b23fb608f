#pragma once
// What the X server shows, saved as <name>_scale<scale>.png in the screenshot folder.
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <cstdio>

namespace pav::gui::test {

inline QString save_screen(QScreen* screen, const QString& name, double scale) {
  const QString dir = PAV_SCREENSHOT_DIR;
  QDir().mkpath(dir);
  const QString file = dir + QString("/%1_scale%2.png").arg(name).arg(scale);
  screen->grabWindow(0).toImage().save(file);
  std::printf("wrote %s\n", qPrintable(file));
  return file;
}

}  // namespace pav::gui::test
