// The View window over the real page renderer: a three-page PDF made by Ghostscript, pages
// counted, navigated, played and typed; a stopped engine run closes the window.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "gui/logic/gui_paths.h"
#include "gui/logic/preview/file_pages.h"
#include "gui/main/image_viewer.h"
#include "gui/main/view_window.h"
#include "settings/main_settings.h"

using namespace pav;
using namespace pav::gui;
namespace fs = std::filesystem;

class ViewWindowTest : public QObject {
  Q_OBJECT

  fs::path dir;
  std::string old_path;
  TMainSettings settings{SettingsBuild::Gui};
  QString pdf;

 private slots:
  void initTestCase() {
    dir = fs::temp_directory_path() / ("pav_view_window_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    setenv("TMPDIR", dir.c_str(), 1);
    init_global_paths();
    old_path = getenv("PATH");
    settings.SetDefault();
    const fs::path ps = dir / "three.ps";
    std::ofstream(ps) << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n"
                         "1 0 0 setrgbcolor clippath fill showpage\n0 1 0 setrgbcolor clippath fill showpage\n"
                         "0 0 1 setrgbcolor clippath fill showpage\n";
    pdf = QString::fromStdString((dir / "three.pdf").string());
    QCOMPARE(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile='" + pdf.toStdString() +
                          "' '" + ps.string() + "'")
                             .c_str()),
             0);
  }
  void cleanupTestCase() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void pages_of_a_pdf_are_counted_navigated_and_played() {
    TFilePages pages;
    TfPreview view(settings, pages);
    view.resize(800, 600);
    view.open_file(pdf);
    QVERIFY(QTest::qWaitFor([&] { return view.total_text() == "3" && !view.blinking(); }, 60000));
    QCOMPARE(view.info_text().left(27), QString("File info: 2479x3508 pixels"));
    QCOMPARE(QColor(view.viewer()->bitmap().pixel(100, 100)), QColor(255, 0, 0));
    for (int i = 0; i < 4; ++i) QTest::keyClick(&view, Qt::Key_PageDown);
    QCOMPARE(view.cur_page, 3);
    QCOMPARE(QColor(view.viewer()->bitmap().pixel(100, 100)), QColor(0, 0, 255));
    // Typed pages: nothing valid keeps the page shown.
    for (const char* t : {"0", "abc", "4"}) {
      view.type_page(t);
      QCOMPARE(view.cur_page, 3);
      QCOMPARE(view.page_field()->text(), QString("3"));
    }
    view.type_page("2");
    QCOMPARE(QColor(view.viewer()->bitmap().pixel(100, 100)), QColor(0, 255, 0));
    view.PrevNextPage(1);
    view.play(true);
    QVERIFY(QTest::qWaitFor([&] { return view.cur_page == 1; }, 2000));  // the show wraps
    view.play(false);
    // Zoom steps in whole per cent.
    view.set_scale(1.89);
    view.zoom_out();
    QCOMPARE(view.scale(), 1.80);
    view.set_scale(8);
    view.zoom_in();
    QCOMPARE(view.scale(), 8.0);
    view.close();
    QVERIFY(preview_stop_flag);
    preview_stop_flag = false;
  }

  void a_stopped_engine_run_closes_the_window() {
    const fs::path bin = dir / "fakebin";
    fs::create_directories(bin);
    std::ofstream(bin / "pavengine8") << "#!/bin/sh\nsleep 30\n";
    fs::permissions(bin / "pavengine8", fs::perms::owner_all);
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    std::ofstream(dir / "a.xyz") << "data";
    TFilePages pages;
    TfPreview view(settings, pages);
    view.open_file(QString::fromStdString((dir / "a.xyz").string()));
    QVERIFY(view.isVisible());
    QTest::qWait(300);
    pages.Stop();
    QVERIFY(QTest::qWaitFor([&] { return !view.isVisible(); }, 3000));
    QCOMPARE(pages.n_ready.load(), -1);
    setenv("PATH", old_path.c_str(), 1);
    preview_stop_flag = false;
  }
};

QTEST_MAIN(ViewWindowTest)
#include "view_window_test.moc"
