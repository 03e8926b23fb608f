// The live preview and the View window on a real X server. Step 2 of the main window with one
// action tab over a picture of one colour, edited by this build's image library; then the View
// window over a three-page PDF made by Ghostscript. Every child inside its parent, every caption
// fits; the screen shows the edited colour and the first page's, and the pictures take as many
// screen pixels as their scale says (one picture pixel is one screen pixel at 100 %). Writes
// what the screen shows to build/screenshots.
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/actions/tests/test_dialogs.h"
#include "gui/logic/gui_paths.h"
#include "gui/logic/image_library.h"
#include "gui/logic/preview/file_pages.h"
#include "gui/main/action_tabs.h"
#include "gui/main/file_list.h"
#include "gui/common/wait_spinner.h"
#include "gui/main/image_viewer.h"
#include "gui/main/main_panels.h"
#include "gui/main/main_window.h"
#include "gui/main/preview_pane.h"
#include "gui/main/tests/preview_settle.h"
#include "gui/main/tests/xvfb/temp_home.h"
#include "gui/main/view_window.h"
#include "gui/main/zoom_slider.h"
#include "gui/settings/tests/xvfb/settings_shot_checks.h"
#include "settings/main_settings.h"
#include "tests/support/run_argv.h"

using namespace pav;
using namespace pav::gui;
using namespace pav::gui::shot_checks;

namespace {

double scale = 1;

bool near(QRgb a, QRgb b, int tolerance = 8) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The run of `colour` through the middle row of the viewer's view, in screen (device) pixels,
// and the colour at its centre.
int colour_run(const QImage& shot, ImageViewer* v, QRgb colour, QRgb* centre) {
  const QWidget* port = v->viewport();
  const QPoint top_left = (QPointF(port->mapToGlobal(QPoint(0, 0))) * scale).toPoint();
  const int y = top_left.y() + int(port->height() * scale / 2);
  const int x0 = top_left.x(), x1 = top_left.x() + int(port->width() * scale);
  *centre = shot.pixel((x0 + x1) / 2, y);
  int run = 0;
  for (int x = x0; x < x1; ++x) run += near(shot.pixel(x, y), colour) ? 1 : 0;
  return run;
}

void expect_run(int run, double want, const char* what) {
  if (std::abs(run - want) > 3) fail(QString("%1: %2 screen pixels wide, %3 expected").arg(what).arg(run).arg(want));
}

}  // namespace

