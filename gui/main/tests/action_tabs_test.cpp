// The action tabs on the offscreen platform, with stand-in dialogs and a message handler that
// records what the main window would be told: adding, closing and dragging tabs, the messages
// each step posts, saving and loading actions files, and the commands checked against the
// engine's own keyword table and actions-file reader.
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QHoverEvent>
#include <QLocale>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QThread>
#include <filesystem>
#include <mutex>
#include <condition_variable>
#include <fstream>
#include <sstream>

#include "engine/actions/action_table.h"
#include "engine/actions/pav_edit.h"
#include "gui/actions/tests/test_dialogs.h"
#include "gui/common/message_handler.h"
#include "gui/logic/act_file.h"
#include "gui/logic/job_start.h"
#include "gui/main/action_tab_bar.h"
#include "gui/main/action_tabs.h"
#include "gui/main/tests/tab_drag.h"
#include "platform/temp_names.h"
#include "platform/text.h"
#include "settings/main_settings.h"

using namespace pav;
using namespace pav::gui;
namespace fs = std::filesystem;

namespace {

using Post = std::tuple<int, int, int>;

}  // namespace

namespace QTest {
// QCOMPARE calls this to print both lists when they differ, as in (1,1,0)(1,0,0). It has to be
// declared before the first such comparison, and the text has to come from new[], as qstrdup gives
// it, because the test library frees it with delete[].
template <>
char* toString(const std::vector<Post>& v) {
  std::string s;
  for (const auto& [a, b, c] : v) s += "(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + ")";
  return qstrdup(s.c_str());
}
}  // namespace QTest

namespace {

void drag(QTabBar* bar, int from, int to) { test::drag_tab(bar, from, to); }

// Qt Test runs the private slots as tests in the order they are declared, with init before each,
// and a failed QVERIFY or QCOMPARE returns from its slot at once. The tests build their own
// strips, but the settings, the recorded posts and messages and the folder belong to the class, so
// init has to put back what a test may change.
class ActionTabsTest : public QObject {
  Q_OBJECT
  fs::path dir;
  TMainSettings settings{SettingsBuild::Gui};
  std::vector<Post> posts;
  // Records each message as id and two numbers in the order of posting. The tests compare whole
  // lists, so a repeated post fails them as surely as a missing one.
  tAllOSMessageHandler messages{[this](int id, int a, int b) { posts.emplace_back(id, a, b); }};
  std::vector<QString> shown;

  // Strips made here share the settings and the recorder, so a second strip in a test finds
  // jpg_improve as the first one left it.
  std::unique_ptr<TActionTabs> strip() {
    auto t = std::make_unique<TActionTabs>(settings, messages);
    t->show_message = [this](const QString& m) { shown.push_back(m); };
    t->resize(700, 300);
    return t;
  }
  // Reads the open tabs in their order, not act_forms, which also keeps the dialogs of closed
  // tabs.
  static std::vector<std::string> kinds(TActionTabs& t) {
    std::vector<std::string> k;
    for (TActForm* f : t.forms_in_order()) k.push_back(f->objectName().toStdString());
    return k;
  }

