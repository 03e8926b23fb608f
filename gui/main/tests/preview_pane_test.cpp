// The live preview end to end: the real image library and console editor of this build edit
// a picture; stand-in editors show the stop and the argument vector. Pixels are read back from
// what the pane shows and checked against ImageMagick's reading of the source.
#include <QApplication>
#include <QColorSpace>
#include <QElapsedTimer>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "gui/common/message_handler.h"
#include "gui/logic/gui_paths.h"
#include "gui/logic/image_library.h"
#include "gui/logic/preview/file_pages.h"
#include "gui/logic/utilities.h"
#include "gui/main/preview_pane.h"
#include "gui/main/tests/preview_settle.h"
#include "settings/main_settings.h"
#include "tests/support/run_argv.h"

using namespace pav;
using namespace pav::gui;
namespace fs = std::filesystem;

namespace {

// ARGB32 without the colour space a PNG names: the pixels alone, for comparing.
QImage pixels_of(const QImage& img) {
  QImage p = img.convertToFormat(QImage::Format_ARGB32);
  p.setColorSpace(QColorSpace());
  return p;
}

}  // namespace

class PreviewPaneTest : public QObject {
  Q_OBJECT

  fs::path dir;
  std::string old_path;
  TMainSettings settings{SettingsBuild::Gui};
  std::unique_ptr<tAllOSMessageHandler> messages;
  std::unique_ptr<TFilePages> pages;
  std::unique_ptr<PreviewPane> pane;
  QString source;
  std::vector<std::string> commands;
  QSize source_size;  // what the dialogs' unit lists are told

  void make_pane() {
    pane.reset();
    pages = std::make_unique<TFilePages>();
    messages = std::make_unique<tAllOSMessageHandler>();
    pane = std::make_unique<PreviewPane>(settings, *messages, *pages);
    messages->set_callback([this](int id, int a, int b) { pane->MessageCallBack(id, a, b); });
    pane->hooks.current_source = [this] { return source; };
    pane->hooks.has_files = [] { return true; };
    pane->hooks.action_commands = [this] { return commands; };
    pane->hooks.source_sized = [this](QSize full) { source_size = full; };
    pane->resize(640, 480);
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
  }
  bool settle(int ms = 30000) { return gui::test::settle(pane->scheduler(), ms); }
  void fake_cli(const std::string& body) {
    const fs::path bin = dir / "fakebin";
    fs::create_directories(bin);
    std::ofstream(bin / "pavimagecli") << "#!/bin/sh\n{ for a; do echo \"$a\"; done; } > '" << (dir / "cli.log").string()
                                       << "'\n" << body << "\n";
    fs::permissions(bin / "pavimagecli", fs::perms::owner_all);
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  }

