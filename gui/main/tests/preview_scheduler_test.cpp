// The preview's edit scheduling through the pane, with a stand-in image library that counts its
// calls and holds an edit as long as the test wants, and a stand-in console editor that counts
// its runs: requests made during an edit are folded into one repeat that keeps what they asked.
#include <dlfcn.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "gui/common/message_handler.h"
#include "gui/logic/gui_paths.h"
#include "gui/logic/image_library.h"
#include "gui/logic/preview/file_pages.h"
#include "gui/main/preview_pane.h"
#include "gui/main/tests/preview_settle.h"
#include "settings/main_settings.h"

using namespace pav;
using namespace pav::gui;
namespace fs = std::filesystem;

namespace {

// The stand-in's own controls, found in the loaded library.
struct Fake {
  void (*hold)(int) = nullptr;
  int (*edits)() = nullptr;
  int (*resizes)() = nullptr;
  void (*last)(char*, int) = nullptr;
  void (*throws)(int) = nullptr;
  std::string last_actions() const {
    char buf[4096];
    last(buf, sizeof buf);
    return buf;
  }
};

}  // namespace

class PreviewSchedulerTest : public QObject {
  Q_OBJECT

  fs::path dir;
  TMainSettings settings{SettingsBuild::Gui};
  std::unique_ptr<tAllOSMessageHandler> messages;
  std::unique_ptr<TFilePages> pages;
  std::unique_ptr<PreviewPane> pane;
  std::vector<std::string> commands;
  QString source;
  Fake fake;

  int cli_runs() const {
    std::ifstream in(dir / "runs.log");
    int n = 0;
    for (std::string l; std::getline(in, l);) ++n;
    return n;
  }
  bool settle(int ms = 30000) { return test::settle(pane->scheduler(), ms); }

 private slots:
  void initTestCase() {
    dir = fs::temp_directory_path() / ("pav_preview_scheduler_" + std::to_string(::getpid()));
    fs::create_directories(dir / "bin");
    setenv("TMPDIR", dir.c_str(), 1);
    init_global_paths();
    // The console editor: one line per run.
    std::ofstream(dir / "bin/pavimagecli") << "#!/bin/sh\necho run >> '" << (dir / "runs.log").string() << "'\nexit 0\n";
    fs::permissions(dir / "bin/pavimagecli", fs::perms::owner_all);
    setenv("PATH", ((dir / "bin").string() + ":" + getenv("PATH")).c_str(), 1);
    QVERIFY2(image_library().load(PAV_FAKE_IMAGELIB), image_library().error().c_str());
    void* h = ::dlopen(PAV_FAKE_IMAGELIB, RTLD_NOW | RTLD_NOLOAD);
    QVERIFY(h);
    fake.hold = reinterpret_cast<void (*)(int)>(::dlsym(h, "fake_hold"));
    fake.edits = reinterpret_cast<int (*)()>(::dlsym(h, "fake_edits"));
    fake.resizes = reinterpret_cast<int (*)()>(::dlsym(h, "fake_resizes"));
    fake.last = reinterpret_cast<void (*)(char*, int)>(::dlsym(h, "fake_last_actions"));
    fake.throws = reinterpret_cast<void (*)(int)>(::dlsym(h, "fake_throw"));
    QVERIFY(fake.hold && fake.edits && fake.resizes && fake.last && fake.throws);
    settings.SetDefault();
    settings.preview_on_step2 = true;
    settings.show_transp = false;
    QImage src(64, 48, QImage::Format_ARGB32);
    src.fill(Qt::red);
    QVERIFY(src.save(QString::fromStdString((dir / "a.png").string())));
  }
  void init() {
    fake.hold(0);
    fs::remove(dir / "runs.log");
    pages = std::make_unique<TFilePages>();
    messages = std::make_unique<tAllOSMessageHandler>();
    pane = std::make_unique<PreviewPane>(settings, *messages, *pages);
    messages->set_callback([this](int id, int a, int b) { pane->MessageCallBack(id, a, b); });
    source = QString::fromStdString((dir / "a.png").string());
    pane->hooks.current_source = [this] { return source; };
    pane->hooks.has_files = [] { return true; };
    pane->hooks.action_commands = [this] { return commands; };
    pane->resize(640, 480);
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    commands = {"BC(0;0)"};
    pane->CheckBox1Change();
    QVERIFY(settle());
    fs::remove(dir / "runs.log");
  }
  void cleanup() {
    fake.hold(0);
    fake.throws(0);
    pane.reset();
    pages.reset();
  }
  void cleanupTestCase() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Ten changes while one edit runs: one repeat with the last text, then one full-size edit.
  void changes_during_an_edit_make_one_repeat_with_the_last_text() {
    const int before = fake.edits();
    fake.hold(1);
    commands = {"BC(1;0)"};
    messages->PostMessage(1, 0, 0);
    QVERIFY(QTest::qWaitFor([&] { return fake.edits() == before + 1; }, 10000));
    for (int i = 2; i <= 11; ++i) {
      commands = {"BC(" + std::to_string(i) + ";0)"};
      messages->PostMessage(1, 0, 0);
    }
    QCoreApplication::processEvents();
    fake.hold(0);
    QVERIFY(settle());
    QCOMPARE(fake.edits(), before + 2);
    QVERIFY2(fake.last_actions().find("BC(11;0)") != std::string::npos, fake.last_actions().c_str());
    QCOMPARE(cli_runs(), 1);
    QCOMPARE(pane->scheduler().small_edit_count(), 0);
    QCOMPARE(pane->scheduler().full_edit_count(), 0);
  }

