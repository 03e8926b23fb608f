// The runner's window driven offscreen against a python fake of the engine that lies in a
// temporary program folder, with a temporary HOME.
#include <QApplication>
#include <QColor>
#include <QFileDialog>
#include <QCryptographicHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "gui/common/langs.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text.h"
#include "runner/logic/engine_run.h"
#include "runner/ui/header_drag.h"
#include "runner/ui/main_window.h"
#include "runner/ui/report_dialog.h"
#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"

// Passed to posix_spawnp, so the process started in the stop test gets this program's environment.
extern char** environ;

namespace pav::runner {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Builds the head of an engine log line: a star, then job, source and member count padded to 20
// characters. marker(2, 2, 4) is "*2*2*4" followed by 15 blanks.
std::string marker(int job, int source, int count) {
  std::string h = std::to_string(job) + "*" + std::to_string(source) + "*" + std::to_string(count);
  if (h.size() < 20) h.resize(20, ' ');
  return "*" + h;
}

// Creates the parent folder first, since some targets, such as the context menu settings, lie in
// folders that do not exist yet.
void write_utf16(const fs::path& p, const std::vector<std::string>& lines) {
  fs::create_directories(p.parent_path());
  platform::write_text_file(p, lines, platform::TextEncoding::Utf16LE);
}

std::vector<std::string> read_lines(const fs::path& p) {
  return platform::read_text_file(p, platform::TextEncoding::Utf8).lines;
}

// Signal 0 sends nothing and only asks whether the process exists. A process that has ended but
// has not been waited for still counts as alive.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// Runs a program and gives its exit code and standard output.
std::pair<int, std::string> run(const std::vector<std::string>& argv, const fs::path& out_file, int limit_ms = 20000) {
  // A program that could not be started gives -1, and one that did not exit by itself within the
  // limit gives -2, so neither can be taken for exit code 0.
  std::error_code ec;
  platform::SpawnOptions o;
  o.out = platform::Redirect::file(out_file);
  auto c = platform::ChildProcess::spawn(argv, o, ec);
  if (ec) return {-1, {}};
  auto r = c.wait(std::chrono::milliseconds(20), nullptr, std::chrono::milliseconds(limit_ms));
  std::string out;
  // An output file that cannot be read counts as empty output; the exit code still tells how the
  // run ended.
  try {
    out = platform::read_file_bytes(out_file);
  } catch (...) {
  }
  return {r.end == platform::WaitEnd::Exited ? r.exit_code : -2, out};
}

}  // namespace

// Each private slot is one test, and Qt Test runs them in the order of declaration between
// initTestCase and cleanupTestCase. A test writes a script for the fake engine with scenario,
// builds job files with job, opens the window and then compares the rows, the log and what the
// engine recorded about its call. The folders and the environment are shared, so a test that
// changes them has to put them back.
class RunnerUiTest : public QObject {
  Q_OBJECT

  fs::path root, bin, record, script;

  // Settings and temporary folders come from the environment set in initTestCase. Only the program
  // folder is replaced, so the fake engine is started instead of an installed one.
  RunnerPaths paths() const {
    RunnerPaths p = RunnerPaths::from_environment();
    p.program_dir = bin;
    p.languages_dir = bin / "Languages";
    return p;
  }
  // Replaces the steps the fake engine plays and drops the old record, so records() afterwards
  // holds only runs started since this call.
  void scenario(const json& steps) {
    std::ofstream(script) << steps.dump();
    fs::remove(record);
  }
  // The record has one JSON object per line and per engine run. If no engine has run, the file
  // does not exist and the result is empty.
  std::vector<json> records() const {
    std::vector<json> out;
    std::ifstream f(record);
    for (std::string l; std::getline(f, l);) out.push_back(json::parse(l));
    return out;
  }
  fs::path temp() const { return platform::user_temp_dir(); }
  // Job files as the main window writes them, in the temporary folder.
  std::vector<std::string> job(const std::vector<std::string>& names, int act_lines, const std::string& tag) {
    // Returns the arguments as the main window passes them: mode, settings file, action file if
    // there are actions, and the file list last. The tag keeps the files of different jobs apart.
    const fs::path t = temp();
    std::vector<std::string> files;
    for (const auto& n : names) {
      files.push_back((root / "src" / n).string());
      std::ofstream(root / "src" / n) << "x";
    }
    write_utf16(t / (tag + ".cfg"), {"[Main]", "Dest_ext=jpg", "[PDF_write]", "user_password=pw"});
    std::string act;
    for (int i = 0; i < act_lines; ++i) act += "resize(50)\r\n";
    // Written even for zero actions, but then it is left out of the arguments, so the runner never
    // hears of it.
    std::ofstream(t / (tag + ".act"), std::ios::binary) << act;
    write_utf16(t / (tag + ".txt"), files);
    std::vector<std::string> args = {"1", (t / (tag + ".cfg")).string()};
    if (act_lines > 0) args.push_back((t / (tag + ".act")).string());
    args.push_back((t / (tag + ".txt")).string());
    return args;
  }
  static QString cell(TfMain& w, int row, int col, int role = Qt::DisplayRole) {
    return w.model().data(w.model().index(row, col), role).toString();
  }
  // Looks at the status column, where failed rows are drawn in pure red.
  static bool red(TfMain& w, int row) {
    return w.model().data(w.model().index(row, 1), Qt::ForegroundRole).value<QColor>() == QColor(255, 0, 0);
  }
  // A run whose first file converts, whose archive fails one member and whose third file fails.
  json mixed_run() {
    // Jobs 2 to 5 are the four members of source 2. Only job 3 fails, so that row must end at 3 of
    // 4, or 75 percent. Job 6 is the only job of source 3, so its failure fails the whole row.
    return json::array({
        {{"line", "Pictavo 8 job"}},
        {{"half", marker(1, 1, 1) + "a.png#Loading#"}, {"pause", 0.15}},
        {{"line", marker(1, 1, 1) + "Done#"}},
        {{"line", marker(1, 1, 1) + "_done"}},
        {{"line", marker(2, 2, 4) + "m1#"}}, {{"line", marker(2, 2, 4) + "_done"}},
        {{"line", marker(3, 2, 4) + "m2#Error: member broken#"}}, {{"line", marker(3, 2, 4) + "_fail"}},
        {{"line", marker(4, 2, 4) + "m3#"}}, {{"line", marker(4, 2, 4) + "_done"}},
        {{"line", marker(5, 2, 4) + "m4#"}}, {{"line", marker(5, 2, 4) + "_done"}},
        {{"line", marker(6, 3, 1) + "c.png#"}}, {{"line", marker(6, 3, 1) + "Error: cannot read#"}},
        {{"line", marker(6, 3, 1) + "_fail"}},
        {{"line", "Converted: 1 of 3"}},
        {{"line", "*_total_done"}},
    });
  }

