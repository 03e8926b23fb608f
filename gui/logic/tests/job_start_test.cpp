/*
 * Checks how a conversion job is written to disk and handed to the runner program. A request of
 * sources, actions and window bounds becomes a list file, a settings copy and, when there are
 * actions, an action file, placed in the engine's temporary folder. Starting a conversion writes
 * these files and passes their paths to an executable named pavrunner8, which a shell script
 * replaces here to record what it was given. The fixture points the shared temporary-folder
 * setting at a fresh folder before each test and resets it afterwards. Failures are checked by the
 * message returned and by the temporary folder being empty again.
 */
#include "gui/logic/job_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "gui/logic/pdf_passwords.h"
#include "gui/logic/runners.h"
#include "platform/temp_names.h"
#include "platform/text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav::gui {
namespace {

namespace fs = std::filesystem;

// UTF-16 LE bytes written out by hand, so the check does not lean on our own encoder.
std::string le(std::u16string_view s) {
  // The low byte goes first, then the high byte: "/" gives 2F 00 and U+00FC gives FC 00. Code
  // units are taken one by one, so no mark is added and the caller puts FF FE in front.
  std::string out;
  for (char16_t c : s) out += char(c & 0xFF), out += char(c >> 8);
  return out;
}

// Keeps everything a test writes under one root, so parallel runs do not meet and one removal
// cleans up.
class JobStart : public ::testing::Test {
 protected:
  // The folder must exist before the engine is pointed at it, and the settings start from their
  // defaults with only the target format changed.
  void SetUp() override {
    root = test::unique_temp_dir("pav_job_start");
    // A temporary folder whose name holds a blank and a quote: every path must stay one element.
    temp = root / "tmp dir \"q\"";
    fs::create_directory(temp);
    fs::permissions(temp, fs::perms::owner_all);
    platform::set_engine_temp_folder(temp.string());
    settings.SetDefault();
    settings.dest_ext = "png";
  }
  void TearDown() override {
    // The setting outlives the fixture, so it is reset before the folder it names is deleted.
    platform::set_engine_temp_folder("");
    fs::remove_all(root);
  }
  // A stand-in runner that records its arguments, its session and copies of the files it got.
  fs::path stub_runner() {
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    const fs::path out = root / "out";
    // The script appends each argument as a line of argv and copies an argument that is a regular
    // file to file1, file2 and so on, by its position. The sixth field of /proc/$$/stat is the
    // session id; cutting at blanks works because the program name in field two has none. The id
    // is written last and renamed into place, so once sid exists the other records are complete.
    std::ofstream(bin / "pavrunner8") << "#!/bin/sh\n"
                                      << "o='" << out.string() << "'\n"
                                      << "mkdir -p \"$o\"; i=0\n"
                                      << "for a in \"$@\"; do i=$((i+1)); printf '%s\\n' \"$a\" >> \"$o/argv\";"
                                      << " [ -f \"$a\" ] && cp \"$a\" \"$o/file$i\"; done\n"
                                      << "cut -d' ' -f6 /proc/$$/stat > \"$o/sid.tmp\"; mv \"$o/sid.tmp\" \"$o/sid\"\n";
    fs::permissions(bin / "pavrunner8", fs::perms::owner_all);
    return bin;
  }
  // Polls every 10 ms for at most 500 rounds, about 5 seconds, then reports whether the file is
  // there.
  static bool wait_for(const fs::path& p) {
    for (int i = 0; i < 500 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(p);
  }
  // Lists whatever lies in the temporary folder, not only job files, so an empty result means
  // nothing at all was left.
  std::vector<std::string> job_files_left() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(temp)) names.push_back(e.path().filename().string());
    return names;
  }
  fs::path root, temp;
  TMainSettings settings{SettingsBuild::Gui};
};