  // A new source asked for during a parameter edit: the repeat loads the source again.
  void a_new_source_during_an_edit_is_loaded_by_the_repeat() {
    const int edits = fake.edits(), resizes = fake.resizes();
    fake.hold(1);
    commands = {"BC(5;0)"};
    messages->PostMessage(1, 0, 0);
    QVERIFY(QTest::qWaitFor([&] { return fake.edits() == edits + 1; }, 10000));
    messages->PostMessage(1, 1, 0);  // "next image"
    messages->PostMessage(1, 0, 0);  // then a parameter again: the reload must not be lost
    QCoreApplication::processEvents();
    fake.hold(0);
    QVERIFY(settle());
    QCOMPARE(fake.edits(), edits + 2);
    // The parameter edit reused the shrunk page; the repeat shrank a freshly loaded one.
    QCOMPARE(fake.resizes(), resizes + 1);
    QCOMPARE(cli_runs(), 1);
  }

  // A parameter change during a zoom-only edit: the repeat keeps the change's full-size edit.
  void a_change_during_a_zoom_edit_still_gets_its_full_size_edit() {
    const int edits = fake.edits();
    fake.hold(1);
    pane->TrackBar2->setValue(100);  // zoom in past the fit with no full-size result: (1, 2, 1)
    QVERIFY(QTest::qWaitFor([&] { return fake.edits() == edits + 1; }, 10000));
    commands = {"BC(7;0)"};
    messages->PostMessage(1, 0, 0);
    QCoreApplication::processEvents();
    fake.hold(0);
    QVERIFY(settle());
    QCOMPARE(fake.edits(), edits + 2);
    QCOMPARE(cli_runs(), 1);
  }

  // An edit that throws still ends with its message: nothing stays counted, the next is served.
  void a_throwing_edit_still_frees_the_worker() {
    const int edits = fake.edits();
    fake.throws(1);
    commands = {"BC(3;0)"};
    messages->PostMessage(1, 0, 0);
    QVERIFY(settle());
    QCOMPARE(fake.edits(), edits + 1);
    QCOMPARE(pane->scheduler().small_edit_count(), 0);
    fake.throws(0);
    commands = {"BC(4;0)"};
    messages->PostMessage(1, 0, 0);
    QVERIFY(settle());
    QCOMPARE(fake.edits(), edits + 2);
    QVERIFY2(fake.last_actions().find("BC(4;0)") != std::string::npos, fake.last_actions().c_str());
    QVERIFY(!pane->bmp_edited_small().isNull());  // the unedited shrunk page stands in
  }

  // A renderer that ends without a page, or hangs, still lets the preview show the source.
  void the_source_is_shown_when_the_renderer_makes_no_page_or_hangs() {
    pane->first_page_bound = std::chrono::milliseconds(3000);
    for (const char* engine : {"exit 0", "sleep 30"}) {
      const bool hangs = std::string(engine) != "exit 0";
      std::ofstream(dir / "bin/pavengine8") << "#!/bin/sh\n" << engine << "\n";
      fs::permissions(dir / "bin/pavengine8", fs::perms::owner_all);
      // A picture under a name no route knows: it goes to the engine, and is read by content.
      const fs::path odd = dir / (hangs ? "stuck.xyz" : "none.xyz");
      fs::copy_file(dir / "a.png", odd, fs::copy_options::overwrite_existing);
      source = QString::fromStdString(odd.string());
      QElapsedTimer t;
      t.start();
      messages->PostMessage(1, 1, 0);
      const EditScheduler& s = pane->scheduler();
      QVERIFY(QTest::qWaitFor([&] { return !s.small_busy() && s.small_edit_count() == 0; }, 20000));
      const qint64 shown_after = t.elapsed();
      QVERIFY(settle());
      QCOMPARE(pane->bmp_original().size(), QSize(64, 48));
      QVERIFY2(hangs == (shown_after >= 3000), std::to_string(shown_after).c_str());
    }
  }

  // The hint leaves after a second over the picture; "Zoom 100%" during an edit waits for its end.
  void the_hint_and_the_scale_timers() {
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(pane->ImageViewer1, &enter);
    QCOMPARE(pane->ImageViewer1->toolTip(), QString("Double click to enlarge"));
    QTRY_VERIFY_WITH_TIMEOUT(pane->ImageViewer1->toolTip().isEmpty(), 3000);

    QCOMPARE(pane->TrackBar2->value(), 99);  // 64 x 48 fits at 1: one per cent less
    fake.hold(1);
    commands = {"BC(9;0)"};
    messages->PostMessage(1, 0, 0);
    QTRY_VERIFY_WITH_TIMEOUT(pane->WaitImage1->isVisible(), 5000);
    pane->Button22Click();
    QTest::qWait(600);
    QCOMPARE(pane->TrackBar2->value(), 99);
    fake.hold(0);
    QTRY_COMPARE_WITH_TIMEOUT(pane->TrackBar2->value(), 100, 10000);
    QVERIFY(settle());
    QCOMPARE(pane->TrackBar2->value(), 100);
    QCOMPARE(pane->view_scale(), 1.0);
  }
};

QTEST_MAIN(PreviewSchedulerTest)
#include "preview_scheduler_test.moc"
