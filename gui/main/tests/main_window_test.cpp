// The main window on the offscreen platform, in a temporary home: first start and the settings
// it leaves, a maximised start, conversion starts through a stand-in runner, the title-area
// double click and the edge grips' own resize rules, and the close on SIGTERM.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAction>
#include <QScreen>
#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "gui/actions/tests/test_dialogs.h"
#include "gui/common/color_dialog.h"
#include "gui/common/color_field.h"
#include "gui/common/fonts.h"
#include "gui/logic/act_file.h"
#include "gui/logic/gui_paths.h"
#include "gui/main/action_tabs.h"
#include "gui/main/file_list.h"
#include "gui/main/file_list_view.h"
#include "gui/main/main_window.h"
#include "gui/main/english_template.h"
#include "gui/main/output_bar.h"
#include "gui/main/popup_main.h"
#include "gui/automation/menu_rows.h"
#include "gui/common/langs.h"
#include "gui/main/preview_pane.h"
#include "gui/main/steps_bar.h"
#include "gui/main/tests/tab_drag.h"
#include "platform/ini.h"
#include "platform/text.h"

using namespace pav;
using namespace pav::gui;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Starts real TfMain windows in a throwaway home and reads back what they leave on disk. Each test
// builds its window from options(), which supplies the hand-moved clock and the folder of a shell
// script standing for the runner; ready() then shows the window and waits for its signal. A
// conversion leaves a folder under out, found with runs() and taken apart by lines_of() and the
// file readers. The environment is set once in initTestCase(), and init() clears the home and the
// runs before each test, so settings carry over only between windows of the same test.
std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class MainWindowTest : public QObject {
  Q_OBJECT
  fs::path root, home, bin, out;
  // Moved by the tests alone. The window measures its gap between conversions and its double
  // clicks with this clock, so those intervals are exact however slow the machine is.
  TfMain::Clock::time_point now = TfMain::Clock::time_point{} + 100s;

  // The clock reads the field at each call, so a window already open follows later changes to now.
  // The program folder is where the window looks for pavrunner8.
  TfMain::Options options() {
    TfMain::Options o;
    o.clock = [this] { return now; };
    o.program_folder = bin.string();
    return o;
  }
  // The spy is connected before show(), so a signal sent early is not lost. ready comes before
  // settled, and a test that needs the later state waits for that signal separately.
  static bool ready(TfMain& w) {
    QSignalSpy spy(&w, &TfMain::ready);
    w.show();
    return spy.wait(3000);
  }
  // Loads the file anew at each call, so the result is what was on disk at that moment and does
  // not follow later writes.
  platform::IniFile settings_file() {
    platform::IniFile ini;
    ini.load(gui_paths().user_settings_file);
    return ini;
  }
  // Searches the subfolders too, because each job puts its files into a folder of its own below
  // the temporary directory.
  std::vector<fs::path> job_lists() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(root / "tmp dir \"q\""))
      if (e.path().extension() == ".txt") found.push_back(e.path());
    return found;
  }
  // The script writes its arguments one per line to argv and copies each argument that names a
  // file to f1, f2 and so on, counted from 1, so argv[1] in a test is f2. The marker copied is
  // made last and tells that argv and the copies are complete. One second later alive shows that
  // the script was still running.
  void write_stub_runner() {
    fs::create_directories(bin);
    std::ofstream(bin / "pavrunner8") << "#!/bin/sh\n"
                                      << "o='" << out.string() << "'\n"
                                      << "n=$(date +%s%N); mkdir -p \"$o/$n\"\n"
                                      << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$o/$n/argv\"; done\n"
                                      << "i=0; for a in \"$@\"; do i=$((i+1)); [ -f \"$a\" ] && cp \"$a\" \"$o/$n/f$i\"; done; : > \"$o/$n/copied\"\n"
                                      << "sleep 1; echo alive > \"$o/$n/alive\"\n";
    // Without the execute permission the script could not be started as a program.
    fs::permissions(bin / "pavrunner8", fs::perms::owner_all);
  }
  // The folders are named after their start time in nanoseconds, so sorting by name gives the
  // order of the starts, which a directory listing does not promise. Before the first run the
  // parent folder does not exist and the result is empty.
  std::vector<fs::path> runs() const {
    std::vector<fs::path> r;
    if (fs::exists(out))
      for (const auto& e : fs::directory_iterator(out)) r.push_back(e.path());
    std::sort(r.begin(), r.end());
    return r;
  }

 private slots:
  // The variables have to be set before the first window or path lookup, as they steer the home,
  // the settings and the temporary files into the test's own folder.
  void initTestCase() {
    char tmpl[] = "/tmp/pav_mainwin_XXXXXX";
    QVERIFY(mkdtemp(tmpl));
    root = tmpl;
    bin = root / "bin";
    out = root / "runs";
    // Blanks and quotes in the name are deliberate: job paths below it reach the runner whole only
    // if they are passed as separate arguments, not through a shell line.
    fs::create_directories(root / "tmp dir \"q\"");
    setenv("TMPDIR", (root / "tmp dir \"q\"").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "home/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "home/.local/share").c_str(), 1);
    setenv("PICTAVO_COMMON_DIR", (root / "common").c_str(), 1);
    write_stub_runner();
    test::register_test_dialogs();  // the window's own dialogs replace these where it has them
  }
  // Clears what the last window saved, so each test begins like a first start. Other folders under
  // root, such as langs and the temporary one, keep their contents.
  void init() {
    std::error_code ec;
    fs::remove_all(root / "home", ec);
    fs::remove_all(out, ec);
    now += 10s;
  }
  void cleanupTestCase() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Checks the settings file at two moments: at ready it holds only a few early values, and after
  // the close it holds the rest. The inner block destroys the window before the second reading.
  void first_start_writes_the_log_defaults_then_everything_at_close() {
    QRect first;
    {
      TfMain w(options());
      QCOMPARE(w.objectName(), QString("fMain"));
      QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
      QCOMPARE(w.minimumSize(), QSize(750, 550));
      QVERIFY(ready(w));
      // Centred at the design size in the work area; the log window centred over it.
      const QRect area = w.screen()->availableVirtualGeometry();
      const Bounds b = first_start_bounds({area.x(), area.y(), area.width(), area.height()});
      QCOMPARE(w.geometry(), QRect(b.left, b.top, 750, 550));
      platform::IniFile ini = settings_file();
      QCOMPARE(ini.sections(), (std::vector<std::string>{"Main", "Log"}));
      QCOMPARE(ini.keys("Main"), std::vector<std::string>{"Source_folder"});
      // The log window of 685 by 455 is centred over 750 by 550: half of 65 and half of 95,
      // rounded down, give the offsets 32 and 47.
      QCOMPARE(ini.read_string("Log", "Left", ""), std::to_string(b.left + 32));
      QCOMPARE(ini.read_string("Log", "Top", ""), std::to_string(b.top + 47));
      QCOMPARE(ini.read_string("Log", "Width", ""), std::string("685"));
      QCOMPARE(ini.read_string("Log", "Height", ""), std::string("455"));
      // The forms of the start-up table that exist are built, in order; the others are skipped.
      QCOMPARE(TfMain::secondary_form_names().size(), std::size_t(19));
      QVERIFY(w.secondary_form("TfAbout"));
      QVERIFY(w.secondary_form("TfLoadingSettings"));
      QVERIFY(w.secondary_form("TfAdditional"));
      QVERIFY(w.secondary_form("TfFileSelect"));
      QVERIFY(!w.secondary_form("TfPreview"));
      first = w.geometry();
      // Waits for the later start-up work as well, so the close is an ordinary one and not one in
      // the middle of starting.
      QSignalSpy settled(&w, &TfMain::settled);
      QVERIFY(settled.wait(3000));
      w.close();
    }
    platform::IniFile ini = settings_file();
    QCOMPARE(ini.read_string("Window", "Left", ""), std::to_string(first.x()));
    QCOMPARE(ini.read_string("Window", "Top", ""), std::to_string(first.y()));
    QCOMPARE(ini.read_string("Window", "Height", ""), std::string("550"));
    QCOMPARE(ini.read_string("Window", "Width", ""), std::string("750"));
    QCOMPARE(ini.read_string("Window", "Max", ""), std::string("0"));
    QVERIFY(ini.has_key("Main", "Dest_ext"));
    // No tab was added, and closing leaves no actions file behind.
    QVERIFY(!fs::exists(gui_paths().user_actions_file));
  }

  // Start-up leftovers for other windows: every window's full-size edits get a private folder
  // of their own, gone with the window (whatever a killed edit left in it), and the installed
  // font families are gathered once, sorted, for the text-watermark dialog.
  void start_up_makes_the_edit_folder_and_the_font_list() {
    // Kept outside the block, because the folders are looked for again after both windows are
    // destroyed.
    fs::path first, second;
    {
      TfMain a(options()), b(options());
      QVERIFY(ready(a));
      first = a.preview()->full_edit_temp;
      // The second window is never shown, so this also proves that the folder is made while the
      // window is constructed, not when it appears.
      second = b.preview()->full_edit_temp;
      QVERIFY(first != second);
      for (const fs::path& p : {first, second}) {
        QVERIFY(fs::is_directory(p));
        // Owner rights only, with nothing for group or others, since the folder holds the user's
        // pictures.
        QCOMPARE(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all);
        QCOMPARE(p.parent_path(), fs::path(gui_paths().gui_temp_folder).parent_path());  // the folder ends in "/"
        QVERIFY(p.filename().string().rfind("qvp", 0) == 0);
      }
      // A file nobody will clean up, so removing the folder has to take its contents along.
      std::ofstream(first / "left_by_a_killed_edit.bmp") << "x";
      QSignalSpy settled(&a, &TfMain::settled);
      // The font list is read only after this signal, when the start-up work that gathers it is
      // done.
      QVERIFY(settled.wait(3000));
      const QStringList& fonts = font_families();
      QVERIFY(!fonts.isEmpty());
      QStringList sorted = fonts;
      sorted.sort(Qt::CaseInsensitive);
      QCOMPARE(fonts, sorted);
      for (const QString& f : fonts) QVERIFY(!f.startsWith('@'));
      a.close();
      b.close();
    }
    QVERIFY(!fs::exists(first));
    QVERIFY(!fs::exists(second));
  }

  // A maximised window has two sets of bounds. The file must keep the normal ones, so the first
  // window starts and closes maximised and the second is restored from what the first one saved.
  void a_maximised_start_keeps_the_bounds_to_restore_to() {
    fs::create_directories(fs::path(gui_paths().user_settings_file).parent_path());
    {
      platform::IniFile ini;
      // Written by hand in place of an earlier session. Height stands before Width here, while
      // Bounds takes the width first, so 760 by 560 is not swapped below.
      for (auto [k, v] : {std::pair{"Left", "60"}, {"Top", "40"}, {"Height", "560"}, {"Width", "760"}, {"Max", "1"}})
        ini.set("Window", k, v);
      ini.save(gui_paths().user_settings_file, 0600);
    }
    {
      TfMain w(options());
      QVERIFY(ready(w));
      QVERIFY(w.maximized());
      QVERIFY(w.windowState() & Qt::WindowMaximized);
      // The left edge grip is hidden while maximised, as there is no edge to drag, and shows again
      // after restoring.
      QVERIFY(!w.findChild<QWidget*>("Rectangle_12")->isVisible());
      QCOMPARE(w.restore_bounds(), (Bounds{60, 40, 760, 560}));
      w.close();
    }
    platform::IniFile ini = settings_file();
    // Max is kept, but Left and Width are still the normal values and not those of the filled
    // screen.
    QCOMPARE(ini.read_string("Window", "Max", ""), std::string("1"));
    QCOMPARE(ini.read_string("Window", "Left", ""), std::string("60"));
    QCOMPARE(ini.read_string("Window", "Width", ""), std::string("760"));
    {
      TfMain w(options());
      QVERIFY(ready(w));
      // The same button that maximises restores here, and the window must land on 60, 40 with 760
      // by 560.
      w.findChild<QToolButton*>("PanelMax")->click();
      QVERIFY(!w.maximized());
      QTRY_COMPARE(w.geometry(), QRect(60, 40, 760, 560));
      QVERIFY(w.findChild<QWidget*>("Rectangle_12")->isVisible());
    }
  }

  void convert_writes_the_job_and_starts_the_runner_once_per_three_seconds() {
    TfMain w(options());
    // The second entry carries a line break and the picture's size, as a hint may. Only the part
    // before the break, the path, may reach the runner's list.
    std::vector<std::string> files = {"/pics/a b.jpg", "/pics/\xC3\xBC.png\r\n1024 x 768"};
    std::vector<std::string> actions = {"rotate(90)", "resize(800;600)", "flip(1)"};
    w.hooks.file_hints = [&] { return files; };
    w.hooks.action_commands = [&] { return actions; };
    QVERIFY(ready(w));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));

    // Three presses on the injected clock: at 1 s it is too early after the window's creation, at
    // 3 s it is accepted, and at 4 s it is again too early after that start. One run must come of
    // it, and the second press shows that exactly 3 s is enough.
    now += 1s;  // within 3 s of the window's creation
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    now += 2s;
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    now += 1s;  // 1 s after the accepted start
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    // The marker is awaited as well as the folder, because the script creates the folder before it
    // has written the arguments and the copies.
    QTRY_VERIFY_WITH_TIMEOUT(runs().size() == 1 && fs::exists(runs()[0] / "copied"), 3000);
    const fs::path run = runs()[0];
    const std::vector<std::string> argv = lines_of(run / "argv");
    QCOMPARE(argv.size(), std::size_t(4));
    QCOMPARE(argv[0], std::string("1"));
    QCOMPARE(fs::path(argv[1]).extension(), fs::path(".cfg"));
    QCOMPARE(fs::path(argv[2]).extension(), fs::path(".act"));
    QCOMPARE(fs::path(argv[3]).extension(), fs::path(".txt"));
    // Two levels up is the temporary directory: the list lies in a folder made for this job, not
    // beside the files of others.
    QCOMPARE(fs::path(argv[3]).parent_path().parent_path(), root / "tmp dir \"q\"");
    QCOMPARE(platform::read_text_file(run / "f3").lines, actions);
    QCOMPARE(platform::read_text_file(run / "f4").lines, (std::vector<std::string>{"/pics/a b.jpg", "/pics/\xC3\xBC.png"}));
    platform::IniFile cfg;
    cfg.load(run / "f2");
    // The window is recorded with a margin of 12 px on each side, so Left is 12 less than its
    // position and Width 24 more than its own.
    QCOMPARE(cfg.read_string("Window", "Left", ""), std::to_string(w.x() - 12));
    QCOMPARE(cfg.read_string("Window", "Width", ""), std::to_string(w.width() + 24));

    // No tabs: the settings and the list only.
    actions.clear();
    // The accepted start is now 4 s old. The refused press in between does not count as a start
    // and need not be reckoned with.
    now += 3s;
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(runs().size() == 2 && fs::exists(runs()[1] / "copied"), 3000);
    const std::vector<std::string> argv2 = lines_of(runs()[1] / "argv");
    QCOMPARE(argv2.size(), std::size_t(3));
    // Without actions their file is left out altogether, so the list moves up to the third place
    // instead of following an empty argument.
    QCOMPARE(fs::path(argv2[2]).extension(), fs::path(".txt"));

    // The runner goes on after the window has closed.
    w.close();
    // The script writes this file a second after its copies, by which time the window has been
    // closed.
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(runs()[1] / "alive"), 3000);
  }

  void kept_actions_come_back_at_the_next_start() {
    {
      TfMain w(options());
      QVERIFY(ready(w));
      QVERIFY(w.TabControl1->AddAction("Resize2"));
      QVERIFY(w.TabControl1->AddAction("Invert"));
      // The setting is read when the window closes, so it is enough to change it just before.
      w.MainSettings.keep_actions = true;
      w.close();
    }
    const std::string act = gui_paths().user_actions_file;
    // One line for each tab, with the parameters in brackets separated by semicolons. An action
    // without parameters is the bare name, as Invert shows.
    QCOMPARE(read_act_file(act), (std::vector<std::string>{"Resize2(100;100;100;4;1;4;2;1)", "Invert"}));
    {
      TfMain w(options());
      QVERIFY(ready(w));
      // The tabs are rebuilt from the file with the same parameters and in the same order.
      QCOMPARE(w.TabControl1->commands(), (std::vector<std::string>{"Resize2(100;100;100;4;1;4;2;1)", "Invert"}));
      QVERIFY(w.TabControl1->isVisibleTo(w.panels().actions_area()));  // shown in the editing step
      w.MainSettings.keep_actions = false;
      w.close();
    }
    // With the setting switched off, closing removes the file of the earlier session, so old
    // actions cannot come back.
    QVERIFY(!fs::exists(act));
  }

  void convert_hands_the_tabs_over_in_screen_order() {
    TfMain w(options());
    w.hooks.file_hints = [] { return std::vector<std::string>{"/pics/a.png"}; };
    QVERIFY(ready(w));
    for (const char* n : {"Resize2", "Invert", "Change_to_gray"}) QVERIFY(w.TabControl1->AddAction(n));
    // The middle tab dragged in front of the first.
    test::drag_tab(w.TabControl1->tabBar(), 1, 0);
    // Passes the 3 s after the window's creation in which a start is refused.
    now += 5s;
    w.ButtonConvertClick();
    QTRY_VERIFY_WITH_TIMEOUT(runs().size() == 1 && fs::exists(runs()[0] / "copied"), 3000);
    const std::vector<std::string> argv = lines_of(runs()[0] / "argv");
    QCOMPARE(argv.size(), std::size_t(4));
    QCOMPARE(argv[0], std::string("1"));
    QCOMPARE(fs::path(argv[1]).extension(), fs::path(".cfg"));
    QCOMPARE(fs::path(argv[2]).extension(), fs::path(".act"));
    QCOMPARE(fs::path(argv[3]).extension(), fs::path(".txt"));
    // The lines follow the bar as it looks after the drag, not the order in which the tabs were
    // added. Change_to_gray is written as the command Change_to(256).
    QCOMPARE(read_act_file(runs()[0] / "f3"),
             (std::vector<std::string>{"Invert", "Resize2(100;100;100;4;1;4;2;1)", "Change_to(256)"}));
    w.close();
  }

  // What a user sees: the button in the bottom bar, and its shortcut, each start one run with
  // the settings, actions and file list.
  void the_convert_button_and_ctrl_s_start_the_runner() {
    TfMain w(options());
    w.hooks.file_hints = [] { return std::vector<std::string>{"/pics/with blank.png"}; };
    QVERIFY(ready(w));
    QVERIFY(w.TabControl1->AddAction("Invert"));
    auto* button = w.findChild<QPushButton*>("ButtonConvert");
    QVERIFY(button);
    QVERIFY(button->isVisible());
    QCOMPARE(button->text(), QString("Convert"));
    // The button sits inside nested widgets, so its corner is translated into window coordinates
    // before it is compared with the window's rectangle.
    const QRect in_window(button->mapTo(&w, QPoint(0, 0)), button->size());
    QVERIFY2(w.rect().contains(in_window), "the button lies inside the window");
    now += 5s;
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(runs().size() == 1 && fs::exists(runs()[0] / "copied"), 3000);
    // A shortcut works only in the active window, unlike the mouse click above, which is sent
    // straight to the button.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    now += 5s;
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(runs().size() == 2 && fs::exists(runs()[1] / "copied"), 3000);
    // Both ways in must hand over the same four arguments, so the two runs go through one set of
    // checks.
    for (const fs::path& run : runs()) {
      const std::vector<std::string> argv = lines_of(run / "argv");
      QCOMPARE(argv.size(), std::size_t(4));
      QCOMPARE(argv[0], std::string("1"));
      QCOMPARE(fs::path(argv[1]).extension(), fs::path(".cfg"));
      platform::IniFile cfg;
      cfg.load(run / "f2");
      QVERIFY(cfg.has_key("Window", "Width"));
      QCOMPARE(read_act_file(run / "f3"), std::vector<std::string>{"Invert"});
      QCOMPARE(read_act_file(run / "f4"), std::vector<std::string>{"/pics/with blank.png"});
    }
    w.close();
  }

  // The template holds each form's texts under the form's name; applied back to the forms it
  // changes none of them, and the Language submenu lists it.
  void the_english_template_holds_every_form_and_reapplies_unchanged() {
    TfMain::Options o = options();
    // This folder lies outside the home, so init() does not clear it and files written here stay
    // for the tests that follow.
    o.languages_folder = (root / "langs").string();
    TfMain w(o);
    QVERIFY(ready(w));
    QString error;
    QVERIFY2(w.write_english_template({}, &error), qPrintable(error));
    const fs::path file = root / "langs/English.lng";
    platform::IniFile ini;
    ini.load(file);
    QVERIFY(w.language_names().contains("English"));
    int forms = 0;
    std::set<QString> sections;
    // For each form: read its texts, compare them with the file, apply the file to the form and
    // read the texts again. Both readings must agree, otherwise choosing English would alter the
    // program.
    for_each_form(w, [&](QWidget* form) {
      ++forms;
      const QString name = form->objectName();
      sections.insert(name);
      TLangs langs;
      langs.get_lines(form);
      const std::vector<TLangLine> before = langs.lines;
      std::set<QString> keys;
      for (const TLangLine& l : before) {
        // Names are compared without regard to case, so two controls that differ only in that
        // count as a clash too. A clash would leave one of the texts without a line of its own.
        QVERIFY2(keys.insert(l.key.toLower()).second, qPrintable(name + ": two controls named " + l.key));
        // The file's lines are trimmed, as every reader of it trims them.
        const QString held = QString::fromStdString(ini.read_string(name.toStdString(), l.key.toStdString(), "<missing>"));
        QVERIFY2(held == l.text.trimmed(), qPrintable(name + "." + l.key + ": " + held + " for " + l.text));
      }
      langs.set_folder(QString::fromStdString((root / "langs").string()));
      langs.set_lang(form, "English");
      langs.get_lines(form);
      QCOMPARE(langs.lines.size(), before.size());
      for (std::size_t i = 0; i < before.size(); ++i) {
        QCOMPARE(langs.lines[i].key, before[i].key);
        // Trimmed on both sides, because blanks at the ends of a text do not survive the file.
        QVERIFY2(langs.lines[i].text.trimmed() == before[i].text.trimmed(),
                 qPrintable(name + "." + before[i].key + ": " + langs.lines[i].text));
      }
    });
    // A lower bound that shows the walk did not stop early, in which case the checks above would
    // pass with little to compare.
    QVERIFY(forms > 50);  // the main window, its secondary forms, menus, panels and every action dialog
    for (const char* f : {"fMain", "fPopupMain", "fAbout", "fResize", "fTextWatermark", "fSaveToPanel", "fColorDialog"})
      QVERIFY2(sections.count(f), f);
    QCOMPARE(ini.read_string("fMain", "ButtonConvert.Text", ""), std::string("Convert"));
    QCOMPARE(ini.read_string("fMain", "AddFiles1.Text", ""), std::string("Add files"));
    QCOMPARE(ini.read_string("fPopupMain", "ItemWatch.Text", ""), std::string("Watch folders"));
    QVERIFY(!ini.has_key("fMain", "PanelClose.Text"));  // a glyph, nothing to translate
    QCOMPARE(ini.keys("fLog").size(), std::size_t(14));
    w.close();
  }

  // A translated tool button and submenu item; the folder button's words after a restart.
  void a_language_reaches_tool_buttons_submenus_and_the_folder_button() {
    TfMain::Options o = options();
    o.languages_folder = (root / "langs").string();
    fs::create_directories(root / "langs");
    // A small language file with three keys, one for each kind of text under test: a tool button,
    // a menu row and a word taken from the string store.
    platform::IniFile de;
    de.set("fMain", "AddFiles1.Text", "Dateien hinzufügen");
    de.set("fPopupMain", "ItemWatch.Text", "Überwachte Ordner");
    de.set("fLangStrings", "Label20.Text", "Unterordner:");
    de.save(root / "langs/Deutsch.lng");
    {
      TfMain w(o);
      QVERIFY(ready(w));
      // The language is named without the .lng ending of its file.
      w.MainSettings.lang_file = "Deutsch";
      w.apply_language();
      QCOMPARE(w.findChild<QToolButton*>("AddFiles1")->text(), QString::fromUtf8("Dateien hinzufügen"));
      // The menu is opened after the language was applied, and its rows must come up translated.
      w.PanelMenuClick();
      auto* item = w.popup_main()->findChild<MenuRow*>("ItemWatch");
      QVERIFY(item);
      QCOMPARE(item->text(), QString::fromUtf8("Überwachte Ordner"));
      QVERIFY(item->submenu_arrow());
      w.popup_main()->close();
      // Closing saves the chosen language, and that is how the next window knows it from the
      // start.
      w.close();
    }
    TfMain again(o);
    QVERIFY(ready(again));
    const QString folder = again.panels().bar()->folder_button()->toolTip();
    // The word before the folder's name comes from Label20 of the string store, so it has to be
    // translated by the time the button's text is put together.
    QVERIFY2(folder.startsWith("Unterordner: "), qPrintable(folder));
    again.MainSettings.lang_file = "english";
    again.close();
  }

  // The menu opens at the same place however wide a submenu made it the last time, and only the
  // column and the open submenu belong to its window.
  void the_main_menu_keeps_its_place_and_shape() {
    TfMain w(options());
    QVERIFY(ready(w));
    w.PanelMenuClick();
    TfPopupMain* menu = w.popup_main();
    QTRY_VERIFY(menu->isVisible());
    // Taken in screen coordinates, since the menu's window may grow or move while the column has
    // to stay put for the user.
    const QPoint first = menu->main_column()->mapToGlobal(QPoint(0, 0));
    // An empty mask means that the window is not cut at all, which is right while the column is
    // alone in it.
    QVERIFY(menu->mask().isEmpty());
    menu->menu_ind = 4;  // the widest submenu
    menu->open_submenu();
    QVERIFY(menu->submenu(4)->isVisible());
    QCOMPARE(menu->main_column()->mapToGlobal(QPoint(0, 0)), first);
    // Now the window is larger than the two parts in it. The mask limits it to them, so the space
    // beside them neither shows nor takes clicks.
    QVERIFY(!menu->mask().isEmpty());
    QVERIFY(menu->mask().contains(menu->submenu(4)->geometry().center()));
    QVERIFY(menu->mask().contains(menu->main_column()->geometry().center()));
    menu->MyClose();
    // Two rounds, because the first opening after a wide submenu could also spoil the place for
    // the one after it.
    for (int i = 0; i < 2; ++i) {
      w.PanelMenuClick();
      QTRY_VERIFY(menu->isVisible());
      QCOMPARE(menu->main_column()->mapToGlobal(QPoint(0, 0)), first);
      menu->MyClose();
    }
    w.close();
  }

  void the_step_badges_count_the_files_and_the_tabs() {
    TfMain w(options());
    QVERIFY(ready(w));
    // The contents are no pictures, as only the names matter here. The upper-case ending has to
    // come out in lower case in the list of extensions.
    for (const char* n : {"a.png", "b.JPG"}) std::ofstream(root / n) << "x";
    w.file_list()->add_paths({QString::fromStdString((root / "a.png").string()),
                              QString::fromStdString((root / "b.JPG").string())});
    StepPanel* steps = w.panels().step_panel();
    // The badge follows the list with a delay, so it is awaited. The tabs' badge below is right at
    // once.
    QTRY_COMPARE(steps->tab(1)->badge(), QString("2"));
    QCOMPARE(w.panels().ext_list, std::string(";png;jpg;"));
    // A count of zero shows as no badge rather than as "0".
    QCOMPARE(steps->tab(2)->badge(), QString());
    for (const char* n : {"Resize2", "Invert", "Change_to_gray"}) QVERIFY(w.TabControl1->AddAction(n));
    QCOMPARE(steps->tab(2)->badge(), QString("3"));
    w.file_list()->remove_all();
    QTRY_COMPARE(steps->tab(1)->badge(), QString());
    w.close();
  }

  // A colour field's swatch opens the picker; the file list's keys stay off until it hides.
  void the_colour_picker_holds_the_file_list_keys() {
    TfMain w(options());
    QVERIFY(ready(w));
    auto* field = new ColorField(&w);
    field->setGeometry(60, 200, 200, 30);
    field->show();
    QVERIFY(w.file_list()->view()->keys_enabled);
    QTest::mouseClick(field->swatch(), Qt::LeftButton);
    // The picker may be a child of the window or a top-level window of its own, so both places are
    // searched.
    TfColorDialog* picker = w.findChild<TfColorDialog*>();
    if (!picker)
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TfColorDialog*>(top)) picker = d;
    QVERIFY(picker);
    QTRY_VERIFY(picker->isVisible());
    QVERIFY(!w.file_list()->view()->keys_enabled);
    picker->hide();
    QVERIFY(w.file_list()->view()->keys_enabled);
    // Opened again: one watcher, the same result.
    QTest::mouseClick(field->swatch(), Qt::LeftButton);
    QTRY_VERIFY(picker->isVisible());
    QVERIFY(!w.file_list()->view()->keys_enabled);
    // The watcher that gives the keys back is found by its object name. A second opening must
    // reuse it, otherwise one more would pile up with each use of the swatch.
    QCOMPARE(picker->findChildren<QObject*>("pav_on_hide", Qt::FindDirectChildrenOnly).size(), 1);
    picker->hide();
    QVERIFY(w.file_list()->view()->keys_enabled);
    w.close();
  }

  // No file hook is set, so the list is empty. The start has to turn into guidance: the file step
  // is shown, the add button is shaken once, and nothing is run.
  void convert_without_files_leads_to_the_file_step() {
    TfMain w(options());
    int step = 0, shakes = 0;
    w.hooks.show_step = [&](int s) { step = s; };
    w.hooks.shake_add_files = [&] { ++shakes; };
    QVERIFY(ready(w));
    now += 5s;
    w.ButtonConvertClick();
    QCOMPARE(step, 1);
    QCOMPARE(shakes, 1);
    QVERIFY(runs().empty());
  }

  void a_missing_runner_is_named_and_leaves_no_job_file() {
    TfMain::Options o = options();
    // A folder that does not exist, so the runner cannot be found there.
    o.program_folder = (root / "nowhere").string();
    TfMain w(o);
    QString message;
    w.hooks.file_hints = [] { return std::vector<std::string>{"/a.png"}; };
    // Takes the message in place of a message box, which would wait for an answer.
    w.hooks.show_message = [&](const QString& m) { message = m; };
    QVERIFY(ready(w));
    // The temporary folder keeps the lists of earlier tests, so the number is compared before and
    // after instead of being expected to be zero.
    const std::size_t before = job_lists().size();
    now += 5s;
    w.ButtonConvertClick();
    QVERIFY2(message.contains("pavrunner8"), qPrintable(message));
    QCOMPARE(job_lists().size(), before);
  }

  void double_click_in_the_title_area_maximises() {
    TfMain w(options());
    QVERIFY(ready(w));
    QVERIFY(!w.maximized());
    // Low in the window: not the title area.
    QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(300, 400));
    QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(300, 400));
    now += 100ms;
    QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(300, 400));
    QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(300, 400));
    QVERIFY(!w.maximized());
    // Puts a second between the pairs, so the last click low in the window cannot count as the
    // first half of a double click in the title area.
    now += 1s;
    QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(300, 20));
    QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(300, 20));
    // Two plain presses 100 ms apart are enough, because the window recognises the double click
    // itself by its injected clock.
    now += 100ms;
    QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(300, 20));
    QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(300, 20));
    QVERIFY(w.maximized());
  }

  void grips_resize_by_our_own_rules_when_the_system_refuses() {
    TfMain w(options());
    // With both flags set the window moves and sizes itself instead of handing the drag to the
    // window system, which makes the results below exact.
    w.system_resize_refused = true;
    w.system_move_refused = true;
    QVERIFY(ready(w));
    w.setGeometry(20, 20, 760, 560);
    QTRY_COMPARE(w.geometry(), QRect(20, 20, 760, 560));
    QWidget* left = w.findChild<QWidget*>("Rectangle_12");
    // The grip is held 2 px from its left side, and the moves that follow are measured from this
    // point.
    QTest::mousePress(left, Qt::LeftButton, {}, QPoint(2, 100));
    // From 2 to -8 is 10 px to the left: the window goes from 20 to 10 and grows from 760 to 770,
    // so the right edge stays at 780.
    QTest::mouseMove(left, QPoint(-8, 100));
    QCOMPARE(w.geometry(), QRect(10, 20, 770, 560));
    QTest::mouseMove(left, QPoint(402, 100));  // past the minimum: the right edge stays
    // The 400 px drag would leave less than the least width of 750. The right edge at 780 is held,
    // so the left one stops at 780 - 750 = 30.
    QCOMPARE(w.geometry(), QRect(30, 20, 750, 560));
    QTest::mouseRelease(left, Qt::LeftButton, {}, QPoint(402, 100));
    // The title area moves the window.
    QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(300, 20));
    QTest::mouseMove(&w, QPoint(310, 25));
    // The pointer went 10 px right and 5 px down, which takes the window from (30, 20) to (40,
    // 25).
    QCOMPARE(w.pos(), QPoint(40, 25));
    QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(310, 25));
  }

  // Last: the signal ends the window as a close does, and the application's loop with it.
  void sigterm_closes_like_the_close_button() {
    TfMain w(options());
    w.hooks.file_hints = [] { return std::vector<std::string>{"/a.png"}; };
    QVERIFY(ready(w));
    now += 5s;
    // A run is started before the signal, so the end of the test can show that the runner is not
    // taken down with the window.
    w.ButtonConvertClick();
    QTRY_VERIFY_WITH_TIMEOUT(runs().size() == 1, 3000);
    ::raise(SIGTERM);
    // The closing happens in the event loop, which this wait keeps running.
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 3000);
    // The window's bounds are written at close, so finding this key proves that the signal took
    // the ordinary way out.
    QVERIFY(settings_file().has_key("Window", "Max"));
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(runs()[0] / "alive"), 3000);
  }
};

}  // namespace

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