TEST_F(JobStart, FilesAreUtf16WithMarkCrLfAndPrivate) {
  JobRequest job;
  // The second source carries a hint text after a carriage return; only the part before it may
  // reach the list file.
  job.sources = {"/pics/a b.jpg", "/pics/\xC3\xBC.png\rsecond line of the hint"};
  job.actions = {"resize(800;600)", "rotate(90)"};
  // The stored bounds are the window grown by 12 on each side: left 100 - 12 = 88, top 50 - 12 =
  // 38, height 600 + 24 = 624, width 800 + 24 = 824.
  job.window = job_window_bounds({100, 50, 800, 600}, false, {0, 0, 1280, 800});
  const JobFiles f = write_job_files(settings, job);

  EXPECT_EQ(pav::platform::read_file_bytes(f.txt), "\xFF\xFE" + le(u"/pics/a b.jpg\r\n/pics/\u00FC.png\r\n"));
  EXPECT_EQ(pav::platform::read_file_bytes(f.act), "\xFF\xFE" + le(u"resize(800;600)\r\nrotate(90)\r\n"));
  const std::string cfg = pav::platform::read_file_bytes(f.cfg);
  ASSERT_GE(cfg.size(), 2u);
  EXPECT_EQ(cfg.substr(0, 2), "\xFF\xFE");
  EXPECT_NE(cfg.find(le(u"[Window]\r\nLeft=88\r\nTop=38\r\nHeight=624\r\nWidth=824\r\n")), std::string::npos);
  for (const std::string& p : {f.txt, f.cfg, f.act}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    EXPECT_EQ(fs::path(p).parent_path(), temp);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(fs::path(p).filename().string().rfind("qvp", 0), 0u);
  }
  // Without the four characters of the extension the two names still differ, so one file's name
  // does not give away the other's.
  EXPECT_NE(f.txt.substr(0, f.txt.size() - 4), f.cfg.substr(0, f.cfg.size() - 4));
}

// An independent decoder reads the settings copy: the mode-1 keys and the window's bounds.
TEST_F(JobStart, SettingsCopyDecodesWithAnOutsideReader) {
  if (::access("/usr/bin/python3", X_OK) != 0) PAV_SKIP_WITHOUT_TOOL() << "needs python3";
  // With the flag set the bounds come from the third rectangle, and the height is one less: 773
  // becomes 772.
  JobRequest job{{"/x.png"}, {}, job_window_bounds({}, true, {0, 27, 1280, 773})};
  const JobFiles f = write_job_files(settings, job);
  EXPECT_TRUE(f.act.empty());
  const fs::path out = root / "decoded";
  // The utf-16 codec takes the byte order from the mark, and interpolation is off so that a
  // percent sign in a value is read as it stands. A missing section or key raises an error, which
  // ends the script with a non-zero status.
  platform::ToolCommand py("/usr/bin/python3",
                           {"-c",
                            "import configparser,sys\n"
                            "c=configparser.ConfigParser(interpolation=None)\n"
                            "c.read_string(open(sys.argv[1],encoding='utf-16').read())\n"
                            "w=c['Window']\n"
                            "print(w['Left'],w['Top'],w['Height'],w['Width'],c['Main']['Dest_ext'])\n",
                            f.cfg});
  py.to(out);
  ASSERT_EQ(run_and_wait_forever(py), 0);
  EXPECT_EQ(pav::platform::read_file_bytes(out), "0 27 772 1280 png\n");
}

TEST_F(JobStart, RunnerGetsOneElementPerPathInItsOwnSession) {
  const fs::path bin = stub_runner();
  struct Case {
    std::vector<std::string> actions;
    std::size_t argc;
  } cases[] = {{{"rotate(90)", "flip(1)"}, 4}, {{}, 3}};
  for (const Case& c : cases) {
    // The script appends to argv, and an old sid would end the wait at once, so the records of the
    // previous case must go first.
    fs::remove_all(root / "out");
    const StartResult r = start_conversion(settings, {{"/a b/\"c\".jpg"}, c.actions, {1, 2, 800, 600}}, bin.string());
    ASSERT_TRUE(r.started) << r.message;
    ASSERT_TRUE(wait_for(root / "out" / "sid"));
    // The expected order is the mode, the settings copy, the action file if there is one, and the
    // list file last.
    std::vector<std::string> want = {"1", r.files.cfg};
    if (!c.actions.empty()) want.push_back(r.files.act);
    want.push_back(r.files.txt);
    ASSERT_EQ(want.size(), c.argc);
    std::vector<std::string> got;
    std::ifstream in(root / "out" / "argv");
    for (std::string line; std::getline(in, line);) got.push_back(line);
    EXPECT_EQ(got, want);
    // As the list file is the last argument, its copy carries the argument count as its number:
    // file4 with actions, file3 without.
    EXPECT_EQ(pav::platform::read_file_bytes(root / "out" / ("file" + std::to_string(c.argc))), pav::platform::read_file_bytes(r.files.txt));
    // Started in a session of its own: closing the GUI's session does not reach it.
    int sid = 0;
    std::ifstream(root / "out" / "sid") >> sid;
    EXPECT_NE(sid, ::getsid(0));
  }
}

