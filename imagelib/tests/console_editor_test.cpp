// pavimagecli as the GUI starts it: an argument vector, exit code 0 in every case, the output
// file the only result. Results are read back by ImageMagick.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "imagelib/tests/imagelib_test_support.h"

namespace pav::test {
namespace {

using namespace std::chrono_literals;

class ConsoleEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_magick()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
    fixtures_ = imagelib_fixtures();
    ASSERT_FALSE(fixtures_.empty());
    dir_ = unique_temp_dir("pavimagecli");
    tmp_ = dir_ / "tmp";
    fs::create_directories(tmp_);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) {
      fs::permissions(dir_ / "locked", fs::perms::owner_all, ec);
      fs::remove_all(dir_, ec);
    }
  }

  std::vector<std::string> command(const fs::path& input, const fs::path& output, const std::string& a,
                                   const std::string& b, std::vector<std::string> lines,
                                   const std::string& program = PAV_BIN_DIR "/pavimagecli") {
    std::vector<std::string> argv = {program, "s.png", input.string(), output.string(), a, b, tmp_.string() + "/"};
    argv.insert(argv.end(), lines.begin(), lines.end());
    return argv;
  }

  // Files in the folder besides the temporary one.
  std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path() != tmp_) names.push_back(e.path().filename().string());
    return names;
  }

  fs::path fixtures_, dir_, tmp_;
};

