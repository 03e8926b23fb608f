// The main window at its smallest on a real X server, in step 2 with the output bar, then with the
// format picker open over its button, then with the confirm dialog: no clipped text, no child
// outside its parent, the folder button at its minimum or wider, the step tabs told apart, the
// picker's colours where they belong and no black margin around it. Writes what the screen shows.
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "gui/actions/tests/test_dialogs.h"
#include "gui/common/format_panel.h"
#include "gui/common/warning_dialog.h"
#include "gui/main/action_tabs.h"
#include "gui/main/main_window.h"
#include "gui/main/tests/xvfb/temp_home.h"
#include "gui/main/output_bar.h"
#include "gui/main/steps_bar.h"

using namespace pav::gui;

namespace {

int rc = 0;
double scale = 1;

void fail(const QString& what) {
  std::fprintf(stderr, "FAIL: %s\n", qPrintable(what));
  rc = 1;
}

QString save(const QImage& shot, const QString& name) {
  const QString dir = PAV_SCREENSHOT_DIR;
  QDir().mkpath(dir);
  const QString file = dir + QString("/%1_scale%2.png").arg(name).arg(scale);
  shot.save(file);
  std::printf("wrote %s\n", qPrintable(file));
  return file;
}

// Visible texts fit their controls and visible children lie inside their parents.
void check_layout(QWidget* top) {
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(top) || !w->parentWidget() || w->isWindow()) continue;
    if (!w->parentWidget()->rect().contains(w->geometry()))
      fail(QString("%1 outside %2").arg(w->objectName(), w->parentWidget()->objectName()));
    QString text;
    int room = w->width();
    if (auto* t = qobject_cast<StepTab*>(w)) {
      QFont bold = t->font();
      bold.setBold(true);  // the active tab's text
      if (QFontMetrics(bold).horizontalAdvance(t->text()) + 2 * 18 > t->width()) fail("clipped: " + t->text());
      continue;
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
      if (l->wordWrap()) {
        if (l->heightForWidth(l->width()) > l->height()) fail("clipped: " + l->objectName());
        continue;
      }
      text = l->text();
      room -= 2 * l->margin();
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      text = b->text();
      if (!b->icon().isNull()) room -= b->iconSize().width() + 4;
    }
    if (!text.isEmpty() && !text.contains('<') && w->fontMetrics().horizontalAdvance(text) > room)
      fail(QString("clipped: %1 \"%2\"").arg(w->objectName(), text));
  }
}

// A device pixel of the screen picture at a widget's point (logical coordinates).
QRgb pixel_at(const QImage& shot, QWidget* w, QPointF local) {
  const QPointF g = w->mapToGlobal(local.toPoint()) + (local - local.toPoint());
  return shot.pixel((g * scale).toPoint());
}

bool near(QRgb a, QRgb b, int tolerance = 6) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

void expect_colour(const QImage& shot, QWidget* w, QPointF at, QRgb want, const char* what) {
  const QRgb got = pixel_at(shot, w, at);
  if (!near(got, want)) fail(QString("%1: %2 instead of %3").arg(what).arg(got, 8, 16).arg(want, 8, 16));
}

}  // namespace