 private slots:
  void initTestCase() {
    // mkdtemp writes the name it chose over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/pav_acttabs_XXXXXX";
    QVERIFY(mkdtemp(tmpl));
    dir = tmpl;
    test::register_test_dialogs();
  }
  // Some tests switch jpg_improve and one changes the default locale; without this reset the posts
  // and decimal separators of a later test would depend on what ran before it.
  void init() {
    posts.clear();
    shown.clear();
    settings.SetDefault();
    settings.jpg_improve = false;  // as the main window leaves it at close
    QLocale::setDefault(QLocale::c());
  }
  void cleanupTestCase() {
    std::error_code ec;
    // A test that stops early can leave this folder without write permission, and its contents
    // could not be deleted. The error code also covers a folder that was never made, as when the
    // tests run as root.
    fs::permissions(dir / "ro", fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }

  void adding_actions_by_name() {
    auto t = strip();
    t->show();
    QVERIFY(t->AddAction("Resize2"));
    QCOMPARE(t->count(), 1);
    QVERIFY(t->isVisible());
    TActForm* f = t->forms_in_order().front();
    QCOMPARE(f->objectName(), QString("fResize"));
    QCOMPARE(f->name, std::string("resize2"));
    QCOMPARE(t->tabText(0), QString("Resize"));
    QCOMPARE(t->currentWidget(), f);
    QVERIFY(f->ready && !f->loading && !f->was_changed);
    QVERIFY(f->cbApply()->isHidden());
    QCOMPARE(static_cast<test::TestResize*>(f)->set_up, 1);
    QCOMPARE(static_cast<test::TestResize*>(f)->inits, 1);
    f->attach_action_controls(t.get());  // a second attachment runs nothing again
    QCOMPARE(static_cast<test::TestResize*>(f)->inits, 1);
    QCOMPARE(posts, (std::vector<Post>{{1, 0, 0}}));

    posts.clear();
    QVERIFY(t->AddAction("CHANGE_TO_GRAY"));
    QCOMPARE(t->forms_in_order().back()->objectName(), QString("fColorDepth"));
    QCOMPARE(t->currentIndex(), 1);
    QCOMPARE(posts, (std::vector<Post>{{1, 0, 0}}));

    // An unknown name, and a known one whose dialog this build does not hold, open nothing.
    posts.clear();
    QVERIFY(!t->AddAction("frobnicate"));
    QVERIFY(!t->AddAction("photo_filter"));
    QCOMPARE(t->count(), 2);
    QCOMPARE(t->act_forms.size(), std::size_t(2));
    QVERIFY(posts.empty());
  }

  void jpeg_repair_switches_improvement_on_and_off() {
    auto t = strip();
    QVERIFY(t->AddAction("Resize2"));
    posts.clear();
    QVERIFY(t->AddAction("jpeg_repair"));
    QVERIFY(settings.jpg_improve);
    QCOMPARE(settings.jpg_improve_q, 50);
    // The second number is 1 when JPEG improvement switched, in either direction: on here, off
    // when the tab is closed below. Closing also posts the plain change of the actions, so it
    // gives two posts where adding gives one.
    QCOMPARE(posts, (std::vector<Post>{{1, 1, 0}}));
    posts.clear();
    t->close_action(1);
    QVERIFY(!settings.jpg_improve);
    QCOMPARE(posts, (std::vector<Post>{{1, 1, 0}, {1, 0, 0}}));
  }

  void closing_tabs() {
    auto t = strip();
    t->show();
    for (const char* n : {"Resize2", "Invert", "Change_to_gray"}) QVERIFY(t->AddAction(n));
    TActForm* a = t->act_forms[0].get();
    TActForm* b = t->act_forms[1].get();
    TActForm* c = t->act_forms[2].get();
    // Only the active tab shows its close button; B's, once B is active, closes B.
    t->activate(1);
    QWidget* close_b = t->tabBar()->tabButton(1, QTabBar::RightSide);
    if (!close_b) close_b = t->tabBar()->tabButton(1, QTabBar::LeftSide);
    QVERIFY(close_b && close_b->isVisibleTo(t.get()));
    QVERIFY(!t->tabBar()->tabButton(0, QTabBar::RightSide) ||
            !t->tabBar()->tabButton(0, QTabBar::RightSide)->isVisibleTo(t.get()));
    posts.clear();
    QTest::mouseClick(close_b, Qt::LeftButton);
    QCOMPARE(t->count(), 2);
    QVERIFY(b->deleted && !a->deleted && !c->deleted);
    QCOMPARE(t->currentIndex(), 1);  // C took B's place
    QCOMPARE(posts, (std::vector<Post>{{1, 0, 0}}));
    // The argument is a place in act_forms, not a tab position. Closing B left two tabs, at
    // positions 0 and 1, but C is still act_forms[2], so 2 closes C.
    t->close_action(2);
    QVERIFY(b->deleted && c->deleted && !a->deleted);
    QCOMPARE(t->act_forms.size(), std::size_t(3));  // closed dialogs stay until the list is emptied
    QCOMPARE(t->count(), 1);
    QCOMPARE(t->widget(0), a);
    QCOMPARE(kinds(*t), (std::vector<std::string>{"fResize"}));
    QCOMPARE(t->commands().size(), std::size_t(1));

    // The last tab: the strip goes and every dialog is released.
    QPointer<TActForm> gone = a;
    t->close_action(0);
    QVERIFY(!t->isVisible());
    QVERIFY(t->act_forms.empty());
    QVERIFY(gone.isNull());
  }

  void dragging_a_tab_changes_the_order_once() {
    auto t = strip();
    t->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.get()));
    for (const char* n : {"Resize2", "Invert", "Change_to_gray"}) QVERIFY(t->AddAction(n));
    posts.clear();
    QSignalSpy moved(t->tabBar(), &QTabBar::tabMoved);
    drag(t->tabBar(), 2, 0);
    QVERIFY(moved.count() >= 1);
    // The bar may report several moves on the way from place 2 to place 0, but the main window
    // hears of one change.
    QCOMPARE(posts, (std::vector<Post>{{1, 0, 0}}));
    QCOMPARE(kinds(*t), (std::vector<std::string>{"fColorDepth", "fResize", "fInvert"}));
    QVERIFY(t->forms_in_order().front()->was_changed);
    const fs::path act = dir / "dragged.act";
    QCOMPARE(t->save_actions(act.string()), std::string());
    QCOMPARE(read_act_file(act), (std::vector<std::string>{"Change_to_gray", "Resize2(100.5;100;300;4;1;4;2;1)", "Invert"}));

