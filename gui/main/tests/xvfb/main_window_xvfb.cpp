// The empty main window on a real X server: title buttons inside the window, nothing clipped,
// accessible names on the icon buttons, the close button red under the mouse. Writes what the
// screen shows to the screenshot folder.
#include <stdlib.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <cstdio>

#include "gui/main/main_window.h"
#include "gui/main/tests/xvfb/temp_home.h"

using namespace pav::gui;

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "FAIL: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const test::TempHome home("mainwin");
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1;
  int rc = 0;
  {
    TfMain w;
    QSignalSpy ready(&w, &TfMain::ready);
    w.show();
    if (!ready.wait(5000)) return fail("never ready");
    if (!QTest::qWaitForWindowExposed(&w)) return fail("not exposed");
    QTest::qWait(300);
    for (const char* name : {"PanelMenu", "PanelMin", "PanelMax", "PanelClose"}) {
      auto* b = w.findChild<QToolButton*>(name);
      if (!b) return fail(name);
      const QRect r(b->mapTo(&w, QPoint(0, 0)), b->size());
      if (!w.rect().contains(r)) rc = fail("title button outside the window");
      if (b->accessibleName().isEmpty()) rc = fail("icon button without an accessible name");
    }
    auto* title = w.findChild<QLabel*>("LabelTitle");
    if (title->fontMetrics().horizontalAdvance(title->text()) > title->width()) rc = fail("title clipped");

    QScreen* screen = w.screen();
    auto* close = w.findChild<QToolButton*>("PanelClose");
    const QPoint centre = close->mapToGlobal(close->rect().center());
    QCursor::setPos(screen, centre + QPoint(0, 200));
    QTest::qWait(200);
    QCursor::setPos(screen, centre);
    QTest::qWait(400);
    const QImage shot = screen->grabWindow(0).toImage();
    const QString dir = PAV_SCREENSHOT_DIR;
    QDir().mkpath(dir);
    const QString file = dir + QString("/main_window_scale%1.png").arg(scale);
    shot.save(file);
    std::printf("wrote %s\n", qPrintable(file));
    // A probe inside the button, away from its glyph.
    const QPoint probe = (close->mapToGlobal(QPoint(3, 3)).toPointF() * screen->devicePixelRatio()).toPoint();
    const QRgb px = shot.pixel(probe);
    if (px != 0xFFFF0000) {
      std::fprintf(stderr, "close button under the mouse: %08X\n", px);
      rc = 1;
    }
    w.close();
  }
  return rc;
}