int main(int argc, char** argv) {
  const gui::test::TempHome home("preview");
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
  const QString dir = QDir::tempPath() + "/pav_preview_xvfb_" + QString::number(::getpid());
  QDir().mkpath(dir);
  setenv("PATH", (std::string(PAV_BIN_DIR) + ":" + getenv("PATH")).c_str(), 1);
  if (!image_library().load(std::string(PAV_BIN_DIR) + "/libpavimagelib.so")) return fail("no image library"), 1;
  gui::test::register_test_dialogs();

  // A 400 x 300 picture of one colour; inverted by the one tab.
  const QString picture = dir + "/plain.png";
  QImage plain(400, 300, QImage::Format_RGB32);
  plain.fill(QColor(200, 40, 40));
  plain.save(picture);
  const QRgb inverted = qRgb(55, 215, 215);
  {
    TfMain w;
    QSignalSpy ready(&w, &TfMain::ready);
    w.show();
    if (!ready.wait(5000) || !QTest::qWaitForWindowExposed(&w)) return fail("main window never ready"), 1;
    w.setGeometry(40, 40, 1100, 700);
    w.file_list()->add_paths({picture});
    QTest::qWait(300);
    w.panels().show_step(2);
    if (!w.TabControl1->AddAction("Invert")) return fail("no Invert tab"), 1;
    PreviewPane* pane = w.preview();
    if (!pane->CheckBox1->isChecked()) pane->CheckBox1->setChecked(true);
    pane->CheckBox1Change();
    if (!gui::test::settle(pane->scheduler(), 60000) || pane->ImageViewer1->bitmap().isNull())
      return fail("the preview never came"), 1;
    QTest::qWait(400);
    const QImage shot = w.screen()->grabWindow(0).toImage();
    save_region(w.screen(), w.frameGeometry(), "preview_step2", scale);
    check_layout(pane);
    QRgb centre = 0;
    const int run = colour_run(shot, pane->ImageViewer1, inverted, &centre);
    if (!near(centre, inverted)) fail(QString("preview centre %1, not the inverted colour").arg(centre, 8, 16));
    // The fitted picture is drawn at its own scale in screen pixels, whatever the screen scale.
    expect_run(run, pane->ImageViewer1->bitmap().width() * pane->ImageViewer1->bitmap_scale(), "preview picture");
    if (pane->view_scale() > 0.99) fail("fit above 99 %");
    // At 100 % the full-size result is drawn as the console editor wrote it, mapped in place.
    pane->Button22Click();
    QTest::qWait(400);
    if (!pane->edit_is_large() || pane->ImageViewer1->bitmap().size() != QSize(400, 300))
      fail("100 % does not show the full-size result");
    else if (pane->ImageViewer1->bitmap().format() != QImage::Format_RGB888)
      fail("the full-size result was decoded, not mapped");
    const QImage full_shot = w.screen()->grabWindow(0).toImage();
    save_region(w.screen(), w.frameGeometry(), "preview_step2_full", scale);
    QRgb full_centre = 0;
    const int full_run = colour_run(full_shot, pane->ImageViewer1, inverted, &full_centre);
    if (!near(full_centre, inverted)) fail(QString("full-size centre %1, not the inverted colour").arg(full_centre, 8, 16));
    // One picture pixel a screen pixel, cut by a narrower view.
    expect_run(full_run, std::min(400.0, pane->ImageViewer1->viewport()->width() * scale), "full-size picture");
    w.close();
  }

  // The View window over a three-page PDF, red, green and blue A4 pages.
  const QString ps = dir + "/three.ps", pdf = dir + "/three.pdf";
  {
    QFile f(ps);
    f.open(QIODevice::WriteOnly);
    f.write("%!PS\n<< /PageSize [595 842] >> setpagedevice\n1 0 0 setrgbcolor clippath fill showpage\n"
            "0 1 0 setrgbcolor clippath fill showpage\n0 0 1 setrgbcolor clippath fill showpage\n");
  }
  if (pav::test::run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                          "-sOutputFile=" + pdf.toStdString(), ps.toStdString()}) != 0)
    return fail("gs made no PDF"), 1;
  {
    TMainSettings settings(SettingsBuild::Gui);
    settings.SetDefault();
    TFilePages pages;
    TfPreview view(settings, pages);
    view.setGeometry(60, 60, 1000, 700);
    view.open_file(pdf);
    if (!QTest::qWaitFor([&] { return view.total_text() == "3" && !view.blinking(); }, 60000))
      return fail("the PDF's pages never came"), 1;
    QTest::qWaitForWindowExposed(&view);
    QTest::qWait(400);
    const QImage shot = view.screen()->grabWindow(0).toImage();
    save_region(view.screen(), view.frameGeometry(), "view_window_pdf", scale);
    check_layout(&view);
    if (!view.info_text().startsWith("File info: 2479x3508 pixels")) fail("info line: " + view.info_text());
    QRgb centre = 0;
    const int run = colour_run(shot, view.viewer(), qRgb(255, 0, 0), &centre);
    if (!near(centre, qRgb(255, 0, 0))) fail(QString("page centre %1, not red").arg(centre, 8, 16));
    expect_run(run, 2479 * view.scale(), "first page");
    // Fitted: 92 % of the view's height in screen pixels.
    const double view_h = view.viewer()->viewport()->height() * scale;
    if (std::abs(3508 * view.scale() - 0.92 * view_h) > 0.01 * view_h + 2)
      fail(QString("page not fitted to 92 %: %1 of %2").arg(3508 * view.scale()).arg(view_h));
    view.close();
  }

  // The View window waiting for a full-size edit: the spinner turns in the middle of the view,
  // the bar lies under a veil. When the edit is in, the pointer on the zoom thumb grows it.
  {
    TMainSettings settings(SettingsBuild::Gui);
    settings.SetDefault();
    TFilePages pages;
    TfPreview view(settings, pages);
    bool running = true;
    QImage edited(600, 400, QImage::Format_RGB32);
    edited.fill(QColor(40, 160, 90));
    view.hooks.large_editing = [&] { return running; };
    view.hooks.edited = [&] { return running ? QImage() : edited; };
    view.hooks.edited_file = [] { return QString("plain.png"); };
    view.setGeometry(60, 60, 1000, 700);
    view.open_edited();
    QTest::qWaitForWindowExposed(&view);
    QTest::qWait(400);
    const QImage shot = save_region(view.screen(), view.frameGeometry(), "view_window_loading", scale);
    check_layout(&view);
    if (!view.wait_spinner()->isVisible() || !view.load_cover()->isVisible()) fail("no spinner or veil while waiting");
    // The spinner's spokes: dark pixels in its square over the empty view.
    const QRect spin = view.wait_spinner()->geometry().translated(view.geometry().topLeft() - view.frameGeometry().topLeft());
    const QRect spin_px((QPointF(spin.topLeft()) * scale).toPoint(), (QSizeF(spin.size()) * scale).toSize());
    int dark = 0;
    for (int y = spin_px.top(); y <= spin_px.bottom(); ++y)
      for (int x = spin_px.left(); x <= spin_px.right(); ++x) dark += qGray(shot.pixel(x, y)) < 128;
    if (dark < 20 * scale * scale) fail(QString("spinner drew %1 dark pixels").arg(dark));
    running = false;
    if (!QTest::qWaitFor([&] { return !view.loading(); }, 3000)) fail("the wait never ended");
    ZoomSlider* slider = view.zoom_slider();
    // The thumb's height on the screen: the run of its colour down the column through its centre.
    const auto thumb_run = [&] {
      const QImage screen = view.screen()->grabWindow(0).toImage();
      const QPoint c = (QPointF(slider->mapToGlobal(slider->thumb_rect().center())) * scale).toPoint();
      const QRgb ink = slider->palette().color(QPalette::Active, QPalette::Highlight).rgb();
      int top = c.y(), bottom = c.y();
      while (near(screen.pixel(c.x(), top - 1), ink, 20)) --top;
      while (near(screen.pixel(c.x(), bottom + 1), ink, 20)) ++bottom;
      return bottom - top + 1;
    };
    QTest::mouseMove(view.viewer()->viewport(), QPoint(20, 20));
    QTest::qWait(300);
    const int small = thumb_run();
    QTest::mouseMove(slider, slider->thumb_rect().center());
    QTest::qWait(300);
    save_region(view.screen(), view.frameGeometry(), "view_window_thumb", scale);
    const int big = thumb_run();
    if (!slider->thumb_hovered() || !view.zoom_badge()->isVisible()) fail("the thumb under the pointer is not hovered");
    if (std::abs(small - 10 * scale) > 2 || std::abs(big - 13 * scale) > 2)
      fail(QString("thumb %1 then %2 screen pixels high; %3 then %4 expected").arg(small).arg(big).arg(10 * scale).arg(13 * scale));
    view.close();
  }
  QDir(dir).removeRecursively();
  return rc;
}
