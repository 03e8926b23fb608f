// The stylize gallery end to end: the main window previews a picture of one colour with a
// stylize tab, and this build's image library makes every look's thumbnail from the preview's
// page; the tiles show them. The gallery renders the looks at intensity 50, so "Invert" comes
// out halfway to the inverse: every channel mid grey, whatever the colour.
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "gui/actions/stylize_dialog.h"
#include "gui/actions/tests/test_dialogs.h"
#include "gui/logic/gui_paths.h"
#include "gui/logic/image_library.h"
#include "gui/main/action_tabs.h"
#include "gui/main/file_list.h"
#include "gui/main/file_list_model.h"
#include "gui/main/file_list_view.h"
#include "gui/main/main_panels.h"
#include "gui/main/main_window.h"
#include "gui/main/preview_pane.h"
#include "gui/main/tests/preview_settle.h"

using namespace pav;
using namespace pav::gui;
namespace fs = std::filesystem;

class StylizeGalleryTest : public QObject {
  Q_OBJECT
  fs::path root;

 private slots:
  void initTestCase() {
    char tmpl[] = "/tmp/pav_stylize_gallery_XXXXXX";
    QVERIFY(mkdtemp(tmpl));
    root = tmpl;
    fs::create_directories(root / "tmp");
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "home/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "home/.local/share").c_str(), 1);
    setenv("PATH", (std::string(PAV_BIN_DIR) + ":" + getenv("PATH")).c_str(), 1);
    QVERIFY2(image_library().load(std::string(PAV_BIN_DIR) + "/libpavimagelib.so"), image_library().error().c_str());
    test::register_test_dialogs();  // the window's own dialogs replace these where it has them
  }
  void cleanupTestCase() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  void every_look_of_the_previewed_picture_reaches_its_tile() {
    const QString picture = QString::fromStdString((root / "plain.png").string());
    QImage plain(300, 200, QImage::Format_RGB32);
    plain.fill(QColor(200, 40, 40));
    QVERIFY(plain.save(picture));
    TfMain w;
    QSignalSpy ready(&w, &TfMain::ready);
    w.show();
    QVERIFY(ready.wait(5000));
    w.file_list()->add_paths({picture});
    // The editing step previews the file chosen in the file step.
    QTRY_COMPARE(w.file_list()->model().rowCount(), 1);
    w.file_list()->set_current_row(0);
    w.panels().show_step(2);
    PreviewPane* pane = w.preview();
    pane->CheckBox1->setChecked(true);
    pane->CheckBox1Change();
    QVERIFY(test::settle(pane->scheduler(), 60000));
    QVERIFY(w.TabControl1->AddAction("stylize"));
    auto* form = dynamic_cast<TfStylize*>(w.TabControl1->forms_in_order().back());
    QVERIFY(form);
    const TStylizeGallery& gallery = w.TabControl1->gallery();
    QVERIFY(QTest::qWaitFor(
        [&] {
          for (const QImage& t : gallery.bitmaps_for_stylize)
            if (t.isNull()) return false;
          return !gallery.busy();
        },
        30000));
    QCOMPARE(QColor(gallery.bitmaps_for_stylize[0].pixel(10, 10)), QColor(200, 40, 40));
    const QImage invert = gallery.bitmaps_for_stylize[29];
    QCOMPARE(invert.size(), QSize(162, 108));  // the page's shape in the thumbnail's square
    auto mid_grey = [](QRgb c) {
      for (int v : {qRed(c), qGreen(c), qBlue(c)})
        if (v < 127 || v > 128) return false;
      return true;
    };
    QVERIFY(mid_grey(invert.pixel(81, 54)));
    // The tiles show them (tile k holds look k - 1).
    const QImage icon = form->tile(30)->icon().pixmap(QSize(96, 96)).toImage();
    QVERIFY(mid_grey(icon.pixel(48, 48)));
    QCOMPARE(QColor(form->tile(1)->icon().pixmap(QSize(96, 96)).toImage().pixel(48, 48)), QColor(200, 40, 40));
    w.close();
  }
};

QTEST_MAIN(StylizeGalleryTest)
#include "stylize_gallery_test.moc"
