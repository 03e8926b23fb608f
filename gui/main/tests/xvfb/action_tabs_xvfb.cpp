// The action tabs and the add-action menu on a real X server: three tabs with the active one's
// close button and the faces under the pointer, then the menu with a submenu opened by resting the pointer on its entry. Checks
// that no text is clipped and that the menu stays on the screen; writes both pictures to the
// screenshot folder.
#include <stdlib.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <cstdio>

#include "gui/actions/popup_actions.h"
#include "gui/actions/tests/test_dialogs.h"
#include "gui/main/action_tabs.h"
#include "gui/main/main_window.h"
#include "gui/main/tests/xvfb/screen_shot.h"
#include "gui/main/tests/xvfb/temp_home.h"

using namespace pav::gui;

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "FAIL: %s\n", what);
  return 1;
}

QString save(QScreen* screen, const QString& name, double scale) { return test::save_screen(screen, name, scale); }

}  // namespace

int main(int argc, char** argv) {
  const test::TempHome home("acttabs");
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1;
  test::register_test_dialogs();
  int rc = 0;
  {
    TfMain w;
    QSignalSpy ready(&w, &TfMain::ready);
    w.show();
    if (!ready.wait(5000)) return fail("never ready");
    if (!QTest::qWaitForWindowExposed(&w)) return fail("not exposed");
    w.panels().show_step(2);  // the tabs live in the editing step
    TActionTabs* tabs = w.TabControl1;
    for (const char* n : {"Resize2", "jpeg_repair", "auto_rotate"})
      if (!tabs->AddAction(n)) return fail(n);
    tabs->activate(1);
    QTest::qWait(300);
    QTabBar* bar = tabs->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
      const QRect r = bar->tabRect(i);
      if (!bar->rect().contains(r)) rc = fail("tab outside its bar");
      if (bar->fontMetrics().horizontalAdvance(bar->tabText(i)) > r.width()) rc = fail("tab text clipped");
    }
    QWidget* close = bar->tabButton(1, QTabBar::RightSide) ? bar->tabButton(1, QTabBar::RightSide)
                                                           : bar->tabButton(1, QTabBar::LeftSide);
    if (!close || !close->isVisible() || !bar->tabRect(1).contains(close->geometry())) rc = fail("close button");
    if (close && close->accessibleName().isEmpty()) rc = fail("close button without an accessible name");
    QScreen* screen = w.screen();
    // The pointer resting on an inactive tab fades its face to the hover grey; on the screen the
    // active face stays grey and the third tab white.
    QCursor::setPos(screen, bar->mapToGlobal(bar->tabRect(0).center()));
    QTest::qWait(600);
    const QImage faces = screen->grabWindow(0).toImage();
    auto face = [&](int i) {
      const QPoint at = bar->mapToGlobal(bar->tabRect(i).topLeft() + QPoint(4, 4));
      return faces.pixel((at.toPointF() * screen->devicePixelRatio()).toPoint());
    };
    if (face(0) != 0xFFF9F9F9 || face(1) != 0xFFEDEFF1 || face(2) != 0xFFFFFFFF) {
      std::fprintf(stderr, "tab faces: %08X %08X %08X\n", face(0), face(1), face(2));
      rc = 1;
    }
    save(screen, "action_tabs_hover", scale);
    QCursor::setPos(screen, w.mapToGlobal(QPoint(w.width() / 2, w.height() - 20)));
    QTest::qWait(300);
    save(screen, "action_tabs", scale);

    // The menu, and "Creative Retouching" opened by resting the pointer on it.
    tabs->add_button()->click();
    TfPopupActions* popup = tabs->popup();
    if (!popup || !QTest::qWaitForWindowExposed(popup)) return fail("menu not shown");
    QLabel* opener = popup->opener(3);
    QCursor::setPos(screen, opener->mapToGlobal(opener->rect().center()));
    QTest::qWait(600);
    QFrame* sub = popup->submenu(3);
    if (!sub->isVisible()) rc = fail("submenu not opened by hovering");
    const QRect avail = screen->availableGeometry();
    if (!avail.contains(QRect(sub->mapToGlobal(QPoint(0, 0)), sub->size()))) rc = fail("submenu off the work area");
    for (QLabel* l : popup->findChildren<QLabel*>()) {
      if (!l->isVisible() || l->objectName() == "Check13") continue;
      if (l->fontMetrics().horizontalAdvance(l->text()) + l->indent() > l->width()) {
        std::fprintf(stderr, "clipped: %s\n", qPrintable(l->text()));
        rc = 1;
      }
    }
    const QImage shot = screen->grabWindow(0).toImage();
    const QPoint probe = (opener->mapToGlobal(QPoint(4, 4)).toPointF() * screen->devicePixelRatio()).toPoint();
    if (shot.pixel(probe) != 0xFFEDEFF1) {
      std::fprintf(stderr, "entry under the pointer: %08X\n", shot.pixel(probe));
      rc = 1;
    }
    save(screen, "action_popup", scale);
    popup->close();
    w.close();
  }
  return rc;
}