int main(int argc, char** argv) {
  const test::TempHome home("outbar");
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
  test::register_test_dialogs();
  {
    TfMain w;
    QSignalSpy ready(&w, &TfMain::ready);
    w.show();
    if (!ready.wait(5000)) return fail("never ready"), 1;
    if (!QTest::qWaitForWindowExposed(&w)) return fail("not exposed"), 1;
    w.setGeometry(40, 40, 750, 550);
    MainPanels& panels = w.panels();
    panels.show_step(2);
    for (const char* n : {"Resize2", "jpeg_repair", "auto_rotate"})
      if (!w.TabControl1->AddAction(n)) return fail(n), 1;
    QTest::qWait(400);
    QScreen* screen = w.screen();

    // Step 2 with the bar.
    QImage shot = screen->grabWindow(0).toImage();
    save(shot, "main_bar");
    check_layout(&w);
    OutputBar* bar = panels.bar();
    if (bar->folder_button()->width() < 259) fail("folder button below 259");
    StepTab *step1 = panels.step_panel()->tab(1), *step2 = panels.step_panel()->tab(2);
    const QRgb active = pixel_at(shot, step2, {4, 4}), inactive = pixel_at(shot, step1, {4, 4});
    if (near(active, inactive, 2)) fail("the active step tab looks like the other");
    expect_colour(shot, step2, {4, 4}, 0xFFFFFFFF, "active step tab");
    expect_colour(shot, step1, {4, 4}, 0xFFEDEFF1, "inactive step tab");
    expect_colour(shot, bar->format_button(), {4, 4}, 0xFFF6A511, "output-format button");

    // The picker over its button, the default row with JPG current.
    panels.Panel1Click();
    auto* picker = qobject_cast<TfFormatPanel*>(panels.panel(kFormatPicker));
    if (!picker) return fail("no picker"), 1;
    QTest::qWaitForWindowExposed(picker);
    QTest::qWait(400);
    shot = screen->grabWindow(0).toImage();
    save(shot, "format_picker");
    check_layout(picker);
    if (picker->geometry().bottom() >= bar->format_button()->mapToGlobal(QPoint(0, 0)).y())
      fail("picker not above its button");
    expect_colour(shot, picker->tile("JPG"), {5, 5}, 0xFFF6A511, "JPG tile");
    expect_colour(shot, picker->tile("WebP"), {5, 5}, 0xFF017CDB, "WebP tile");
    const double edge = scale > 1.5 ? 0.6 : 0.3;  // inside the 1.75 wide border
    expect_colour(shot, picker->slot(0), {edge, 14}, 0xFF435765, "slot 1 border");
    expect_colour(shot, picker->slot(1), {edge, 14}, 0xFFFFFFFF, "slot 2 border");
    // Outside the panel and beside the pointer the window behind shows, never black.
    for (QPoint p : {QPoint(300, 490), QPoint(10, 492), QPoint(660, 490)}) {
      const QRgb px = pixel_at(shot, picker, p);
      if (near(px, 0xFF000000, 20)) fail(QString("black margin at %1,%2").arg(p.x()).arg(p.y()));
    }
    for (QLabel* l : picker->findChildren<QLabel*>())
      if (l->objectName().startsWith("Letter_") && QFontInfo(l->font()).family() != "Lato")
        fail("letter header not in Lato: " + QFontInfo(l->font()).family());
    picker->close();
    QTest::qWait(300);

    // With only pictures in the list, the formats written from drawings alone are struck through.
    QTest::qWait(1100);
    panels.ext_list = ";jpg;";
    panels.Panel1Click();
    picker = qobject_cast<TfFormatPanel*>(panels.panel(kFormatPicker));
    if (!picker) return fail("no picker for the picture list"), 1;
    QTest::qWaitForWindowExposed(picker);
    QTest::qWait(400);
    shot = screen->grabWindow(0).toImage();
    save(shot, "format_picker_picture_list");
    if (picker->tile("GLB")->isEnabled()) fail("GLB offered for a list of pictures");
    if (!picker->tile("PNG")->isEnabled()) fail("PNG not offered for a list of pictures");
    picker->close();
    panels.ext_list.clear();
    QTest::qWait(300);

    // The confirm dialog over the window.
    auto* warning = qobject_cast<TfWarning*>(w.secondary_form("TfWarning"));
    if (!warning) return fail("no confirm dialog"), 1;
    QTimer::singleShot(600, warning, [&] {
      save(screen->grabWindow(0).toImage(), "confirm_dialog");
      check_layout(warning);
      if (!w.geometry().contains(warning->geometry().center())) fail("confirm dialog not over the window");
      warning->reject();
    });
    if (warning->ask("This will reset all loading, saving and editing settings to defaults.", "Reset"))
      fail("a rejected dialog answered OK");
    w.close();
  }
  return rc;
}