TEST_F(ConsoleEditor, ArgumentsThatDoNotMakeARunLeaveNoOutput) {
  const fs::path in = fixtures_ / "100x80.bmp", out = dir_ / "out.bmp";
  std::vector<std::string> six = command(in, out, "1", "1", {});
  EXPECT_EQ(run_argv(six), 0);
  EXPECT_EQ(run_argv(command(in, out, "2x", "1", {"mirror(1)"})), 0);
  EXPECT_EQ(run_argv(command(in, out, "1", "", {"mirror(1)"})), 0);
  EXPECT_EQ(run_argv(command(dir_ / "missing.bmp", out, "1", "1", {"mirror(1)"})), 0);
  write_bytes(dir_ / "junk.bmp", reinterpret_cast<const std::uint8_t*>("BMjunk"), 6);
  EXPECT_EQ(run_argv(command(dir_ / "junk.bmp", out, "1", "1", {"mirror(1)"})), 0);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(ConsoleEditor, LinesApplyWithTheScaleRatioAndUnknownOnesAreSkipped) {
  const fs::path in = fixtures_ / "100x80.bmp";
  const fs::path cropped = dir_ / "cropped.bmp", mirrored = dir_ / "mirrored.png";
  ASSERT_EQ(run_argv(command(in, cropped, "4", "1", {"crop(40;40;40;40)"})), 0);
  const fs::path expected_crop = dir_ / "expected_crop.png";
  ASSERT_EQ(run_argv({"convert", in.string(), "-crop", "80x60+10+10", "+repage", expected_crop.string()}), 0);
  EXPECT_EQ(identify(cropped, "%m %w %h %C"), "BMP3 80 60 None");
  EXPECT_EQ(differing_pixels(cropped, expected_crop), 0);

  ASSERT_EQ(run_argv(command(in, mirrored, "1", "1", {"frobnicate(1)", "mirror(1)"})), 0);
  const fs::path expected_flip = dir_ / "expected_flip.png";
  ASSERT_EQ(run_argv({"convert", in.string(), "-flip", expected_flip.string()}), 0);
  EXPECT_EQ(identify(mirrored, "%m %w %h"), "PNG 100 80");
  EXPECT_EQ(differing_pixels(mirrored, expected_flip), 0);

  const fs::path jpeg = dir_ / "out.jpg";
  ASSERT_EQ(run_argv(command(in, jpeg, "1", "1", {"mirror(0)"})), 0);
  EXPECT_EQ(identify(jpeg, "%m %Q"), "JPEG 90");
}

TEST_F(ConsoleEditor, OneBitInputComesOutAs24BitBmp) {
  const fs::path out = dir_ / "out.bmp";
  ASSERT_EQ(run_argv(command(fixtures_ / "1bit.tif", out, "1", "1", {"jpeg_repair(1)"})), 0);
  const std::string bmp = bytes_of(out);
  ASSERT_GE(bmp.size(), 30u);
  EXPECT_EQ(static_cast<unsigned char>(bmp[28]), 24);  // biBitCount
  EXPECT_EQ(differing_pixels(out, fixtures_ / "1bit.tif"), 0);
}

TEST_F(ConsoleEditor, AFailedSaveLeavesNoFile) {
  const fs::path locked = dir_ / "locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  // Root writes anyway; a folder that is not there fails for everyone.
  const fs::path out = geteuid() == 0 ? dir_ / "no_such_folder" / "out.bmp" : locked / "out.bmp";
  EXPECT_EQ(run_argv(command(fixtures_ / "100x80.bmp", out, "1", "1", {"mirror(1)"})), 0);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(fs::is_empty(locked));
  EXPECT_TRUE(fs::is_empty(tmp_));
}

pid_t start(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> a;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  return pid;
}

// True once the child takes SIGTERM itself and has used `cpu` of processor time; false when it ended
// first or `limit` passed.
bool wait_until_working(pid_t pid, std::chrono::milliseconds cpu, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  const long ticks = sysconf(_SC_CLK_TCK);
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    bool catches = false;
    for (std::string line; std::getline(status, line);)
      // Caught by a handler, or blocked for the thread that waits for it.
      if (line.rfind("SigCgt:", 0) == 0 || line.rfind("SigBlk:", 0) == 0)
        catches = catches || ((std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1);
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    long used = 0;
    if (const auto close = text.rfind(')'); close != std::string::npos) {
      std::istringstream rest(text.substr(close + 2));
      std::string field;
      long utime = 0, stime = 0;
      // After the name: state is field 3, utime field 14, stime field 15.
      for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 3 && field == "Z") return false;
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
      }
      used = utime + stime;
    }
    if (catches && used * 1000 / ticks >= cpu.count()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Waits up to `limit` for the child; its exit code, or -1 (then it is killed).
int finish(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(20ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

TEST_F(ConsoleEditor, AKilledRunLeavesNothingAtTheOutput) {
  const fs::path out = dir_ / "out.bmp";
  // Seconds of growing borders, so that the kill lands while the run is at work, never after it.
  std::vector<std::string> lines(1000, "add_border(1;0;0;0;0)");
  const pid_t pid = start(command(fixtures_ / "400x300.bmp", out, "1", "1", lines));
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_until_working(pid, 100ms, 30s)) << "the run ended before it could be killed";
  kill(pid, SIGKILL);
  finish(pid, 5s);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(entries(dir_), std::vector<std::string>{});
}

// A stop ends a run at once, also in the middle of a routine of its own that takes over a second
// (the caller is waiting to start the next run), with no output and nothing left in the folder.
TEST_F(ConsoleEditor, AStopEndsARunInTheMiddleOfARoutine) {
  const fs::path out = dir_ / "out.ppm";
  // Four blurs of a 25-megapixel picture: many seconds of work, even on every core.
  const std::vector<std::string> blurs(4, "gaussian_blur(100)");
  const pid_t pid = start(command(fixtures_ / "4999x4999.bmp", out, "1", "1", blurs));
  ASSERT_GT(pid, 0);
  // The stop must find the run at work: its handler in place, and some processor time spent
  // reading or blurring (time of its own, which a loaded machine does not shorten).
  ASSERT_TRUE(wait_until_working(pid, 200ms, 60s)) << "the run never got to work";
  const auto stopped = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  EXPECT_EQ(finish(pid, 30s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(ConsoleEditor, StoppingARunEndsTheToolItRuns) {
  // A program folder of its own, whose utl/dwebp (the WebP decoder the picture actions run)
  // stands for a slow outside tool.
  const fs::path program = dir_ / "program";
  fs::create_directories(program / "utl");
  fs::copy_file(PAV_BIN_DIR "/pavimagecli", program / "pavimagecli");
  const fs::path tool_pid = dir_ / "tool.pid";
  {
    std::ofstream tool(program / "utl" / "dwebp");
    tool << "#!/bin/sh\necho $$ > '" << tool_pid.string() << "'\nexec sleep 60\n";
  }
  fs::permissions(program / "utl" / "dwebp", fs::perms::owner_all);
  write_bytes(dir_ / "picture.webp", reinterpret_cast<const std::uint8_t*>("RIFF"), 4);

  const fs::path out = dir_ / "out.bmp";
  const std::string watermark = "watermark(" + (dir_ / "picture.webp").string() + ";0;0;50;0)";
  const pid_t pid = start(command(fixtures_ / "100x80.bmp", out, "1", "1", {watermark, "mirror(1)"},
                                  (program / "pavimagecli").string()));
  ASSERT_GT(pid, 0);
  pid_t tool = 0;
  for (int i = 0; i < 250 && tool <= 0; ++i) {
    std::this_thread::sleep_for(20ms);
    std::ifstream f(tool_pid);
    f >> tool;
  }
  ASSERT_GT(tool, 0) << "the tool never started";
  kill(pid, SIGTERM);
  EXPECT_EQ(finish(pid, 5s), 0);
  bool tool_gone = false;
  for (int i = 0; i < 100 && !tool_gone; ++i) {
    tool_gone = kill(tool, 0) != 0;
    if (!tool_gone) std::this_thread::sleep_for(20ms);
  }
  if (!tool_gone) kill(tool, SIGKILL);
  EXPECT_TRUE(tool_gone);
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace pav::test
