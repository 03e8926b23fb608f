// The main window with a filled file list on a real X server, as tiles and as detail rows, and
// the popups around the list: nothing clipped, badges inside their tiles, a selected tile in the
// selection colour. Writes what the screen shows to the screenshot folder.
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <cstdio>

#include "gui/main/file_info_tasks.h"
#include "gui/main/file_list.h"
#include "gui/main/file_list_model.h"
#include "gui/main/file_list_view.h"
#include "gui/main/list_popups.h"
#include "gui/main/main_window.h"
#include "gui/main/tests/xvfb/screen_shot.h"

using namespace pav::gui;

namespace {

// Checks don't stop at the first fault: fail() prints it and sets this exit code, so one run
// reports several faults and still saves the later screenshots. The run fills a temporary home
// with pictures and documents, lists them in the main window and waits until the list is idle. It
// then compares widget sizes with their texts, and a pixel of the saved shot with the selection
// colour. A window that never becomes ready or exposed ends it at once.
int rc = 0;
void fail(const QString& what) {
  std::fprintf(stderr, "FAIL: %s\n", qPrintable(what));
  rc = 1;
}

QString shoot(QScreen* screen, const QString& name, double scale) {
  // Runs the event loop so that pending repaints reach the X server before the screen is grabbed.
  QTest::qWait(300);
  return test::save_screen(screen, name, scale);
}

// Every label and button of `w` shows its whole text.
void check_texts(QWidget* w) {
  // The search is recursive. Wrapping labels are skipped because their text may need more than one
  // line's width.
  for (auto* l : w->findChildren<QLabel*>()) {
    if (!l->isVisible() || l->text().isEmpty() || l->wordWrap()) continue;
    // The label's width includes its contents margins, so they count towards the room needed.
    const int need = l->fontMetrics().horizontalAdvance(l->text()) + l->contentsMargins().left() +
                     l->contentsMargins().right();
    if (need > l->width()) fail(l->objectName() + " clipped: " + l->text());
  }
  for (auto* b : w->findChildren<QToolButton*>())
    if (b->isVisible() && b->fontMetrics().horizontalAdvance(b->text()) > b->width())
      fail(b->objectName() + " clipped");
}

// Waits at most 200 x 25 ms, about 5 s, then returns even if the list is still busy; the row
// checks afterwards would show what is absent.
void wait_filled(TfFileList& list) {
  for (int i = 0; i < 200 && (list.info().busy() || list.scanning()); ++i) QTest::qWait(25);
  QTest::qWait(100);
}

}  // namespace