 private slots:
  void initTestCase() {
    root = pav::test::unique_temp_dir("runner_ui");
    bin = root / "bin";
    fs::create_directories(bin / "Languages");
    fs::create_directories(root / "src");
    // The fake takes the engine's file name, because the runner looks for that name in its program
    // folder. It also needs the execute permission set below.
    fs::copy_file(fs::path(PAV_SOURCE_DIR) / "runner/tests/ui/fake_engine.py", bin / "pavengine8");
    fs::permissions(bin / "pavengine8", fs::perms::owner_all);
    // The real runner is copied next to the fake engine for the tests that start it as a separate
    // process.
    fs::copy_file(fs::path(PAV_BIN_DIR) / "pavrunner8", bin / "pavrunner8");
    record = root / "record.jsonl";
    script = root / "script.json";
    // These folders keep the user's own settings and files out of the tests. Processes started
    // later inherit the variables, so the real runner and the fake engine see the same places.
    qputenv("HOME", (root / "home").c_str());
    qputenv("XDG_CONFIG_HOME", (root / "home/.config").c_str());
    qputenv("XDG_DATA_HOME", (root / "home/.local/share").c_str());
    qputenv("XDG_PICTURES_DIR", (root / "home/Pictures").c_str());
    qputenv("TMPDIR", (root / "tmp").c_str());
    qputenv("XDG_RUNTIME_DIR", (root / "run").c_str());
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "run");
    // A runtime folder has to belong to its user alone with mode 0700, and Qt complains about
    // other permissions.
    fs::permissions(root / "run", fs::perms::owner_all);
    qputenv("FAKE_ENGINE_RECORD", record.c_str());
    qputenv("FAKE_ENGINE_SCRIPT", script.c_str());
    become_subreaper();  // as pavrunner8 does, so tools left by the engine come to us
  }
  void cleanupTestCase() { fs::remove_all(root); }

  void startWithoutAJobShowsNothingAndWritesNothing() {
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"1"}}) {
      TfMain w(args, paths());
      w.set_quit_on_close(false);
      QVERIFY(!w.shows_window());
    }
    // The real program: it ends by itself and leaves no file behind.
    const fs::path fresh = root / "fresh-tmp";
    // An empty folder of its own lets the check at the end notice a single file left behind.
    fs::create_directories(fresh);
    qputenv("TMPDIR", fresh.c_str());
    int codes[2];
    for (int i = 0; i < 2; ++i) {
      std::vector<std::string> argv = {(bin / "pavrunner8").string()};
      if (i == 1) argv.push_back("1");
      // The codes are only stored here. A failed QCOMPARE leaves the function at once, and TMPDIR
      // would then keep pointing at this folder for the tests that follow.
      codes[i] = run(argv, root / "out.txt").first;
    }
    qputenv("TMPDIR", (root / "tmp").c_str());
    QCOMPARE(codes[0], 0);
    QCOMPARE(codes[1], 0);
    QVERIFY(fs::is_empty(fresh));
  }

  void mixedRunShowsRowsAndEndsWithTheReadableLogAndErrorReport() {
    // Found without regard to case; the runner reads section fLog only.
    write_utf16(bin / "Languages/English.lng", {"[fMain]", "AdvStop.Text=Wrong form", "[fLog]", "AdvStop.Text=Halt",
                                                "HeaderItem1.Text=File", "Label10.Text=Wartet..."});
    scenario(mixed_run());
    // The run is done twice with the same script, to show that the second one adds to the error
    // report instead of replacing it.
    for (int run_no = 0; run_no < 2; ++run_no) {
      // args[1] is the settings file and args[2] the action file; both are compared with the
      // engine's arguments below.
      const auto args = job({"a.png", "b.zip", "c.png"}, 1, "qvpjob" + std::to_string(run_no));
      TfMain w(args, paths());
      w.set_quit_on_close(false);
      QVERIFY(w.shows_window());
      QVERIFY(w.findChild<THeaderDrag*>());
      QCOMPARE(w.findChild<QPushButton*>("AdvStop")->text(), QString("Halt"));
      QCOMPARE(w.model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString("File"));
      QCOMPARE(cell(w, 0, 1), QString("Wartet..."));
      w.show();
      // The macro keeps the event loop running while it waits, which the window needs to start the
      // engine and follow its log.
      QTRY_VERIFY_WITH_TIMEOUT(w.run_ended(), 60000);

      const auto rec = records();
      // The record is not cleared between the two runs, so it holds one entry after the first and
      // two after the second.
      QCOMPARE(rec.size(), std::size_t(run_no + 1));
      // The engine gets the log file as its last argument. The file list is not among the
      // arguments.
      const std::vector<std::string> argv = rec.back()["argv"];
      QCOMPARE(argv, (std::vector<std::string>{(bin / "pavengine8").string(), "1", args[1], args[2],
                                               w.job().log_file.string()}));
      QCOMPARE(cell(w, 0, 0), QString("a.png"));
      QCOMPARE(cell(w, 0, 1), QString("Done"));
      QCOMPARE(cell(w, 0, 2), QString("100%"));
      // A time with one decimal, such as "0.2 sec.".
      QVERIFY(QRegularExpression("^\\d+\\.\\d sec\\.$").match(cell(w, 0, 3)).hasMatch());
      QCOMPARE(cell(w, 1, 1), QString("Done (75%)"));
      QCOMPARE(cell(w, 1, 2), QString("100%"));
      QCOMPARE(cell(w, 2, 1), QString("Fail"));
      QVERIFY(red(w, 2));
      QVERIFY(!red(w, 0));
      // The title reaches 100% because the total line came, even though a member and a file
      // failed. Success is a separate question, checked next.
      QCOMPARE(w.windowTitle(), QString("Log - 100%"));
      QVERIFY(!w.is_success());

      // The readable log replaces the engine's.
      QCOMPARE(read_lines(w.job().log_file),
               (std::vector<std::string>{"Pictavo 8 job", "a.png", "Loading", "Done", "m1", "m2",
                                         "Error: member broken", "m3", "m4", "c.png", "Error: cannot read",
                                         "Converted: 1 of 3", "ver. 8.0.1"}));
      // The first failure belongs to source 2, the archive. Its log has only the lines of the
      // failed job 3, not those of the three members that went well.
      QCOMPARE(w.failed_file(), (root / "src/b.zip").string());
      QCOMPARE(w.first_failed_log(), (std::vector<std::string>{"m2", "Error: member broken"}));
      QVERIFY(!w.findChild<QPushButton*>("AdvReport")->isVisibleTo(&w));  // no upload address
      QVERIFY(w.findChild<QPushButton*>("AdvShowFiles")->isVisibleTo(&w));
      QVERIFY(w.findChild<QPushButton*>("advViewLog")->isVisibleTo(&w));
      w.close();
    }
    // Later tests expect the built-in English texts, which this file would replace.
    fs::remove(bin / "Languages/English.lng");
    const fs::path report = platform::user_settings_dir() / "error2.json";
    // Each run adds two entries, b.zip and c.png, so two runs make 4. Entry 1 is c.png of the
    // first run, with the target format taken from Dest_ext.
    const auto out = run({"/usr/bin/python3", "-c",
                          "import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); "
                          "print(len(d), d[0]['file'], d[1]['output'], '|'.join(d[1]['log']))",
                          report.string()},
                         root / "py.txt");
    QCOMPARE(out.first, 0);
    QCOMPARE(QString::fromStdString(out.second),
             QString::fromStdString("4 " + (root / "src/b.zip").string() + " jpg c.png|Error: cannot read\n"));
  }

  void crashAfterTheFirstFileFailsTheRestAndNeverSucceeds() {
    // The first file finishes, the second is in the middle of its work and the third has not begun
    // when the engine kills itself with a signal.
    scenario(json::array({{{"line", "job"}},
                          {{"line", marker(1, 1, 1) + "a#"}},
                          {{"line", marker(1, 1, 1) + "_done"}},
                          {{"line", marker(2, 2, 1) + "b#"}},
                          {{"half", marker(2, 2, 1) + "more of b"}, {"pause", 0.05}},
                          {{"signal", "SEGV"}}}));
    // With zero actions the job has no action file among its arguments.
    TfMain w(job({"a.png", "b.png", "c.png"}, 0, "qvpcrash"), paths());
    w.set_quit_on_close(false);
    w.show();
    QTRY_VERIFY_WITH_TIMEOUT(w.run_ended(), 60000);
    QCOMPARE(w.engine_end().signal, SIGSEGV);
    QCOMPARE(cell(w, 0, 1), QString("Done"));
    QCOMPARE(cell(w, 1, 1), QString("Fail"));
    QCOMPARE(cell(w, 2, 1), QString("Fail"));
    QVERIFY(red(w, 1) && red(w, 2));
    QVERIFY(!w.is_success());
    // Without the total line the percentage must stay below 100, although no row is open any more.
    QVERIFY(w.windowTitle() != "Log - 100%");
    const auto lines = read_lines(w.job().log_file);
    QCOMPARE(lines.back(), std::string("ver. 8.0.1"));
    // The line before the version names the cause. SIGSEGV is signal 11 on Linux.
    QVERIFY(lines[lines.size() - 2].find("signal 11") != std::string::npos);
    // The last text before the crash must not be lost from the readable log.
    QVERIFY(std::find(lines.begin(), lines.end(), "more of b") != lines.end());
    w.close();
  }

  void stopEndsTheEngineAndItsToolsAndCloseCleansUpButSparesOurGroup() {
    const fs::path pidfile = root / "tool.pid";
    // The test waits for this file to appear, so one left from before would let it go on too
    // early.
    fs::remove(pidfile);
    // setsid gives the tool a session of its own, so a signal to the engine's process group would
    // not reach it. The runner has to find and end it separately. The long sleep keeps the engine
    // running until it is stopped.
    scenario(json::array({{{"line", "job"}},
                          {{"line", marker(1, 1, 1) + "a#"}},
                          {{"tool", json::array({"setsid", "sleep", "300"})}, {"pidfile", pidfile.string()}},
                          {{"sleep", 300}}}));
    // A process of our own group that no stop may touch.
    pid_t sentinel = 0;
    const char* sargv[] = {"sleep", "300", nullptr};
    // The sentinel stays in this program's own process group. A stop that signalled that group
    // would end it, and the test program too.
    QCOMPARE(posix_spawnp(&sentinel, "sleep", nullptr, nullptr, const_cast<char**>(sargv), environ), 0);

    const auto args = job({"a.png", "b.png"}, 0, "qvpstop");
    auto w = std::make_unique<TfMain>(args, paths());
    w->set_quit_on_close(false);
    w->show();
    // Stopping earlier could end the engine before it has started its tool, and then nothing would
    // be shown about the tool.
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(pidfile), 60000);
    const pid_t tool = std::stoi(platform::read_file_bytes(pidfile));
    // The fake engine records its own process number next to its arguments.
    const pid_t engine = records().at(0)["pid"];
    QVERIFY(alive(tool));
    w->stop();
    QTRY_VERIFY_WITH_TIMEOUT(w->engine_done(), 30000);
    QCOMPARE(w->engine_end().code, kEngineStopped);
    // A process that has ended stays visible until it is waited for, so this also shows that the
    // engine was collected.
    QVERIFY(!alive(engine));
    // The tool may end a little later than the engine. It becomes a child of this program when the
    // engine goes, because of become_subreaper, and it disappears only once it has been waited for
    // here.
    QTRY_VERIFY_WITH_TIMEOUT(!alive(tool), 5000);
    // Both the file being converted and the one still waiting end as Stopped.
    QCOMPARE(cell(*w, 0, 1), QString("Stopped"));
    QCOMPARE(cell(*w, 1, 1), QString("Stopped"));
    QVERIFY(w->findChild<QPushButton*>("AdvClose")->isVisibleTo(w.get()));

    // A copy of the job keeps the paths for the checks after the window has closed. The log and
    // the report copies must still exist at this point, as a report could be sent from the open
    // window.
    const TRunnerJob j = w->job();
    QVERIFY(fs::exists(j.log_file) && fs::exists(j.report_cfg_file));
    w->close();
    QVERIFY(w->finished());
    // Closing removes the files the job was started with as well as those the runner made itself.
    for (const fs::path& p : {j.log_file, j.lst_file, j.cfg_file, j.report_cfg_file, j.report_act_file})
      QVERIFY2(!fs::exists(p), p.c_str());
    QVERIFY(alive(sentinel));
    // With WNOHANG a result of 0 means the child is still running. The check with signal 0 alone
    // would also pass for a child that had been killed but not yet collected.
    QCOMPARE(::waitpid(sentinel, nullptr, WNOHANG), 0);
    ::kill(sentinel, SIGKILL);
    ::waitpid(sentinel, nullptr, 0);
  }

  void aMenuJobWithoutLogRunsWindowlessAndEnds() {
    // The engine writes no log at all and just exits with 0, so the runner must end on the
    // engine's exit and not wait for a total line.
    scenario(json::array({{{"exit", 0}}}));
    const fs::path item = root / "item.cfg";
    write_utf16(item, {"[Main]", "Dest_ext=png"});
    // The section Item1 belongs to the argument "1" below. log=0 asks for a run without a window
    // and without a log file.
    write_utf16(platform::user_settings_dir() / "cmenu/context.ini", {"[Item1]", "cfg=" + item.string(), "log=0"});
    const fs::path list = temp() / "menu.txt";
    // The list is UTF-16 without a byte order mark, the form in which the context menu hands it
    // over.
    std::ofstream(list, std::ios::binary) << platform::utf8_to_utf16le((root / "src/a.png").string());
    QElapsedTimer t;
    t.start();
    QCOMPARE(run({(bin / "pavrunner8").string(), "context_new", "1", list.string()}, root / "out.txt").first, 0);
    QVERIFY(t.elapsed() < 60000);
    const auto rec = records();
    QCOMPARE(rec.size(), std::size_t(1));
    const std::vector<std::string> argv = rec[0]["argv"];
    // The three are the engine, the mode and the settings copy. There is no action file because
    // the item names none, and no log file because of log=0.
    QCOMPARE(argv.size(), std::size_t(3));
    QCOMPARE(argv[1], std::string("3"));
    QVERIFY(argv[2].size() > 4 && argv[2].substr(argv[2].size() - 4) == ".cfg");
  }

  void reportDialogTakesItsTextsFromTheLanguageFileAndKeysRemoveAttachments() {
    // The same key stands in two sections with different texts, and only the one in fLog may be
    // used. The string for Close is split after \x9F because the "e" that follows would otherwise
    // be read as another hex digit.
    write_utf16(bin / "Languages/deutsch.lng",
                {"[fReport]", "lbEmail.Text=Wrong section", "[fLog]", "Caption=Protokoll", "lbCaption.Text=Problem melden",
                 "lbEmail.Text=Ihre E-Mail:", "btnRemove.Text=Entfernen", "lbSendReport.Text=Bericht senden...",
                 "lbSending.Text=Wird gesendet...", "lbSendClose.Text=Schlie\xC3\x9F" "en", "lbPage4.Text=Keine Verbindung."});
    std::vector<std::string> files;
    for (const char* n : {"a.xyz", "b.xyz", "c.xyz"}) {
      files.push_back((root / "src" / n).string());
      std::ofstream(files.back()) << n;
    }
    // Nothing listens on this port, so the attempt at the end fails on this machine without any
    // outside network.
    const std::string closed = "https://127.0.0.1:" + std::to_string(pav::test::closed_port()) + "/";
    // The failed log and the paths of the settings, action and log files are empty here. Only the
    // three listed files matter to this test.
    TfReport d({closed, "k", "", ""}, files, {}, {}, {}, {}, temp() / "qvp_keys.zip");
    gui::TLangs langs(true);
    langs.set_folder(QString::fromStdString((bin / "Languages").string()));
    d.apply_language(langs, "deutsch");
    QCOMPARE(d.windowTitle(), QString("Problem melden"));
    QCOMPARE(d.findChild<QLabel*>("lbEmail")->text(), QString("Ihre E-Mail:"));
    QCOMPARE(d.findChild<QPushButton*>("btnRemove")->text(), QString("Entfernen"));
    auto* send = d.findChild<QPushButton*>("AdvSend");
    QCOMPARE(send->text(), QString("Bericht senden..."));

    // Delete and Backspace on the list remove the selected entry; the next one takes its place.
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    auto* list = d.findChild<QListWidget*>("lbFiles");
    auto* remove = d.findChild<QPushButton*>("btnRemove");
    // Reads the list widget afresh at each call and gives bare file names, so the comparisons do
    // not depend on the temporary folder.
    auto names = [&] {
      QStringList out;
      for (int i = 0; i < list->count(); ++i) out << QFileInfo(list->item(i)->text()).fileName();
      return out;
    };
    list->setFocus();
    // Removing row 1 moves c.xyz up into row 1, which stays selected. When that one goes too, no
    // row follows it, and the selection falls back to row 0.
    list->setCurrentRow(1);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(names(), (QStringList{"a.xyz", "c.xyz"}));
    QCOMPARE(list->currentRow(), 1);
    QTest::keyClick(list, Qt::Key_Backspace);
    QCOMPARE(names(), QStringList{"a.xyz"});
    QCOMPARE(list->currentRow(), 0);
    auto* email = d.findChild<QLineEdit*>("edEmail");
    email->setFocus();
    QTest::keyClick(email, Qt::Key_Delete);  // keys elsewhere leave the list alone
    QCOMPARE(list->count(), 1);
    QVERIFY(remove->isEnabled());
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(list->count(), 0);
    QVERIFY(!remove->isEnabled());
    // The consent text must follow the list, so a removed file is no longer announced.
    QVERIFY(!d.consent_text().contains("a.xyz"));

    // "Add file": a dialog for several existing files; the chosen ones are appended.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    // The timer has to be set before the click, because the click does not return until the file
    // dialog has closed. The function runs inside the dialog's own event loop and looks for the
    // dialog up to 500 times, 10 ms apart.
    QTimer::singleShot(0, [&] {
      for (int i = 0; i < 500; ++i) {
        for (QWidget* top : QApplication::topLevelWidgets())
          if (auto* fd = qobject_cast<QFileDialog*>(top); fd && fd->isVisible()) {
            mode = fd->fileMode();
            fd->setDirectory(QString::fromStdString((root / "src").string()));
            // Several names are given as quoted words in one string, as a user would type them
            // into the name field.
            fd->selectFile("\"b.xyz\" \"c.xyz\"");
            // accept is protected in QFileDialog but public in QDialog, so the cast makes the call
            // possible. As accept is virtual, the file dialog's own version still runs.
            static_cast<QDialog*>(fd)->accept();  // QFileDialog's own accept takes the selection
            return;
          }
        QTest::qWait(10);
      }
    });
    QTest::mouseClick(d.findChild<QPushButton*>("btnAdd"), Qt::LeftButton);
    QCOMPARE(mode, QFileDialog::ExistingFiles);
    QCOMPARE(names(), (QStringList{"b.xyz", "c.xyz"}));
    QVERIFY(remove->isEnabled());
    QVERIFY(d.consent_text().contains("c.xyz"));

    // After an attempt the button reads "Close" in the language, over the page's own text.
    QSignalSpy done(&d, &TfReport::attemptFinished);
    // send returns while the attempt is still under way, which is why the button can be checked
    // for its sending text before the signal arrives.
    d.send();
    QCOMPARE(send->text(), QString("Wird gesendet..."));
    QVERIFY(done.wait(60000));
    QCOMPARE(d.page(), 4);
    QCOMPARE(d.findChild<QLabel*>("lbPage4")->text(), QString("Keine Verbindung."));
    QCOMPARE(send->text(), QString::fromUtf8("Schlie\xC3\x9F" "en"));
    // Removes the language file so that it does not reach later tests in the shared folder.
    fs::remove(bin / "Languages/deutsch.lng");
  }

  // Column borders follow the log window's rules, not the header's own resizing.
  void headerBordersDragUnderTheirFloors() {
    QStandardItemModel model(3, 4);
    QTableView view;
    view.setModel(&model);
    view.verticalHeader()->hide();
    auto* drag = new THeaderDrag(view.horizontalHeader());
    QHeaderView* h = view.horizontalHeader();
    view.resize(700, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Columns 1 to 3 get the log window's default widths. The third of them, Progress with 86,
    // decides the last case below.
    h->resizeSection(1, 126);
    h->resizeSection(2, 86);
    h->resizeSection(3, 129);
    QWidget* port = h->viewport();
    const int y = h->height() / 2;
    // Read after the resizing, as every expected width is worked out from these values.
    const ColumnWidths start = drag->widths();
    const int border2 = start[0] + start[1];

    // The border can be grabbed up to 4 pixels to its right. One pixel further the normal cursor
    // must return.
    QTest::mouseMove(port, QPoint(border2 + 4, y));
    QCOMPARE(port->cursor().shape(), Qt::SizeHorCursor);
    QTest::mouseMove(port, QPoint(border2 + 5, y));
    QCOMPARE(port->cursor().shape(), Qt::ArrowCursor);

    // Dragging this border changes the columns on either side of Status: the first takes the
    // movement, Progress gives or gains the same amount, and Status keeps its width. The cases
    // build on one another. After -30 Progress has 116, after +30 it is back at 86, and +21 would
    // leave 65, so nothing moves.
    struct Case {
      int d;
      ColumnWidths after;
    } cases[] = {
        {-30, {start[0] - 30, start[1], start[2] + 30, start[3]}},
        {30, start},  // back again from the new border
        {21, start},  // Progress would reach 65: refused
    };
    for (const auto& c : cases) {
      // The border is worked out anew for each case, since the case before may have moved it.
      const int from = drag->widths()[0] + drag->widths()[1];
      QSignalSpy finished(drag, &THeaderDrag::dragFinished);
      // The press is 2 pixels beside the border, inside the grab zone. The width changes by the
      // distance from the press point, so these 2 pixels must not show up in the result.
      QTest::mousePress(port, Qt::LeftButton, {}, QPoint(from + 2, y));
      QVERIFY(drag->dragging());
      QTest::mouseMove(port, QPoint(from + 2 + c.d, y));
      QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(from + 2 + c.d, y));
      // The signal comes once per drag, also when the movement was refused.
      QCOMPARE(finished.count(), 1);
      QVERIFY(!drag->dragging());
      QCOMPARE(drag->widths(), c.after);
    }
    // Away from a border the header keeps its own clicks.
    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(start[0] / 2, y));
    // The press is in the middle of the first column, far from any border, so no drag may begin.
    QVERIFY(!drag->dragging());
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(start[0] / 2, y));
  }

  void issueReportGoesOutOnlyOnSendAndTheReplyPicksThePage() {
    const fs::path cert_dir = root / "cert";
    fs::create_directories(cert_dir);
    // The certificate is made out to the address the server is reached by. The same file is given
    // to the dialog as its CA file, so the connection can be verified without a public authority.
    QVERIFY(pav::test::make_certificate(cert_dir, "127.0.0.1"));
    const fs::path t = temp();
    // Both passwords must be gone from the copy in the archive, while the quality value next to
    // them must survive.
    write_utf16(t / "qvprep.cfg", {"[Main]", "Dest_ext=pdf", "[PDF_write]", "user_password=pw1", "owner_password=pw2",
                                   "pdf_jpg_quality=70"});
    // Two lines of three characters, each with CR LF, give the 10 bytes expected in the consent
    // text.
    std::ofstream(t / "qvprep.act", std::ios::binary) << "a()\r\nb()\r\n";
    write_utf16(t / "qvprep.log", {"log", "ver. 8.0.1"});
    std::ofstream(root / "src/bad.xyz") << "bad bytes";
    std::ofstream(root / "src/extra.txt") << "more";
    // As in the log of a failed job, the first line is the file name. Only the three after it are
    // sent as log parts.
    const std::vector<std::string> failed_log = {"bad.xyz", "Error: one", "Error: two", "Error: three"};

    // Builds a new dialog for each attempt, with one file from the failed run and one added by
    // hand. All of them use the same archive path, so leftovers of one attempt would meet the
    // next.
    auto dialog = [&](const ReportSettings& s) {
      auto d = std::make_unique<TfReport>(s, std::vector<std::string>{(root / "src/bad.xyz").string()}, failed_log,
                                          t / "qvprep.cfg", t / "qvprep.act", t / "qvprep.log", t / "qvp_report.zip");
      d->add_files({QString::fromStdString((root / "src/extra.txt").string())});
      d->findChild<QLineEdit*>("edEmail")->setText("me@example.org");
      d->findChild<QPlainTextEdit*>("memoComment")->setPlainText("@/etc/passwd");
      return d;
    };
    // The spy is connected before send, because an attempt may finish before send returns. In that
    // case there is nothing to wait for, as wait would look for a further signal and run into its
    // limit.
    auto attempt = [&](TfReport& d) {
      QSignalSpy done(&d, &TfReport::attemptFinished);
      d.send();
      if (done.isEmpty()) done.wait(90000);
      return d.page();
    };

    pav::test::HttpsServer server(cert_dir, "1");
    QVERIFY(server.port() > 0);
    {
      const ReportSettings s{server.base_url(), "K3yK3y", (cert_dir / "cert.pem").string(), ""};
      auto d = dialog(s);
      // Consent first: every value and member is listed, and nothing has gone out.
      const QString consent = d->consent_text();
      for (const char* want : {"me@example.org", "@/etc/passwd", "Error: two", "bad.xyz (9 bytes)", "extra.txt (4 bytes)",
                               "qvprep.act (10 bytes)", "qvprep.log", "curl.json"})
        QVERIFY2(consent.contains(want), want);
      // The key signs the request but must not be shown to the user.
      QVERIFY(!consent.contains("K3yK3y"));
      // Requests are numbered from 1, so this shows that opening and filling the dialog has sent
      // nothing.
      QVERIFY(!server.request(1));
      // The server answers "1", which selects page 2.
      QCOMPARE(attempt(*d), 2);
      const auto req = server.request(1);
      QVERIFY(req.has_value());
      const json& r = *req;
      QCOMPARE(r["path"].get<std::string>(), std::string("/activate/feedbackfiles"));
      QCOMPARE(r["headers"]["x-software"].get<std::string>(), std::string("pictavopro"));
      QCOMPARE(r["headers"]["x-version"].get<std::string>(), std::string("8.0.1"));
      // The time of sending cannot be known beforehand, so it is taken from the request and used
      // to work out the expected signature.
      const std::string ts = r["headers"]["x-timestamp"];
      // The signature is the SHA-256 of timestamp, product text and key, joined without separators
      // and written as hex digits. It travels in the Referer header.
      const QByteArray want_sig =
          QCryptographicHash::hash(QByteArray::fromStdString(ts + "pictavopro8.0.198K3yK3y"), QCryptographicHash::Sha256)
              .toHex();
      QCOMPARE(QByteArray::fromStdString(r["headers"]["referer"].get<std::string>()), want_sig);
      std::vector<std::string> names, texts;
      // Each attached file also gives one files part with its full path as text. The order of the
      // parts is checked along with their names.
      for (const auto& p : r["parts"]) {
        names.push_back(p["name"]);
        texts.push_back(p.contains("text") ? p["text"].get<std::string>() : std::string("<file>"));
      }
      QCOMPARE(names, (std::vector<std::string>{"email", "comment", "name", "files", "files", "log", "log", "log", "zip"}));
      QCOMPARE(texts[1], std::string("@/etc/passwd"));
      QCOMPARE(texts[3], (root / "src/bad.xyz").string());
      QCOMPARE(texts[4], (root / "src/extra.txt").string());
      QCOMPARE(texts[5], std::string("Error: one"));
      QCOMPARE(texts[7], std::string("Error: three"));
      // The server has stored the ZIP part in a file and gives its path. Reading that file checks
      // what actually arrived rather than what the dialog had on disk.
      const auto z = run({"/usr/bin/python3", "-c",
                          "import zipfile,json,sys\n"
                          "z=zipfile.ZipFile(sys.argv[1])\n"
                          "print(','.join(z.namelist()))\n"
                          "c=z.read('qvprep.cfg').decode('utf-16')\n"
                          "print('pw1' in c, 'pw2' in c, 'pdf_jpg_quality=70' in c)\n"
                          "d=json.loads(z.read('curl.json').decode('utf-8'))\n"
                          "print(d['comment'], d['email'], d['version'], d['build'])\n",
                          r["parts"][8]["file"].get<std::string>()},
                         root / "zip.txt");
      QCOMPARE(z.first, 0);
      QCOMPARE(QString::fromStdString(z.second),
               QString("bad.xyz,extra.txt,qvprep.cfg,qvprep.act,qvprep.log,curl.json\nFalse False True\n"
                       "@/etc/passwd me@example.org 8 0.198\n"));
    }
    // The same server answers the next attempts with the reply its folder names.
    struct Case {
      const char* reply;
      int page;
    } replies[] = {{"2", 5}, {"0", 6}, {"", 6}};
    // Counts the requests the server has received so far. The first came from the block above, so
    // the three replies here are requests 2, 3 and 4.
    int n = 1;
    for (const auto& c : replies) {
      // The answer is read from this file, so it has to be written before the attempt starts. An
      // empty reply selects the same page as "0".
      std::ofstream(cert_dir / "reply", std::ios::binary) << c.reply;
      auto d = dialog({server.base_url(), "k", (cert_dir / "cert.pem").string(), ""});
      QCOMPARE(attempt(*d), c.page);
      QVERIFY(server.request(++n).has_value());
    }
    {
      // Too large: no request at all.
      auto d = dialog({server.base_url(), "k", (cert_dir / "cert.pem").string(), ""});
      // Six members cannot fit into a limit of 100, so the attempt must end on page 3 before
      // anything is sent.
      d->set_size_limit(100);
      QCOMPARE(attempt(*d), 3);
      QVERIFY(!server.request(n + 1));
    }
    {
      // Nothing listening, or a certificate for another name: no connection.
      auto d = dialog({"https://127.0.0.1:" + std::to_string(pav::test::closed_port()) + "/", "k",
                       (cert_dir / "cert.pem").string(), ""});
      QCOMPARE(attempt(*d), 4);
      const fs::path other = root / "other";
      fs::create_directories(other);
      // The dialog is given this certificate as its CA file, so the only thing wrong is the name.
      // The connection has to be refused for that alone.
      QVERIFY(pav::test::make_certificate(other, "wrong.example"));
      pav::test::HttpsServer server(other, "1");
      auto d2 = dialog({server.base_url(), "k", (other / "cert.pem").string(), ""});
      QCOMPARE(attempt(*d2), 4);
      // This is the inner server, which counts from 1 again. The refused connection must not have
      // delivered a request.
      QVERIFY(!server.request(1));
    }
    // One address is empty and the other uses plain http. Neither may be used for sending.
    for (const char* url : {"", "http://127.0.0.1:1/"}) {
      // Without an https address the report is not offered and sending does nothing.
      const ReportSettings s{url, "k", "", "https://support.example/"};
      QVERIFY(!s.can_send());
      auto d = dialog(s);
      // send returns without starting an attempt, so page 0 and the sending flag can be checked at
      // once, without waiting for a signal.
      d->send();
      QCOMPARE(d->page(), 0);
      QVERIFY(!d->sending());
      // The support button stays hidden on this page even though a support address is set.
      QVERIFY(!d->findChild<QPushButton*>("lbSupport")->isVisibleTo(d.get()));
    }
  }
};

