// The main window's preview as the steps and the action tabs drive it, over a stand-in image
// library that counts its edits: the editing step never shows a picture of another file than the
// one chosen in the file step, and reordered tabs edit the preview again even when their
// commands read the same.
#include <dlfcn.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "gui/automation/tests/automation_fixture.h"
#include "gui/logic/image_library.h"
#include "gui/main/action_tabs.h"
#include "gui/main/file_list.h"
#include "gui/main/file_list_model.h"
#include "gui/main/file_list_view.h"
#include "gui/main/main_window.h"
#include "gui/main/preview_pane.h"
#include "gui/main/tests/preview_settle.h"
#include "gui/main/tests/tab_drag.h"

using namespace pav;
using namespace pav::gui;
namespace fs = std::filesystem;

class PreviewStepTest : public QObject {
  Q_OBJECT
  test::Home home;
  int (*edits)() = nullptr;
  QString red, blue;

  static QColor original_colour(TfMain& w) {
    const QImage& i = w.preview()->bmp_original();
    return i.isNull() ? QColor() : QColor(i.pixel(1, 1));
  }
  static bool settle(TfMain& w) { return test::settle(w.preview()->scheduler()); }
  void start(TfMain& w) {
    QSignalSpy settled(&w, &TfMain::settled);
    w.show();
    QVERIFY(settled.wait(5000));
    w.file_list()->add_paths({red, blue});
    QTRY_COMPARE(w.file_list()->model().rowCount(), 2);
    w.file_list()->set_current_row(0);
    w.preview()->CheckBox1->setChecked(true);
  }

 private slots:
  void initTestCase() {
    home.make("pav_preview_step");
    const fs::path bin = home.root / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "pavimagecli") << "#!/bin/sh\nexit 0\n";
    fs::permissions(bin / "pavimagecli", fs::perms::owner_all);
    setenv("PATH", (bin.string() + ":" + getenv("PATH")).c_str(), 1);
    QVERIFY2(image_library().load(PAV_FAKE_IMAGELIB), image_library().error().c_str());
    void* h = ::dlopen(PAV_FAKE_IMAGELIB, RTLD_NOW | RTLD_NOLOAD);
    QVERIFY(h);
    edits = reinterpret_cast<int (*)()>(::dlsym(h, "fake_edits"));
    QVERIFY(edits);
    red = QString::fromStdString((home.root / "red.png").string());
    blue = QString::fromStdString((home.root / "blue.png").string());
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::red);
    QVERIFY(img.save(red));
    img.fill(Qt::blue);
    QVERIFY(img.save(blue));
  }

  void the_editing_step_previews_the_file_chosen_in_the_file_step() {
    TfMain w;
    start(w);
    QVERIFY(w.TabControl1->AddAction("Invert"));
    w.panels().show_step(2);
    QVERIFY(settle(w));
    QCOMPARE(original_colour(w), QColor(Qt::red));
    QVERIFY(!w.preview()->ImageViewer1->bitmap().isNull());

    // Another file chosen while the editing step is away: the red picture never shows for it.
    w.panels().show_step(1);
    w.file_list()->set_current_row(1);
    w.panels().show_step(2);
    QVERIFY(w.preview()->ImageViewer1->bitmap().isNull());
    QVERIFY(settle(w));
    QCOMPARE(original_colour(w), QColor(Qt::blue));
    QVERIFY(!w.preview()->ImageViewer1->bitmap().isNull());

    // Back to the same file, unchanged: nothing is edited again and the picture stays.
    const int before = edits();
    w.panels().show_step(1);
    w.panels().show_step(2);
    QVERIFY(settle(w));
    QCOMPARE(edits(), before);
    QVERIFY(!w.preview()->ImageViewer1->bitmap().isNull());
    QCOMPARE(original_colour(w), QColor(Qt::blue));
    w.close();
  }

  void reordered_tabs_edit_the_preview_again() {
    TfMain w;
    start(w);
    w.panels().show_step(2);
    QVERIFY(w.TabControl1->AddAction("Invert"));
    QVERIFY(w.TabControl1->AddAction("Invert"));
    QVERIFY(settle(w));
    // The same commands again: the last result stands.
    int before = edits();
    w.gMessageHandler.PostMessage(1, 0, 0);
    QVERIFY(settle(w));
    QCOMPARE(edits(), before);
    // Two equal tabs swapped read the same, but the order changed: the preview is edited anew.
    test::drag_tab(w.TabControl1->tabBar(), 1, 0);
    QVERIFY(settle(w));
    QCOMPARE(edits(), before + 1);
    w.close();
  }
};

QTEST_MAIN(PreviewStepTest)
#include "preview_step_test.moc"