int main(int argc, char** argv) {
  // The process id keeps runs at the same time out of each other's folder.
  const QString home = QDir::tempPath() + "/pav_filelist_xvfb_" + QString::number(::getpid());
  QDir().mkpath(home + "/files");
  // Set before the application and window exist, so that folders looked up from the environment
  // lie in the temporary home, not the user's.
  setenv("HOME", home.toUtf8().constData(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8().constData(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8().constData(), 1);
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1;

  // Twelve rows: pictures of several kinds and sizes, documents and a long name.
  QStringList files;
  const QColor colours[] = {QColor(200, 40, 40), QColor(40, 160, 60), QColor(40, 80, 200), QColor(230, 180, 30)};
  const char* pictures[] = {"sunset.png", "forest.jpg", "lake.tif", "a rather long holiday photo name.png",
                            "wide.png", "tall.bmp", "icon.jpeg"};
  for (int i = 0; i < 7; ++i) {
    // Index 4 gives 320x90, index 5 gives 120x300, the others 120x90, so wide and tall shapes are
    // both covered.
    QImage img(i == 4 ? 320 : 120, i == 5 ? 300 : 90, QImage::Format_RGB32);
    img.fill(colours[i % 4]);
    QPainter p(&img);
    p.setPen(Qt::white);
    p.drawEllipse(img.rect().adjusted(10, 10, -10, -10));
    p.end();
    const QString f = home + "/files/" + pictures[i];
    img.save(f);
    files << f;
  }
  // These become rows 7 to 11, which must carry a badge; the pictures in rows 0 to 6 need a
  // thumbnail instead.
  for (const char* doc : {"report.pdf", "drawing.svg", "notes.txt", "plan.dxf", "archive.zip"}) {
    QFile f(home + "/files/" + doc);
    f.open(QIODevice::WriteOnly);
    f.write("x");
    files << f.fileName();
  }
  {
    TfMain w;
    // Connected before show(), so a signal sent while showing is not missed.
    QSignalSpy ready(&w, &TfMain::ready);
    w.resize(1000, 700);
    w.show();
    if (!ready.wait(5000)) return 1;
    if (!QTest::qWaitForWindowExposed(&w)) return 1;
    w.MainSettings.preview_on_step1 = true;
    TfFileList& list = *w.file_list();
    list.add_paths(files);
    wait_filled(list);
    // Row 0 has to stay selected, as the colour probe below reads its tile.
    list.model().selection().click(0, false, false);
    list.model().selection().click(7, false, true);
    list.model().selection_changed();
    QTest::qWait(200);
    QScreen* screen = w.screen();
    const QString thumbs = shoot(screen, "file_list_tiles", scale);
    check_texts(&w);

    FileListView* v = list.view();
    // Badge rectangles are measured with the view's font in bold.
    const QFont bold = [&] {
      QFont f = v->font();
      f.setBold(true);
      return f;
    }();
    for (int i = 0; i < list.model().count(); ++i) {
      const QRect tile = v->visualRect(list.model().index(i)).adjusted(5, 5, -5, -5);
      const QString badge = list.model().item(i).badge;
      if (!badge.isEmpty() && !tile.contains(FileItemDelegate::badge_rect(tile, QFontMetrics(bold), badge)))
        fail("badge outside its tile: " + badge);
      if (i >= 7 && badge.isEmpty()) fail("no badge on " + list.model().item(i).name);
      if (i < 7 && list.model().item(i).icon.isNull()) fail("no thumbnail on " + list.model().item(i).name);
    }
    // The selected tile's fill, beside the picture area.
    const QImage shot = QImage(thumbs);
    const QRect tile0 = v->visualRect(list.model().index(0)).adjusted(5, 5, -5, -5);
    // Widget positions are in logical pixels, the shot in device pixels: at a ratio of 2, point
    // (100, 50) is read at (200, 100).
    const QPoint probe = (v->viewport()->mapToGlobal(tile0.topLeft() + QPoint(3, 3)).toPointF() *
                          screen->devicePixelRatio()).toPoint();
    if (shot.pixel(probe) != kSelectedFill) fail(QString("selected fill %1").arg(shot.pixel(probe), 8, 16));

    list.set_details(true);
    QTest::qWait(200);
    shoot(screen, "file_list_details", scale);
    check_texts(&w);
    auto* header = list.findChild<QHeaderView*>("LayoutHeader");
    for (int s = 0; s < 4; ++s) {
      const QString t = header->model()->headerData(s, Qt::Horizontal).toString();
      if (header->fontMetrics().horizontalAdvance(t) + 8 > header->sectionSize(s)) fail("header clipped: " + t);
    }
    // One pixel of overrun is allowed: in a header 800 wide, the last section may end at 801 but
    // not at 802.
    if (header->sectionViewportPosition(3) + header->sectionSize(3) > header->width() + 1) fail("header too wide");

    // The popups, one at a time, each inside the screen and unclipped.
    const QPoint at = w.mapToGlobal(QPoint(200, 250));
    std::vector<std::pair<QString, ItemPopup*>> popups = {
        {"popup_list", list.list_popup()}, {"popup_add_files", list.add_files_popup()},
        {"popup_details", list.details_popup()}};
    bool tips_on = true;
    popups.emplace_back("popup_tips", make_tips_popup(tips_on, &w, [] { return true; }, {}, &w));
    for (auto& [name, popup] : popups) {
      popup->show_at(at);
      QTest::qWait(150);
      check_texts(popup);
      if (!screen->geometry().contains(popup->frameGeometry())) fail(name + " outside the screen");
      shoot(screen, name, scale);
      popup->hide();
      QTest::qWait(150);
    }
    list.set_details(false);
    w.close();
  }
  // Runs after the block has destroyed the window, so files written while it closes go too.
  QDir(home).removeRecursively();
  return rc;
}