// Under Xvfb: a window of mixed rows, captured from the screen with ImageMagick's import.
int screenshot(const fs::path& out_dir) {
  // This mode runs without the test class, so it sets up its own folders and variables. They must
  // be in place before the paths are read and the engine is started.
  const fs::path root = pav::test::unique_temp_dir("runner_shot");
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  fs::create_directories(root / "src");
  fs::copy_file(fs::path(PAV_SOURCE_DIR) / "runner/tests/ui/fake_engine.py", bin / "pavengine8");
  fs::permissions(bin / "pavengine8", fs::perms::owner_all);
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "home/.config").c_str(), 1);
  setenv("TMPDIR", root.c_str(), 1);
  setenv("FAKE_ENGINE_RECORD", (root / "rec").c_str(), 1);
  setenv("FAKE_ENGINE_SCRIPT", (root / "script.json").c_str(), 1);
  // The steps give each of the five rows a different look: done, failed, one of two members done,
  // converting and waiting. The sleep holds the fourth row in its state while the picture is
  // taken, and the fifth file is never mentioned.
  json steps = json::array({{{"line", "job"}},
                            {{"line", marker(1, 1, 1) + "a#"}}, {{"line", marker(1, 1, 1) + "_done"}},
                            {{"line", marker(2, 2, 1) + "b#"}}, {{"line", marker(2, 2, 1) + "_fail"}},
                            {{"line", marker(3, 3, 2) + "c1#"}}, {{"line", marker(3, 3, 2) + "_done"}},
                            {{"line", marker(4, 3, 2) + "c2#"}}, {{"line", marker(4, 3, 2) + "_fail"}},
                            {{"line", marker(5, 4, 1) + "d#"}}, {{"sleep", 30}}});
  std::ofstream(root / "script.json") << steps.dump();
  const fs::path t = platform::user_temp_dir();
  std::vector<std::string> files;
  for (const char* n : {"holiday-photo.jpg", "scan-0042.tif", "pages.zip", "drawing.dxf", "waiting.png"}) {
    files.push_back((root / "src" / n).string());
    std::ofstream(root / "src" / n) << "x";
  }
  write_utf16(t / "qvpshot.cfg", {"[Main]", "Dest_ext=png"});
  write_utf16(t / "qvpshot.txt", files);
  RunnerPaths p = RunnerPaths::from_environment();
  p.program_dir = bin;
  TfMain w({"1", (t / "qvpshot.cfg").string(), (t / "qvpshot.txt").string()}, p);
  w.set_quit_on_close(false);
  w.move(40, 40);
  w.show();
  QElapsedTimer timer;
  timer.start();
  // Waits for the fourth row, the last one the script touches, so the rows above it have their
  // final state. After 60 seconds it goes on anyway, and the checks below judge what is there.
  while (timer.elapsed() < 60000 && w.model().data(w.model().index(3, 1), Qt::DisplayRole).toString() != "Converting...")
    QTest::qWait(50);
  // Gives the window time to paint the last change before the screen is captured.
  QTest::qWait(300);
  fs::create_directories(out_dir);
  const fs::path png = out_dir / "runner_log.png";
  // Captures the whole screen, so global widget coordinates can be used directly as pixel
  // positions in the picture.
  const auto r = run({"import", "-window", "root", png.string()}, root / "import.out");
  int rc = 0;
  QImage img(QString::fromStdString(png.string()));
  if (r.first != 0 || img.isNull()) {
    std::fprintf(stderr, "screenshot failed\n");
    rc = 1;
  } else {
    // The "Fail" cell of the second row is drawn in red.
    auto* view = w.findChild<QTableView*>("ListBox1");
    // The status cell of the second row, the one that failed. Its corner is mapped to the screen
    // to find it in the picture.
    const QRect cellRect = view->visualRect(w.model().index(1, 1));
    const QPoint origin = view->viewport()->mapToGlobal(cellRect.topLeft());
    int reds = 0;
    for (int y = 0; y < cellRect.height(); ++y)
      for (int x = 0; x < cellRect.width(); ++x) {
        const QColor c = img.pixelColor(origin.x() + x, origin.y() + y);
        // Smoothed letter edges blend with the background, so a range of strong reds is counted
        // instead of one exact colour. At least 10 such pixels are needed for the text to count as
        // drawn.
        if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++reds;
      }
    // Every text fits its button.
    for (auto* b : w.findChildren<QPushButton*>())
      if (b->isVisible() && b->fontMetrics().horizontalAdvance(b->text()) > b->width()) {
        // A button is reported when its text is wider than the button itself. The run goes on, so
        // one call lists all clipped buttons.
        std::fprintf(stderr, "clipped button %s\n", qPrintable(b->objectName()));
        rc = 1;
      }
    if (reds < 10) {
      std::fprintf(stderr, "no red text in the Fail cell (%d pixels)\n", reds);
      rc = 1;
    }
  }
  // Ends the engine, which would otherwise go on sleeping for up to 30 seconds.
  w.stop();

  // The report dialog as it opens after that run, with the failed file attached.
  ReportSettings settings{"https://127.0.0.1:9/", "k", "", "https://support.example/"};
  // The dialog is only shown and never asked to send, so the address serves just to make the
  // settings complete.
  TfReport report(settings, {files[1], files[3]}, {"scan-0042.tif", "Error: cut short"}, t / "qvpshot.cfg", {}, {},
                  t / "qvp_shot.zip", &w);
  report.move(80, 60);
  report.show();
  QTest::qWait(500);
  const fs::path report_png = out_dir / "runner_report.png";
  // Fails if the capture program reports an error or if its file cannot be loaded as a picture.
  if (run({"import", "-window", "root", report_png.string()}, root / "import2.out").first != 0 ||
      QImage(QString::fromStdString(report_png.string())).isNull()) {
    std::fprintf(stderr, "report screenshot failed\n");
    rc = 1;
  }
  // Labels that wrap are left out, because their full text may rightly be wider than the label.
  for (auto* l : report.findChildren<QLabel*>())
    if (l->isVisible() && !l->wordWrap() && l->fontMetrics().horizontalAdvance(l->text()) > l->width()) {
      std::fprintf(stderr, "clipped label %s\n", qPrintable(l->objectName()));
      rc = 1;
    }
  for (auto* b : report.findChildren<QPushButton*>())
    if (b->isVisible() && b->fontMetrics().horizontalAdvance(b->text()) > b->width()) {
      std::fprintf(stderr, "clipped button %s\n", qPrintable(b->objectName()));
      rc = 1;
    }
  report.close();
  w.close();
  // The pictures stay in the folder given by the caller as long as that lies outside this
  // temporary one.
  fs::remove_all(root);
  return rc;
}

}  // namespace pav::runner

int main(int argc, char** argv) {
  // The arguments are looked at before QApplication is made, since its constructor removes the
  // ones it knows from the list. Both ways need the application object before the first widget.
  if (argc == 3 && std::string(argv[1]) == "--screenshot") {
    QApplication app(argc, argv);
    return pav::runner::screenshot(argv[2]);
  }
  QApplication app(argc, argv);
  pav::runner::RunnerUiTest t;
  // The result of qExec becomes the exit code and is 0 only if no test failed.
  return QTest::qExec(&t, argc, argv);
}

#include "runner_ui_test.moc"
