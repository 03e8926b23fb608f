// pavengine8 as the runner starts it: arguments, the watch-folder header, mode tokens, the log
// bytes, and which job files are removed afterwards.
#include <gtest/gtest.h>

#include "tests/support/engine_job.h"
#include "tests/support/temp_dir.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"
#include "settings/main_settings.h"

namespace engine_e2e_test {

namespace fs = std::filesystem;
using pav::platform::TextEncoding;

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    root = pav::test::unique_temp_dir("pav_e2e_engine");
    fs::remove_all(root);
    temp = pav::test::engine_sandbox(root);
  }
  // A job as the GUI writes it: list and settings in the product's temporary folder.
  fs::path job(const std::vector<std::string>& sources, const fs::path& folder, int cpu_priority = 1) {
    pav::platform::write_text_file(folder / "qvpjob.txt", sources, TextEncoding::Utf16LE);
    pav::TMainSettings s;
    s.SetDefault();
    s.use_file_list = (folder / "qvpjob.txt").string();
    s.dest_ext = "png";
    s.cpu_priority = cpu_priority;
    s.save_places = {{"local", (root / "out").string(), "", 2, 0}};
    const fs::path cfg = folder / "qvpjob.cfg";
    s.write_ini_settings(cfg.string(), pav::kIniJob);
    return cfg;
  }
  int run(const std::vector<std::string>& args) { return pav::test::run_engine(args); }
  std::string log_text(const fs::path& p) {
    return pav::platform::utf16le_to_utf8(pav::platform::read_file_bytes(p));
  }
  void write_utf16(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << pav::platform::utf8_to_utf16le(text);
  }
  fs::path root, temp;
};

TEST_F(Engine, GoldenLogOfThreeMissingSources) {
  const std::string a = (root / "a.png").string(), b = (root / "b.png").string(), c = (root / "c.png").string();
  const fs::path cfg = job({a, b, c}, temp);
  const fs::path log = root / "job.log";
  ASSERT_EQ(run({"1", cfg.string(), log.string()}), 0);
  std::string expect = "Starting...\r\n";
  const std::string names[] = {a, b, c};
  for (int i = 1; i <= 3; ++i) {
    const std::string h = "*" + std::to_string(i) + "*" + std::to_string(i) + "*1" + std::string(15, ' ');
    expect += h + "# File (" + std::to_string(i) + " of 3): " + names[i - 1] + "#\r\n";
    expect += h + "   Reading file... File was not found.#\r\n";
    expect += h + "   Processing time: 0.0 sec.#\r\n";
    expect += h + "_fail\r\n";
  }
  expect += "\r\nThe conversion has been completed.\r\n0 of 3 files were successfully processed.\r\n";
  expect += "*_total_done\r\n";
  // Byte for byte, except the measured time, which depends on the machine's load.
  const std::string bytes = pav::platform::read_file_bytes(log);
  const std::string text = log_text(log);
  EXPECT_EQ(pav::platform::utf8_to_utf16le(text), bytes) << "not plain UTF-16LE without a mark";
  const std::string timeless = std::regex_replace(text, std::regex("Processing time: [0-9]+\\.[0-9] sec\\."),
                                                  "Processing time: 0.0 sec.");
  EXPECT_EQ(timeless, expect) << text;
  EXPECT_FALSE(fs::exists(cfg));  // job files of the temporary folder are removed
}