TEST_F(JobStart, NoRunnerMeansAMessageAndNoJobFile) {
  // Actions are given so that an action file would also be among the leftovers.
  const StartResult missing = start_conversion(settings, {{"/x.png"}, {"rotate(90)"}, {}}, (root / "nowhere").string());
  EXPECT_FALSE(missing.started);
  EXPECT_NE(missing.message.find("pavrunner8"), std::string::npos);
  EXPECT_TRUE(job_files_left().empty());

  // A runner that exists but cannot be executed by the kernel.
  const fs::path bin = root / "broken";
  fs::create_directories(bin);
  // The file exists and is executable, so the failure comes only when the kernel looks for the
  // interpreter.
  std::ofstream(bin / "pavrunner8") << "#!/nonexistent/interpreter\n";
  fs::permissions(bin / "pavrunner8", fs::perms::owner_all);
  const StartResult broken = start_conversion(settings, {{"/x.png"}, {"rotate(90)"}, {}}, bin.string());
  EXPECT_FALSE(broken.started);
  EXPECT_NE(broken.message.find("pavrunner8"), std::string::npos);
  EXPECT_TRUE(job_files_left().empty());
}

TEST_F(JobStart, AFolderThatCannotHoldTheFilesIsAnError) {
  std::ofstream(root / "not a folder") << "x";
  platform::set_engine_temp_folder((root / "not a folder").string());
  try {
    write_job_files(settings, {{"/x.png"}, {"rotate(90)"}, {}});
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("not a folder"), std::string::npos) << e.what();
  }
  // Counting the root's entries shows that no job file was put beside the unusable folder instead.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(root)) ++entries;
  EXPECT_EQ(entries, 2u);  // the folder of the other tests and the plain file
}

// The PDF passwords: a job's settings copy carries them for the engine, privately; the user file
// and an exported configuration never do (their boxes stay); a ticked empty box stops the start.
TEST_F(JobStart, PasswordsReachTheJobButNotTheUserFile) {
  if (::access("/usr/bin/python3", X_OK) != 0) PAV_SKIP_WITHOUT_TOOL() << "needs python3";
  settings.pdf_set_user_password = true;
  settings.pdf_user_password = "open sesame";
  settings.pdf_set_owner_password = true;
  settings.pdf_owner_password = "owner;pw";
  const JobFiles job = write_job_files(settings, {{"/x.png"}, {}, {}});
  const fs::path user = root / "settings2.cfg";
  write_without_passwords(settings, user.string(), kIniUserFile);
  EXPECT_EQ(settings.pdf_user_password, "open sesame");  // the session keeps them
  struct stat st {};
  ASSERT_EQ(::stat(job.cfg.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto pdf_keys = [&](const std::string& file) {
    const fs::path out = root / "decoded";
    platform::ToolCommand py("/usr/bin/python3",
                             {"-c",
                              "import configparser,sys\n"
                              "c=configparser.ConfigParser(interpolation=None)\n"
                              "c.read_string(open(sys.argv[1],encoding='utf-16').read())\n"
                              "p=c['PDF_write']\n"
                              "print('|'.join(p[k] for k in ('set_user_password','user_password',"
                              "'set_owner_password','owner_password')))\n",
                              file});
    py.to(out);
    // A fatal assertion would need a function without a return value, so this lambda uses the
    // non-fatal form.
    EXPECT_EQ(run_and_wait_forever(py), 0);
    return pav::platform::read_file_bytes(out);
  };
  EXPECT_EQ(pdf_keys(job.cfg), "1|open sesame|1|owner;pw\n");
  // Both boxes stay 1 while the two password fields are empty, which gives "1||1|".
  EXPECT_EQ(pdf_keys(user.string()), "1||1|\n");
  // The job files written above must go before the check for leftovers at the end.
  remove_job_files(job);

  settings.pdf_user_password.clear();
  // A working runner is supplied, so the refusal can come only from the ticked box with its empty
  // password.
  const StartResult refused = start_conversion(settings, {{"/x.png"}, {}, {}}, stub_runner().string());
  EXPECT_FALSE(refused.started);
  EXPECT_NE(refused.message.find("Document Open password"), std::string::npos);
  EXPECT_TRUE(job_files_left().empty());
}

TEST(JobHint, PathEndsAtTheFirstLineBreak) {
  EXPECT_EQ(path_from_hint("/a/b.png\r\n1200 x 800"), "/a/b.png");
  EXPECT_EQ(path_from_hint("/a/b.png\nx"), "/a/b.png");
  EXPECT_EQ(path_from_hint("/a/b.png"), "/a/b.png");
}

}  // namespace
}  // namespace pav::gui
