// The main window on a real X server without a window manager or compositor: title buttons
// inside the window, nothing clipped, accessible names on the icon buttons, the close button red
// under the mouse; then both steps with the Convert button, the tips bubble, the format settings
// panel and the colour picker (no black where their shapes leave the window empty), the
// Language submenu holding English, and a maximised window whose preview takes the room. Writes
// what the screen shows to the screenshot folder.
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

#include "gui/automation/menu_rows.h"
#include "gui/common/color_dialog.h"
#include "gui/common/color_field.h"
#include "gui/main/action_tabs.h"
#include "gui/main/file_list.h"
#include "gui/main/main_panels.h"
#include "gui/main/main_window.h"
#include "gui/main/output_bar.h"
#include "gui/main/popup_main.h"
#include "gui/main/preview_pane.h"
#include "gui/main/tips_bubble.h"
#include <QEnterEvent>
#include <QPushButton>
#include <fstream>
#include "gui/main/tests/xvfb/screen_shot.h"
#include "gui/main/tests/xvfb/temp_home.h"

using namespace pav::gui;

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "FAIL: %s\n", what);
  return 1;
}

QString shoot(QScreen* screen, const char* name, double scale) { return test::save_screen(screen, name, scale); }

QPoint device(QScreen* screen, const QPoint& global) {
  return (global.toPointF() * screen->devicePixelRatio()).toPoint();
}

bool inside(QWidget* child, QWidget* window) {
  return window->rect().contains(QRect(child->mapTo(window, QPoint(0, 0)), child->size()));
}

// A pixel of the screen is black only where a window has nothing drawn and no compositor.
bool black(const QImage& shot, const QPoint& p) { return (shot.pixel(p) & 0xFFFFFF) == 0; }

}  // namespace

int main(int argc, char** argv) {
  const test::TempHome home("mainwin");
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1;
  int rc = 0;
  {
    TfMain::Options options;
    options.languages_folder = (QDir::homePath() + "/Languages").toStdString();
    TfMain w(options);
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

    // Both steps, with files and an action: the Convert button inside the bar, its text whole.
    const QString pics = QDir::homePath() + "/pics";
    QDir().mkpath(pics);
    for (const char* n : {"a.png", "b.jpg", "c.tif"}) std::ofstream((pics + "/" + n).toStdString()) << "x";
    w.file_list()->add_paths({pics + "/a.png", pics + "/b.jpg", pics + "/c.tif"});
    auto* convert = w.findChild<QPushButton*>("ButtonConvert");
    if (!convert || !convert->isVisible()) return fail("no Convert button");
    if (!inside(convert, &w)) rc = fail("Convert button outside the window");
    if (convert->fontMetrics().horizontalAdvance(convert->text()) > convert->contentsRect().width())
      rc = fail("Convert clipped");
    QTest::qWait(300);
    shoot(screen, "main_window_files", scale);
    w.TabControl1->AddAction("Resize2");
    w.panels().show_step(2);
    QTest::qWait(400);
    shoot(screen, "main_window_editing", scale);
    w.panels().show_step(1);

    // The tips bubble: wrapped text, inside the window.
    w.MainSettings.show_tips = true;
    w.MainSettings.delete_after_conversion = true;
    w.panels().update_tips();
    QToolButton* tips = w.panels().bar()->tips_button();
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(tips, &enter);
    QTest::qWait(300);
    TipsBubble* bubble = w.panels().tips_bubble();
    if (!bubble->isVisible()) {
      rc = fail("no tips bubble");
    } else {
      if (!inside(bubble, &w)) rc = fail("tips bubble past the window's edge");
      for (QLabel* l : bubble->findChildren<QLabel*>())
        if (l->isVisible() && !l->wordWrap() && l->fontMetrics().horizontalAdvance(l->text()) > l->width())
          rc = fail("tip text clipped");
      for (QLabel* l : bubble->findChildren<QLabel*>())
        if (l->isVisible() && !inside(l, bubble)) rc = fail("tip text outside the bubble");
      shoot(screen, "tips_bubble", scale);
    }
    w.panels().escape(true);
    QTest::qWait(100);

    // The format settings panel and its pointer strip, and the colour picker's corners.
    w.panels().Rectangle68Click();
    QTest::qWait(400);
    if (QWidget* panel = w.panels().panel(kFormatSettingsPanel); panel && panel->isVisible()) {
      const QImage shot = QImage(shoot(screen, "format_panel", scale));
      // Beside the pointer, below the body: the window's empty part.
      const QPoint corner = panel->mapToGlobal(QPoint(panel->width() - 4, panel->height() - 3));
      if (black(shot, device(screen, corner))) rc = fail("black band beside the format panel's pointer");
    } else {
      rc = fail("no format settings panel");
    }
    w.panels().escape(true);
    QTest::qWait(200);
    auto* field = new ColorField(&w);
    field->setGeometry(60, 260, 200, 30);
    field->show();
    TfColorDialog* picker = show_color_dialog(field->swatch(), field->edit(), &w);
    if (picker) picker->move(w.mapToGlobal(QPoint(120, 120)));  // over the window, not the bare screen
    QTest::qWait(400);
    if (picker && picker->isVisible()) {
      const QImage shot = QImage(shoot(screen, "colour_picker", scale));
      if (black(shot, device(screen, picker->mapToGlobal(QPoint(1, 1))))) rc = fail("black corner on the colour picker");
      picker->hide();
    } else {
      rc = fail("no colour picker");
    }
    delete field;

    // The Language submenu lists the shipped English file.
    QString error;
    if (!w.write_english_template({}, &error)) rc = fail(qPrintable(error));
    w.PanelMenuClick();
    TfPopupMain* menu = w.popup_main();
    menu->menu_ind = 6;
    menu->open_submenu();
    QTest::qWait(300);
    MenuRow* english = menu->submenu(6)->rows().front();
    if (!english->isVisible() || english->text() != "English") rc = fail("English not in the Language submenu");
    if (!menu->submenu(6)->isVisible()) rc = fail("Language submenu not open");
    shoot(screen, "language_submenu", scale);
    menu->MyClose();
    QTest::qWait(100);

    // Maximised: the preview takes the room, the tabs keep their width.
    w.PanelMaxClick();
    QTest::qWait(200);
    // No window manager here to carry the maximise out: give the window the work area as one would.
    if (w.geometry() != screen->availableGeometry()) w.setGeometry(screen->availableGeometry());
    w.panels().show_step(2);
    QTest::qWait(600);
    PreviewPane* preview = w.preview();
    if (preview->width() <= w.TabControl1->width()) rc = fail("the preview does not take the room");
    if (!inside(preview, &w)) rc = fail("preview outside the window");
    shoot(screen, "maximised_preview", scale);
    w.close();
  }
  return rc;
}