TEST_F(Engine, ArgumentClassification) {
  const fs::path cfg = job({(root / "none.png").string()}, temp);
  // A settings path alone: nothing is classified, nothing runs, the file stays.
  EXPECT_EQ(run({cfg.string()}), 0);
  EXPECT_TRUE(fs::exists(cfg));
  // Mode and settings: runs without a log.
  EXPECT_EQ(run({"1", cfg.string()}), 0);
  EXPECT_FALSE(fs::exists(cfg));
  // A .txt path among three arguments is the log; the extension is compared in lower case.
  const fs::path up = job({(root / "none.png").string()}, temp);
  const fs::path upper = temp / "QVPJOB.CFG";
  fs::rename(up, upper);
  const fs::path txt = root / "progress.txt";
  EXPECT_EQ(run({"1", txt.string(), upper.string()}), 0);
  EXPECT_NE(log_text(txt).find("*_total_done\r\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(upper));
}

TEST_F(Engine, MissingOrEmptySettingsStillExitZeroAndSaySo) {
  const fs::path log = root / "job.log";
  EXPECT_EQ(run({"1", (temp / "gone.cfg").string(), log.string()}), 0);
  EXPECT_NE(log_text(log).find("Unable to read the settings file"), std::string::npos);
  std::ofstream(temp / "empty.cfg").close();
  fs::remove(log);
  EXPECT_EQ(run({"1", (temp / "empty.cfg").string(), log.string()}), 0);
  EXPECT_NE(log_text(log).find("the file is empty"), std::string::npos) << log_text(log);
}

TEST_F(Engine, UsersOwnSettingsFileIsNeverDeleted) {
  fs::create_directories(root / "mine");
  const fs::path cfg = job({(root / "none.png").string()}, root / "mine");
  std::ofstream(root / "mine" / "my.act") << "resize(10;10)\r\n";
  EXPECT_EQ(run({"1", cfg.string(), (root / "mine" / "my.act").string()}), 0);
  EXPECT_TRUE(fs::exists(cfg));
  EXPECT_TRUE(fs::exists(root / "mine" / "my.act"));
  // The same files in the temporary folder are removed.
  const fs::path tcfg = job({(root / "none.png").string()}, temp);
  std::ofstream(temp / "qvpjob.act") << "resize(10;10)\r\n";
  EXPECT_EQ(run({"1", tcfg.string(), (temp / "qvpjob.act").string()}), 0);
  EXPECT_FALSE(fs::exists(tcfg));
  EXPECT_FALSE(fs::exists(temp / "qvpjob.act"));
}

TEST_F(Engine, ModeTokensStartingWithFour) {
  for (const char* mode : {"4", "41", "4ab"}) {
    const fs::path cfg = job({(root / "none.png").string()}, temp);
    const fs::path log = root / "job.log";
    fs::remove(log);
    EXPECT_EQ(run({mode, cfg.string(), log.string()}), 0);
    const std::string t = log_text(log);
    EXPECT_EQ(t.find("*_total_done"), std::string::npos) << mode;
    // "4" alone is an ordinary job (its start line is written); "41" and "4ab" are watch-folder jobs.
    EXPECT_EQ(t.find("Starting...") != std::string::npos, std::string(mode) == "4") << mode << t;
  }
}

TEST_F(Engine, WatchFolderHeader) {
  const fs::path log = root / "job.log";
  // "watch" and "0": the header is read, the file deleted, and nothing is written.
  fs::path cfg = job({(root / "none.png").string()}, temp);
  write_utf16(log, "watch\r\n*.png\r\n\r\n\r\n0\r\n1\r\n/w\r\n");
  EXPECT_EQ(run({"41", cfg.string(), log.string()}), 0);
  EXPECT_FALSE(fs::exists(log));
  // Any other first line: the values are taken and the job's lines follow the header.
  cfg = job({(root / "a.gif").string(), (root / "b.png").string()}, temp);
  const std::string header = "keep\r\n*.png\r\n\r\n\r\n1\r\n0\r\n/w\r\n";
  write_utf16(log, header);
  EXPECT_EQ(run({"41", cfg.string(), log.string()}), 0);
  const std::string t = log_text(log);
  EXPECT_EQ(t.rfind(header, 0), 0u) << t;
  EXPECT_NE(t.find(" File: " + (root / "a.gif").string() + " was skipped (masks: *.png)"), std::string::npos) << t;
  EXPECT_NE(t.find(" Process file: " + (root / "b.png").string() + "..."), std::string::npos) << t;
  EXPECT_EQ(t.find("*_total_done"), std::string::npos);
  EXPECT_EQ(t.find("The conversion has been completed."), std::string::npos);
  // An empty log file: no header, the job's lines start it.
  cfg = job({(root / "none.png").string()}, temp);
  std::ofstream(log, std::ios::trunc).close();
  EXPECT_EQ(run({"1", cfg.string(), log.string()}), 0);
  EXPECT_EQ(log_text(log).rfind("Starting...\r\n", 0), 0u);
}

TEST_F(Engine, UnopenableLogGivesExitOneAndKeepsTheJob) {
  const fs::path cfg = job({(root / "none.png").string()}, temp);
  EXPECT_EQ(run({"1", cfg.string(), (root / "no" / "such" / "job.log").string()}), 1);
  EXPECT_TRUE(fs::exists(cfg));
}



// "Stop" in the runner sends SIGTERM: the job hands out no further source, yet it still writes
// its closing line and removes its job files.
TEST_F(Engine, AStopSignalEndsTheJobEarlyAndStillClosesIt) {
  std::vector<std::string> sources;
  for (int i = 0; i < 3000; ++i) sources.push_back((root / ("m" + std::to_string(i) + ".png")).string());
  const fs::path cfg = job(sources, temp);
  const fs::path log = root / "job.log";
  std::error_code ec;
  pav::platform::SpawnOptions o;
  o.out = pav::platform::Redirect::null();
  o.err = pav::platform::Redirect::null();
  auto child = pav::platform::ChildProcess::spawn({std::string(PAV_BIN_DIR) + "/pavengine8", "1", cfg.string(),
                                                  log.string()}, o, ec);
  ASSERT_TRUE(child.valid()) << ec.message();
  // The log exists once the handlers are in place and the first file is under way.
  for (int i = 0; i < 3000; ++i) {
    if (fs::exists(log) && log_text(log).find("*1*1*1") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  auto r = child.wait(std::chrono::milliseconds(20), nullptr, std::chrono::milliseconds(30000));
  ASSERT_EQ(r.end, pav::platform::WaitEnd::Exited);
  EXPECT_EQ(r.exit_code, 0);
  const std::string text = log_text(log);
  EXPECT_EQ(text.substr(text.size() - 14), "*_total_done\r\n");
  std::size_t results = 0;
  for (std::size_t at = 0; (at = text.find("_fail\r\n", at)) != std::string::npos; ++at) ++results;
  EXPECT_GT(results, 0u);
  EXPECT_LT(results, sources.size());
  EXPECT_FALSE(fs::exists(cfg));
}

}  // namespace engine_e2e_test