    // A press and release on one tab changes nothing and tells nobody.
    posts.clear();
    drag(t->tabBar(), 1, 1);
    QVERIFY(posts.empty());
    QCOMPARE(kinds(*t), (std::vector<std::string>{"fColorDepth", "fResize", "fInvert"}));
  }

  // Inactive faces fade to the hover grey and back in 200 ms steps; the active face stays grey;
  // the face is drawn, and belongs to the dialog when its tab moves.
  void inactive_faces_fade_under_the_mouse() {
    auto t = strip();
    t->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.get()));
    for (const char* n : {"Resize2", "Invert", "Change_to_gray"}) QVERIFY(t->AddAction(n));
    auto* bar = static_cast<ActionTabBar*>(t->tabBar());
    // Sends the hover event straight to the bar, since no real mouse moves here. A negative
    // position gives a point outside the bar, for leaving it.
    auto hover = [bar](QEvent::Type type, int position) {
      const QPointF at = position >= 0 ? QPointF(bar->tabRect(position).center()) : QPointF(-5, -5);
      QHoverEvent e(type, at, bar->mapToGlobal(at), QPointF(-1, -1));
      QApplication::sendEvent(bar, &e);
    };
    // Reads the pixel 4 logical pixels in from the tab's corner, clear of the frame and the text.
    // The grab is in device pixels, so the point is scaled: at a ratio of 2, (4, 4) becomes (8,
    // 8).
    auto drawn = [bar](int position) {
      const QImage shot = bar->grab().toImage();
      const QPoint p = (QPointF(bar->tabRect(position).topLeft() + QPoint(4, 4)) * shot.devicePixelRatio()).toPoint();
      return shot.pixel(p);
    };
    const QColor white(ActionTabBar::kInactive), hovered(ActionTabBar::kHovered), active(ActionTabBar::kActive);
    QCOMPARE(bar->face(2), active);
    QCOMPARE(drawn(0), ActionTabBar::kInactive);
    QCOMPARE(drawn(2), ActionTabBar::kActive);

    hover(QEvent::HoverEnter, 0);
    QVERIFY(bar->face(0) != hovered);  // fading, not switched
    QTRY_COMPARE_WITH_TIMEOUT(bar->face(0), hovered, 5000);
    QCOMPARE(drawn(0), ActionTabBar::kHovered);
    hover(QEvent::HoverMove, 1);
    QTRY_COMPARE_WITH_TIMEOUT(bar->face(1), hovered, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(bar->face(0), white, 5000);
    hover(QEvent::HoverMove, 2);  // the active tab keeps its face
    QCOMPARE(bar->face(2), active);
    QTRY_COMPARE_WITH_TIMEOUT(bar->face(1), white, 5000);

    // Over B, then B is dragged to the front: the grey goes with B, and leaving fades it out.
    hover(QEvent::HoverMove, 1);
    QTRY_COMPARE_WITH_TIMEOUT(bar->face(1), hovered, 5000);
    bar->moveTab(1, 0);
    // The fade has to be kept with the dialog, not with the position. After the move B is at 0 and
    // A at 1; a fade kept by position would leave the grey at 1, on A.
    QCOMPARE(bar->face(0), hovered);
    QCOMPARE(bar->face(1), white);
    hover(QEvent::HoverLeave, -1);
    QTRY_COMPARE_WITH_TIMEOUT(bar->face(0), white, 5000);
    // A click makes a tab active; the one it replaces is plain white at once.
    hover(QEvent::HoverMove, 0);
    QTRY_COMPARE_WITH_TIMEOUT(bar->face(0), hovered, 5000);
    t->activate(0);
    QCOMPARE(bar->face(0), active);
    // Compared without waiting: C, active at position 2 until now, has to drop its grey in one
    // step, not fade.
    QCOMPARE(bar->face(2), white);
    QCOMPARE(drawn(0), ActionTabBar::kActive);
  }

  void changes_post_only_after_loading() {
    const fs::path act = dir / "one.act";
    write_act_file(act, {"Resize2(640;480;300;4;1;4;2;1)"});
    auto t = strip();
    QCOMPARE(t->load_actions(act.string()), std::string());
    // LoadCommand set both boxes; none of it was told; the file posts once.
    auto* r = static_cast<test::TestResize*>(t->forms_in_order().front());
    QCOMPARE(r->width->value(), 640.0);
    QCOMPARE(r->height->value(), 480);
    QCOMPARE(posts, (std::vector<Post>{{1, 0, 0}}));
    posts.clear();
    r->height->setValue(200);
    QCOMPARE(posts, (std::vector<Post>{{1, 0, 0}}));
    QVERIFY(r->was_changed);
  }

  void two_tabs_of_one_kind_keep_their_own_radio_groups() {
    auto t = strip();
    QVERIFY(t->AddAction("auto_rotate"));
    QVERIFY(t->AddAction("auto_rotate"));
    auto* x = static_cast<test::TestAutoRotate*>(t->act_forms[0].get());
    auto* y = static_cast<test::TestAutoRotate*>(t->act_forms[1].get());
    QCOMPARE(x->radio_groups().size(), std::size_t(2));
    // Buttons 0 and 1 form one group, 2 and 3 the other, and each dialog starts with 0 and 2 on.
    // Clicking 1 in x gives 1 and 2, so its command ends in 1;0;1; clicking 3 in y gives 0 and 3,
    // so its command ends in 0;1;1. If the tabs shared groups, the second click would change x.
    x->radio[1]->click();
    y->radio[3]->click();
    QVERIFY(x->radio[1]->isChecked() && !x->radio[0]->isChecked() && x->radio[2]->isChecked());
    QVERIFY(y->radio[0]->isChecked() && y->radio[3]->isChecked() && !y->radio[2]->isChecked());
    QCOMPARE(t->commands(),
             (std::vector<std::string>{"Auto_rotate(255;255;255;1;0;1)", "Auto_rotate(255;255;255;0;1;1)"}));
  }

  void save_and_load_round_trip() {
    auto t = strip();
    // Opens one tab per codec, in the order of registration. The casts below rely on that order:
    // Resize at 0, JPEG repair at 2 and auto-rotate at 3.
    for (const ActionCodecInfo& c : registered_action_codecs()) QVERIFY(t->AddAction(c.keywords.front()));
    auto* r = static_cast<test::TestResize*>(t->act_forms[0].get());
    r->width->setValue(12.25);
    static_cast<test::TestAutoRotate*>(t->act_forms[3].get())->radio[3]->setChecked(true);
    static_cast<test::TestJpeg*>(t->act_forms[2].get())->strength->setValue(70);
    drag(t->tabBar(), 1, 1);  // nothing
    const std::vector<std::string> saved = t->commands();
    const fs::path act = dir / "all.act";
    QCOMPARE(t->save_actions(act.string()), std::string());

    auto u = strip();
    QVERIFY(u->AddAction("invert"));
    // The JPEG tab of the first strip switched this on in the shared settings. Left on, loading
    // would have nothing to switch and the check at the end would prove nothing.
    settings.jpg_improve = false;  // as in a fresh session
    posts.clear();
    QCOMPARE(u->load_actions(act.string()), std::string());
    QCOMPARE(kinds(*u), kinds(*t));
    QCOMPARE(u->commands(), saved);
    QCOMPARE(posts, (std::vector<Post>{{1, 1, 0}}));  // a JPEG repair tab came in
    QVERIFY(settings.jpg_improve);
  }

  void loading_files_that_hold_no_actions() {
    auto t = strip();
    QVERIFY(t->AddAction("Resize2"));
    QVERIFY(t->AddAction("Invert"));
    const auto before = kinds(*t);
    posts.clear();

    const fs::path empty = dir / "empty.act";
    // The stream only has to create the file, which stays at zero length. Loading it is no error,
    // gives no message and leaves the tabs alone.
    std::ofstream(empty, std::ios::binary).flush();
    QCOMPARE(t->load_actions(empty.string()), std::string());
    QCOMPARE(kinds(*t), before);
    QVERIFY(posts.empty());

    const fs::path unknown = dir / "unknown.act";
    write_act_file(unknown, {"// note", "", "Unknown(1)"});
    // load_actions hands its error back as text, empty for success; this call shows the text to
    // the user instead, so the checks look in shown.
    t->load_actions_from_user(unknown.string());
    QCOMPARE(kinds(*t), before);
    QCOMPARE(shown.size(), std::size_t(1));
    QCOMPARE(shown[0], QString::fromStdString("No editing actions in " + unknown.string()));
    QVERIFY(posts.empty());

    const fs::path missing = dir / "missing.act";
    t->load_actions_from_user(missing.string());
    QCOMPARE(shown.size(), std::size_t(2));
    QVERIFY(shown[1].contains(QString::fromStdString(missing.string())));
    QCOMPARE(kinds(*t), before);

    // Names in any case; notes and blank lines skipped.
    const fs::path upper = dir / "upper.act";
    // The name in capitals still finds its dialog, and the two tabs that were open are replaced,
    // not added to: the strip ends with two tabs, not four.
    write_act_file(upper, {"// note", "   ", "RESIZE2(100;100;300;4;1;4;2;1)", "Invert"});
    QCOMPARE(t->load_actions(upper.string()), std::string());
    QCOMPARE(kinds(*t), (std::vector<std::string>{"fResize", "fInvert"}));
  }

  void jpeg_improvement_follows_the_loaded_file() {
    auto t = strip();
    const fs::path with = dir / "with.act", without = dir / "without.act";
    write_act_file(with, {"Invert", "Jpeg_repair(40)"});
    write_act_file(without, {"Invert"});
    QCOMPARE(t->load_actions(with.string()), std::string());
    QVERIFY(settings.jpg_improve);
    QCOMPARE(static_cast<test::TestJpeg*>(t->forms_in_order()[1])->strength->value(), 40);
    QCOMPARE(posts, (std::vector<Post>{{1, 1, 0}}));
    posts.clear();
    QCOMPARE(t->load_actions(without.string()), std::string());
    QVERIFY(!settings.jpg_improve);
    // Going from the file with Jpeg_repair to the one without switches improvement off, which is a
    // change and posts 1. Loading the same file again switches nothing, so the next post carries
    // 0.
    QCOMPARE(posts, (std::vector<Post>{{1, 1, 0}}));
    posts.clear();
    QCOMPARE(t->load_actions(without.string()), std::string());
    QCOMPARE(posts, (std::vector<Post>{{1, 0, 0}}));
  }

  void saving_never_harms_the_old_file() {
    const fs::path act = dir / "kept.act";
    write_act_file(act, {"Invert", "Change_to_gray"});
    const std::string before = pav::platform::read_file_bytes(act);
    auto t = strip();
    // No tabs: the file is neither written nor removed.
    QCOMPARE(t->save_actions(act.string()), std::string());
    QCOMPARE(pav::platform::read_file_bytes(act), before);
    QVERIFY(t->AddAction("Resize2"));
    // Renaming over a folder fails for every user; a read-only folder for all but root.
    const fs::path folder = dir / "folder.act";
    // The folder inside keeps the target from being empty; an empty folder could not show that its
    // contents survive.
    fs::create_directories(folder / "inside");
    t->save_actions_from_user(folder.string());
    QCOMPARE(shown.size(), std::size_t(1));
    QVERIFY(shown[0].contains(QString::fromStdString(folder.string())));
    QVERIFY(fs::is_directory(folder / "inside"));
    // Root may write in a read-only folder, so the failure expected below would not happen.
    if (::geteuid() == 0) return;
    const fs::path ro = dir / "ro";
    fs::create_directories(ro);
    const fs::path locked = ro / "a.act";
    write_act_file(locked, {"Invert"});
    const std::string locked_before = pav::platform::read_file_bytes(locked);
    // Read and execute let the old file be read, but nothing can be created, renamed or removed in
    // the folder. The permissions come back before the checks, since a failed check would return
    // with the folder still locked.
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    t->save_actions_from_user(locked.string());
    fs::permissions(ro, fs::perms::owner_all);
    QCOMPARE(shown.size(), std::size_t(2));
    QVERIFY(shown[1].contains(QString::fromStdString(locked.string())));
    QCOMPARE(pav::platform::read_file_bytes(locked), locked_before);
  }

  // Every registered dialog's first command is its codec's and one the engine runs: keyword
  // known, argument count allowed, whole numbers where the engine reads whole numbers.
  void default_commands_pass_the_engine_table() {
    // The two locales differ in the decimal separator, a point and a comma. Commands are written
    // with the user's separator, so the engine's parser has to read both forms.
    for (const char* locale : {"en_US", "de_DE"}) {
      QLocale::setDefault(QLocale(locale));
      const char sep = TActForm::decimal_separator();
      QCOMPARE(sep, std::string(locale) == "de_DE" ? ',' : '.');
      auto t = strip();
      QVERIFY(!registered_action_codecs().empty());
      for (const ActionCodecInfo& c : registered_action_codecs()) {
        QVERIFY(t->AddAction(c.keywords.front()));
        const std::string cmd = t->forms_in_order().back()->GetCommand();
        QCOMPARE(cmd, c.default_command(sep));
        for (const std::string& k : c.keywords) QCOMPARE(action_form_class(k), std::string_view(c.form_class));
        const TActionRow* row = find_action(get_command_name(cmd));
        QVERIFY2(row, cmd.c_str());
        Script_com rec;
        parse_command(cmd, rec);
        QVERIFY2(rec.com_count >= 0, cmd.c_str());
        // Two negative counts in the row mean there is no count to check. Otherwise the command
        // has to have exactly one of the two counts, not a number between them.
        QVERIFY2((row->count1 < 0 && row->count2 < 0) || rec.com_count == row->count1 || rec.com_count == row->count2,
                 cmd.c_str());
        int arg = 0;
        for (char kind : row->kinds) {
          // arg is the first argument that a kind covers. A 'c' covers three: as the first kind it
          // takes arguments 0 to 2, and the next kind starts at 3. The inner loop also stops at
          // com_count, because the command may have the smaller of the two counts.
          const int width = kind == 'c' ? 3 : 1;
          if (std::string_view("iuemkcI").find(kind) != std::string_view::npos)
            for (int i = arg; i < arg + width && i < rec.com_count; ++i) action_int(rec, i);  // throws if not
          arg += width;
        }
      }
    }
  }

  // Thumbnails are rendered off the GUI thread and reach every stylize tab once all are in.
  void stylize_thumbnails_render_on_the_pool() {
    // Stands in for the stylize dialog and keeps the thumbnails it is handed, so the test can look
    // at what reached each tab.
    struct Stylize : TActForm {
      explicit Stylize(std::string n) : TActForm("fStylize", std::move(n)) {}
      bool is_stylize() const override { return true; }
      void Update_bitmaps(const std::vector<QImage>& t) override { got = t; }
      std::vector<QImage> got;
    };
    register_action_form("TfStylize", [](const std::string& n) { return std::make_unique<Stylize>(n); });
    auto t = strip();
    std::mutex m;
    std::vector<std::pair<QString, bool>> calls;  // command, on the GUI thread
    QThread* gui = QThread::currentThread();
    // Runs on several pool threads at once, hence the lock. It notes the thread instead of
    // checking it here, and the checks follow on the test's own thread. The fill is needed to tell
    // results from the white original: the red value runs from 1 to 53.
    t->set_gallery_render([&](QImage& b, const QString& c) {
      std::lock_guard<std::mutex> lock(m);
      calls.emplace_back(c, QThread::currentThread() == gui);
      b.fill(QColor(calls.size() % 256, 0, 0));
    });
    QImage small(162, 162, QImage::Format_ARGB32);
    small.fill(Qt::white);
    t->bmp_original_small = small;
    QVERIFY(t->AddAction("stylize"));
    QVERIFY(calls.empty());  // the preview is off: nothing rendered
    t->preview_on = true;
    QVERIFY(t->AddAction("ripple_tooth"));
    QVERIFY(t->is_there_stylize());
    // The spy can be set up after the renders have started: their results are queued for this
    // thread and arrive when wait runs the event loop.
    QSignalSpy filled(&t->gallery(), &TStylizeGallery::filled);
    QVERIFY(filled.wait(5000));
    // There are 54 thumbnails, but the first is the unedited picture and is not rendered. Every
    // call was noted before its result was queued, so after filled the list is complete and needs
    // no lock.
    QCOMPARE(calls.size(), std::size_t(53));
    for (const auto& [c, on_gui] : calls) QVERIFY2(!on_gui, qPrintable(c));
    std::vector<QString> commands;
    for (const auto& [c, g] : calls) commands.push_back(c);
    QVERIFY(std::find(commands.begin(), commands.end(), "stylize2(1;50)") != commands.end());
    QVERIFY(std::find(commands.begin(), commands.end(), "ripple_triangle(20)") != commands.end());
    for (TActForm* f : t->forms_in_order()) {
      auto* s = static_cast<Stylize*>(f);
      QCOMPARE(s->got.size(), std::size_t(54));
      QCOMPARE(s->got[0], small);
      QVERIFY(s->got[53] != small && !s->got[53].isNull());
    }
    // The registration is not tied to the strip, and later tests should not find this local
    // dialog.
    unregister_action_form("TfStylize");
  }

  // A new picture while the last one's thumbnails are still rendering is rendered after them:
  // the gallery ends with the new picture's looks, not the old one's.
  void a_picture_that_comes_during_the_renders_is_rendered_next() {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    // Holds each render back until open is set, so the second picture is sure to come while the
    // first one's renders are unfinished. The picture is left as it is, so the thumbnails show
    // which one they were made from.
    TStylizeGallery gallery([&](QImage&, const QString&) {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return open; });  // the render keeps the picture it got
    });
    // Declared after the gallery, the mutex and the condition, so it is destroyed before them; its
    // destructor waits for the renders that still use them.
    QThreadPool pool;
    QImage red(8, 8, QImage::Format_RGB32), blue(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    QSignalSpy filled(&gallery, &TStylizeGallery::filled);
    gallery.fill_bitmaps_for_stylize(red, pool, true);
    QVERIFY(gallery.busy());
    // pending_ is above zero, so this only stores blue and its refresh flag. Without the flag the
    // second pass would find thumbnails in every place and keep the red ones.
    gallery.fill_bitmaps_for_stylize(blue, pool, true);
    {
      std::lock_guard lock(m);
      open = true;
    }
    cv.notify_all();
    QVERIFY(QTest::qWaitFor([&] { return !gallery.busy() && filled.count() > 0; }, 10000));
    // The end of the red renders starts the blue ones and emits nothing, so filled comes once,
    // with all thumbnails blue: the first by assignment, the others by rendering.
    QCOMPARE(filled.count(), 1);
    for (const QImage& t : gallery.bitmaps_for_stylize) QCOMPARE(QColor(t.pixel(0, 0)), QColor(Qt::blue));
  }

  // A job started from the tabs: the engine reads the commands in tab order from its .act.
  void job_actions_file_reaches_the_engine_in_tab_order() {
    auto t = strip();
    t->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.get()));
    for (const char* n : {"Resize2", "Invert", "Change_to_gray"}) QVERIFY(t->AddAction(n));
    // Swaps the first two tabs, so the order of opening and the order of the tabs differ and the
    // file shows which of them was used.
    drag(t->tabBar(), 1, 0);
    const fs::path temp = dir / "tmp";
    fs::create_directories(temp);
    fs::permissions(temp, fs::perms::owner_all);
    platform::set_engine_temp_folder(temp.string());
    JobRequest job;
    job.sources = {"/pics/a.png"};
    job.actions = t->commands();
    job.window = {0, 0, 800, 600};
    const JobFiles files = write_job_files(settings, job);
    platform::set_engine_temp_folder("");
    QVERIFY(!files.act.empty());
    // The actions file has to be readable and writable by its owner alone.
    QCOMPARE(fs::status(files.act).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    TMainSettings engine_settings;
    TPavEdit edit;
    edit.pSettings = &engine_settings;
    edit.act_file = files.act;
    // The engine's own reader is used, with settings of its own, so what comes back can only have
    // come through the file.
    const std::vector<std::string> lines = edit.action_lines();
    QCOMPARE(lines, (std::vector<std::string>{"Invert", "Resize2(100.5;100;300;4;1;4;2;1)", "Change_to_gray"}));
    for (const std::string& l : lines) QVERIFY2(find_action(get_command_name(l)), l.c_str());
    remove_job_files(files);
  }
};

}  // namespace

// The test class is declared in this source file, so its generated meta-object code is included
// after it; without that the slots would not be found and the program would not link.
QTEST_MAIN(ActionTabsTest)
#include "action_tabs_test.moc"