 private slots:
  void initTestCase() {
    dir = fs::temp_directory_path() / ("pav_preview_pane_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    setenv("TMPDIR", dir.c_str(), 1);
    init_global_paths();
    old_path = getenv("PATH");
    setenv("PATH", (std::string(PAV_BIN_DIR) + ":" + old_path).c_str(), 1);
    QVERIFY2(image_library().load(std::string(PAV_BIN_DIR) + "/libpavimagelib.so"), image_library().error().c_str());
    image_library().create_bmp();  // as the main window does at start-up
    settings.SetDefault();
    settings.preview_on_step2 = true;
    // 400 x 300: left half opaque red, right half fully transparent.
    QImage src(400, 300, QImage::Format_ARGB32);
    src.fill(Qt::transparent);
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 200; ++x) src.setPixel(x, y, qRgba(255, 0, 0, 255));
    source = QString::fromStdString((dir / "half.png").string());
    QVERIFY(src.save(source));
  }
  void cleanup() {
    setenv("PATH", (std::string(PAV_BIN_DIR) + ":" + old_path).c_str(), 1);
    source = QString::fromStdString((dir / "half.png").string());
  }
  void cleanupTestCase() {
    pane.reset();
    pages.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void small_and_full_edits_show_the_inverted_picture_on_the_chosen_colour() {
    settings.show_transp = true;
    settings.transp_red = 0, settings.transp_green = 128, settings.transp_blue = 255;
    commands = {"Invert"};
    make_pane();
    pane->CheckBox1Change();
    QVERIFY(settle());
    const QImage small = pane->bmp_edited_small();
    QVERIFY(!small.isNull());
    // Fitted to the viewer, whole per cent less one, never above 99.
    QVERIFY(pane->view_scale() > 0 && pane->view_scale() <= 0.99);
    QCOMPARE(small.width(), int(std::lround(400 * pane->view_scale())));
    QCOMPARE(QColor(small.pixel(5, 5)), QColor(0, 255, 255));                   // red inverted
    QCOMPARE(QColor(small.pixel(small.width() - 5, 5)), QColor(255, 127, 0));  // the colour, inverted
    const QImage full = pane->bmp_edited();
    QCOMPARE(full.size(), QSize(400, 300));
    QCOMPARE(QColor(full.pixel(390, 290)), QColor(255, 127, 0));
    QCOMPARE(pane->ImageViewer1->bitmap().size(), small.size());
    QCOMPARE(source_size, QSize(400, 300));
  }

  void full_edit_gets_the_colour_first_then_one_argument_per_tab() {
    settings.show_transp = true;
    settings.transp_red = 0, settings.transp_green = 128, settings.transp_blue = 255;
    commands = {"Invert", "Mirror(2)"};
    fake_cli("exit 0");
    make_pane();
    pane->CheckBox1Change();
    QVERIFY(settle());
    std::ifstream log(dir / "cli.log");
    std::vector<std::string> argv;
    for (std::string l; std::getline(log, l);) argv.push_back(l);
    QCOMPARE(int(argv.size()), 9);
    QCOMPARE(argv[0], source.toStdString());
    QCOMPARE(argv[3], std::string("1"));
    QCOMPARE(argv[6], std::string("Transparency(0;128;255)"));
    QCOMPARE(argv[7], std::string("Invert"));
    QCOMPARE(argv[8], std::string("Mirror(2)"));
  }

  // Page 2 of one source edited and cached, then another two-page source: its page 2 is edited
  // anew, never taken from the first source's cache.
  void a_cached_page_of_one_source_never_stands_for_another() {
    settings.show_transp = false;
    auto two_pages = [&](const char* name, const char* first, const char* second) {
      const fs::path ps = dir / (std::string(name) + ".ps"), pdf = dir / (std::string(name) + ".pdf");
      std::ofstream(ps) << "%!PS\n<< /PageSize [24 24] >> setpagedevice\n" << first << " setrgbcolor clippath fill showpage\n"
                        << second << " setrgbcolor clippath fill showpage\n";
      const int rc = pav::test::run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                     "-sOutputFile=" + pdf.string(), ps.string()});
      return rc == 0 ? QString::fromStdString(pdf.string()) : QString();
    };
    const QString a = two_pages("a2", "1 0 0", "0 1 0"), b = two_pages("b2", "0 0 1", "1 1 0");
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    // The real console editor, each run noted.
    fs::remove(dir / "runs.log");
    fake_cli("echo run >> '" + (dir / "runs.log").string() + "'\nexec '" + PAV_BIN_DIR + "/pavimagecli' \"$@\"");
    auto runs = [&] {
      std::ifstream in(dir / "runs.log");
      int n = 0;
      for (std::string l; std::getline(in, l);) ++n;
      return n;
    };
    auto first_arg = [&] {
      std::ifstream in(dir / "cli.log");
      std::string l;
      std::getline(in, l);
      return l;
    };
    commands = {"Invert"};
    source = a;
    make_pane();
    pane->CheckBox1Change();
    QVERIFY(settle(60000));
    QTRY_COMPARE_WITH_TIMEOUT(pages->n_ready.load(), 2, 30000);
    // The View window's page box: page 2 of the same source.
    pages->cur_page = 2;
    messages->PostMessage(1, 1, 0);
    QVERIFY(settle(60000));
    QCOMPARE(QColor(pane->bmp_edited().pixel(10, 10)), QColor(255, 0, 255));  // green inverted
    QVERIFY(fs::exists(pages->get_cur_page_ed()));
    // The cached page is the very result shown, as ImageMagick reads it.
    const std::string cached_png = (dir / "cached.png").string();
    QVERIFY(pav::test::run_argv({"convert", pages->get_cur_page_ed(), cached_png}) == 0);
    QCOMPARE(pixels_of(pane->bmp_edited()), pixels_of(QImage(QString::fromStdString(cached_png))));
    const int after_a = runs();

