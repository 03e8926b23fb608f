// The watch-folder service as a user meets it: the built pavwatch8 over a list the GUI would
// write, starting the built pavengine8 on a picture copied into a watched folder; the result
// decoded by ImageMagick, the folder's log read back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "gui/logic/watch_list.h"
#include "platform/process.h"
#include "platform/text.h"
#include "settings/main_settings.h"
#include "tests/support/engine_job.h"
#include "tests/support/magick_checks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"
#include "watch/watch_jobs.h"

namespace pav::watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string text_of(const fs::path& p) {
  std::error_code ec;
  if (!fs::exists(p, ec)) return {};
  return platform::read_file_bytes(p);
}

// Polls until `done` holds or `limit` passes; true when it held.
template <class F>
bool wait_for(F done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

class WatchServiceTest : public ::testing::Test {
 protected:
  fs::path root, in, list, pic;
  gui::WatchFolder folder;

  void SetUp() override {
    root = test::unique_temp_dir("pav_watch");
    test::engine_sandbox(root);
    in = root / "in";
    fs::create_directories(in);
    fs::create_directories(root / "lists");
    list = root / "lists/list.ini";
    TMainSettings s = test::local_job("png", "");
    s.save_places = {{"local", "", "Converted", 1, 0}};
    folder.path = in.string();
    folder.cfg = (root / "lists/qvpfolder.cfg").string();
    test::write_job_settings(s, folder.cfg);
    folder.write_log = "1";
    folder.log = (in / "WatchFolderLog.txt").string();
    folder.read_subfolders = "1";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  platform::ChildProcess start_service() {
    platform::SpawnOptions o;
    o.err = platform::Redirect::file(root / "service.err");
    std::error_code ec;
    auto child = platform::ChildProcess::spawn({std::string(PAV_BIN_DIR) + "/pavwatch8", "--list", list.string()}, o, ec);
    EXPECT_TRUE(child.valid()) << ec.message();
    return child;
  }
  bool make_picture() {
    pic = root / "pic.ppm";
    return test::quiet("convert -size 48x32 gradient:red-blue -depth 8 " + test::quoted(pic)) == 0;
  }
};

TEST_F(WatchServiceTest, ANewPictureIsConvertedIntoTheDestinationAndLoggedInWatchForm) {
  if (!test::have_tool("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
  ASSERT_TRUE(make_picture());
  gui::write_watch_list(list, {folder}, true);
  auto service = start_service();
  ASSERT_TRUE(wait_for([&] { return text_of(root / "service.err").find("watching 1 folder") != std::string::npos; }, 30s))
      << text_of(root / "service.err");
  fs::copy_file(pic, in / "pic.ppm");
  const fs::path out = in / "Converted/pic.png";
  // Whole once the folder's log says so: the engine writes the line after the result, and the
  // service appends the job's log when the engine has ended.
  const std::string done = " File: " + (in / "pic.ppm").string() + "...Done";
  ASSERT_TRUE(wait_for([&] { return platform::utf16le_to_utf8(text_of(folder.log)).find(done) != std::string::npos; }, 60s))
      << text_of(root / "service.err");
  ASSERT_TRUE(fs::exists(out));
  EXPECT_EQ(test::magick_metric("AE", pic.string(), out), 0);
  const std::string log = platform::utf16le_to_utf8(text_of(folder.log));
  EXPECT_NE(log.find(" Process file: " + (in / "pic.ppm").string() + "..."), std::string::npos) << log;
  // Watch-folder form: dated lines only, no start line, markers, totals or closing marker.
  EXPECT_EQ(log.find("*_total_done"), std::string::npos) << log;
  EXPECT_EQ(log.find("Starting"), std::string::npos) << log;
  EXPECT_EQ(log.find("watch\r\n"), std::string::npos) << "the header stays out of the log";

  // Watching switched off: the service ends, so a later file is left alone.
  gui::set_watch_on(list, false);
  EXPECT_EQ(service.wait(50ms, nullptr, 30000ms).end, platform::WaitEnd::Exited);
  fs::copy_file(pic, in / "later.ppm");
  EXPECT_FALSE(fs::exists(in / "Converted/later.png"));
  // Its result never became a new source, nor its log.
  int files = 0;
  for (const auto& e : fs::directory_iterator(in / "Converted")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(WatchServiceTest, WithWatchingOffTheServiceEndsAtOnceAndASecondStartLeavesTheFirst) {
  gui::write_watch_list(list, {folder}, false);
  auto off = start_service();
  EXPECT_EQ(off.wait(50ms, nullptr, 30000ms).end, platform::WaitEnd::Exited);
  EXPECT_NE(text_of(root / "service.err").find("watching is off"), std::string::npos);

  gui::write_watch_list(list, {folder}, true);
  auto first = start_service();
  ASSERT_TRUE(wait_for([&] { return text_of(root / "service.err").find("watching 1 folder") != std::string::npos; }, 30s));
  platform::SpawnOptions o;
  std::error_code ec;
  auto second = platform::ChildProcess::spawn({std::string(PAV_BIN_DIR) + "/pavwatch8", "--list", list.string()}, o, ec);
  const auto r = second.wait(50ms, nullptr, 30000ms);
  EXPECT_EQ(r.end, platform::WaitEnd::Exited);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(first.finished());
  first.kill_tree();
}

// The folder's log and settings lie in the watched folder itself, as the wizard's defaults put
// the log: the log grows after every run and the settings are saved again, yet neither is a new
// picture. A second picture dropped after the first run's log was written is converted, so the
// log's own change has been seen by then.
TEST_F(WatchServiceTest, TheFoldersOwnLogAndSettingsAreNeverTakenAsSources) {
  if (!test::have_tool("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
  ASSERT_TRUE(make_picture());
  const std::string outside_cfg = folder.cfg;
  folder.cfg = (in / "qvpfolder.cfg").string();
  fs::copy_file(outside_cfg, folder.cfg);
  gui::write_watch_list(list, {folder}, true);
  auto service = start_service();
  ASSERT_TRUE(wait_for([&] { return text_of(root / "service.err").find("watching 1 folder") != std::string::npos; }, 30s))
      << text_of(root / "service.err");
  const auto done = [&](const char* name) {
    const std::string line = " File: " + (in / name).string() + "...Done";
    return wait_for([&] { return platform::utf16le_to_utf8(text_of(folder.log)).find(line) != std::string::npos; }, 60s);
  };
  fs::copy_file(pic, in / "first.ppm");
  ASSERT_TRUE(done("first.ppm")) << text_of(root / "service.err");
  // The settings saved again in place, as the wizard does.
  fs::copy_file(outside_cfg, folder.cfg, fs::copy_options::overwrite_existing);
  fs::copy_file(pic, in / "second.ppm");
  ASSERT_TRUE(done("second.ppm")) << text_of(root / "service.err");
  gui::set_watch_on(list, false);
  EXPECT_EQ(service.wait(50ms, nullptr, 30000ms).end, platform::WaitEnd::Exited);
  std::set<std::string> results;
  for (const auto& e : fs::directory_iterator(in / "Converted")) results.insert(e.path().filename().string());
  EXPECT_EQ(results, (std::set<std::string>{"first.png", "second.png"}));
  const std::string log = platform::utf16le_to_utf8(text_of(folder.log));
  EXPECT_EQ(log.find("WatchFolderLog"), std::string::npos) << log;
  EXPECT_EQ(log.find("qvpfolder.cfg"), std::string::npos) << log;
  EXPECT_EQ(test::magick_metric("AE", pic.string(), in / "Converted/second.png"), 0);
}

// The job handed to the engine: mode 41, private copies, the file list and the seven lines.
TEST_F(WatchServiceTest, TheJobCarriesTheHeaderTheListAndPrivateCopies) {
  folder.mask = "*.jpg, /^a/i";
  folder.ex_mask = "*_small.*";
  folder.ex_subfolders = "old";
  folder.write_log = "0";
  folder.read_subfolders = "0";
  std::ofstream(root / "lists/qvpfolder.act") << "x";
  folder.act = (root / "lists/qvpfolder.act").string();
  const WatchJob job = make_job(folder, {(in / "a b.jpg").string()}, root / "bin/pavengine8");
  ASSERT_EQ(job.argv.size(), 5u);
  EXPECT_EQ(job.argv[1], "41");
  EXPECT_EQ(job.argv[2], job.cfg.string());
  EXPECT_EQ(job.argv[3], job.act.string());
  EXPECT_EQ(job.argv[4], job.log.string());
  EXPECT_NE(job.cfg.string(), folder.cfg);  // the engine deletes what it is given
  EXPECT_NE(job.act.string(), folder.act);
  EXPECT_EQ(platform::read_text_file(job.log).lines,
            (std::vector<std::string>{"watch", "*.jpg, /^a/i", "*_small.*", "old", "0", "0", in.string()}));
  platform::IniFile cfg;
  cfg.load(job.cfg);
  EXPECT_EQ(cfg.read_string("Main", "Use_file_list", ""), job.list.string());
  EXPECT_EQ(cfg.read_string("Main", "Dest_ext", ""), "png");
  EXPECT_EQ(platform::read_text_file(job.list).lines, std::vector<std::string>{(in / "a b.jpg").string()});
  finish_job(folder, job);
  for (const fs::path& p : {job.cfg, job.act, job.list, job.log}) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(folder.cfg));
}

}  // namespace
}  // namespace pav::watch