    source = b;
    messages->PostMessage(1, 1, 0);  // "Next image"
    QVERIFY(settle(60000));
    QTRY_COMPARE_WITH_TIMEOUT(pages->n_ready.load(), 2, 30000);
    pages->cur_page = 2;
    messages->PostMessage(1, 1, 0);
    QVERIFY(settle(60000));
    QCOMPARE(runs(), after_a + 2);  // page 1, then page 2 of the new source
    QCOMPARE(first_arg(), b.toStdString());
    QCOMPARE(QColor(pane->bmp_edited().pixel(10, 10)), QColor(0, 0, 255));  // yellow inverted
  }

  // A change while the console editor works on a long full-size edit ends that run at once,
  // also mid-routine, leaving none of its files; the next run's result is the one kept, pixel
  // for pixel what ImageMagick makes of the source.
  void a_change_ends_the_running_full_edit_at_once() {
    settings.show_transp = false;
    const std::string big = (dir / "big.png").string();
    QVERIFY(pav::test::run_argv({"convert", "-size", "5000x4000", "gradient:red-blue", "-depth", "8", "-type",
                                 "TrueColor", big}) == 0);
    const std::string negated = (dir / "big_negated.png").string();
    QVERIFY(pav::test::run_argv({"convert", big, "-negate", negated}) == 0);
    fs::remove(dir / "pids.log");
    fake_cli("echo $$ >> '" + (dir / "pids.log").string() + "'\nexec '" + PAV_BIN_DIR + "/pavimagecli' \"$@\"");
    auto pids = [&] {
      std::vector<int> v;
      std::ifstream in(dir / "pids.log");
      for (int p = 0; in >> p;) v.push_back(p);
      return v;
    };
    source = QString::fromStdString(big);
    commands = {"gaussian_blur(100)"};  // over a second at this size
    make_pane();
    pane->CheckBox1Change();
    QVERIFY(QTest::qWaitFor([&] { return !pids().empty(); }, 30000));
    QTest::qWait(150);
    const int first = pids().front();
    QVERIFY(::kill(first, 0) == 0);
    QElapsedTimer t;
    t.start();
    commands = {"Invert"};
    messages->PostMessage(1, 0, 0);
    QVERIFY(QTest::qWaitFor([&] { return ::kill(first, 0) != 0; }, 5000));
    QVERIFY2(t.elapsed() < 200, std::to_string(t.elapsed()).c_str());
    QVERIFY(settle(60000));
    QCOMPARE(int(pids().size()), 2);
    QCOMPARE(pixels_of(pane->bmp_edited()), pixels_of(QImage(QString::fromStdString(negated))));
    const std::string mark = "qvp" + std::to_string(first) + "_";
    for (const auto& e : fs::directory_iterator(pane->full_edit_temp))
      QVERIFY2(!e.path().filename().string().starts_with(mark), e.path().c_str());
  }

  void unticking_preview_ends_a_full_edit_and_caches_nothing() {
    settings.show_transp = false;
    commands = {"Invert"};
    fake_cli("echo $$ > '" + (dir / "cli.pid").string() + "'; sleep 30");
    fs::remove(dir / "cli.pid");
    make_pane();
    pane->CheckBox1Change();
    QVERIFY(QTest::qWaitFor([&] { return fs::exists(dir / "cli.pid") && fs::file_size(dir / "cli.pid") > 0; }, 20000));
    int pid = 0;
    std::ifstream(dir / "cli.pid") >> pid;
    QElapsedTimer t;
    t.start();
    pane->CheckBox1->setChecked(false);
    QVERIFY(QTest::qWaitFor([&] { return ::kill(pid, 0) != 0; }, 2000));
    QVERIFY(t.elapsed() < 2000);
    QVERIFY(settle());
    QVERIFY(pane->bmp_edited().isNull());
    QCOMPARE(count_tif_files(pages->folder_ed), 0);
  }
};

QTEST_MAIN(PreviewPaneTest)
#include "preview_pane_test.moc"
