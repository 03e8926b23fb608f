#include "gui/logic/runners.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "gui/logic/gui_paths.h"
#include "tests/support/temp_dir.h"

namespace pav::gui {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class Runners : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::unique_temp_dir("pav_gui_runners");
    pages_stop_flag = false;
  }
  void TearDown() override {
    pages_stop_flag = false;
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static ToolCommand sh(const std::string& script) { return ToolCommand("/bin/sh", {"-c", script}); }
  // The pid a script wrote into a file, once it is there.
  static pid_t read_pid(const fs::path& f) {
    for (int i = 0; i < 400; ++i) {
      std::ifstream in(f);
      pid_t pid = 0;
      if (in >> pid && pid > 0) return pid;
      std::this_thread::sleep_for(milliseconds{5});
    }
    return -1;
  }
  static bool group_gone(pid_t pgid) { return ::kill(-pgid, 0) != 0 && errno == ESRCH; }
  fs::path dir;
};

// The flag ends the child and everything it started; a shell ignoring SIGTERM still goes.
TEST_F(Runners, StopFlagEndsTheWholeGroup) {
  for (const std::string trap : {"", "trap '' TERM; "}) {
    SCOPED_TRACE(trap);
    const fs::path pidfile = dir / ("pid" + std::to_string(trap.size()));
    pages_stop_flag = false;
    auto result = std::async(std::launch::async, [&] {
      return run_and_wait_pages(sh(trap + "echo $$ > " + pidfile.string() + "; sleep 30 & sleep 30"));
    });
    const pid_t pgid = read_pid(pidfile);
    ASSERT_GT(pgid, 0);
    const auto raised = Clock::now();
    pages_stop_flag = true;
    ASSERT_EQ(result.wait_for(std::chrono::seconds{2}), std::future_status::ready);
    EXPECT_EQ(result.get(), kRunStopped);
    EXPECT_LT(Clock::now() - raised, std::chrono::seconds{2});
    EXPECT_TRUE(group_gone(pgid));
  }
}

TEST_F(Runners, ExitCodesAndMissingProgram) {
  EXPECT_EQ(run_and_wait_pages(sh("exit 3")), 3);
  EXPECT_EQ(gui::run_and_wait_forever(sh("exit 0")), 0);
  EXPECT_EQ(run_and_wait_preview(sh("kill -9 $$")), 128 + 9);
  EXPECT_EQ(run_and_wait_edit(ToolCommand((dir / "no-such-program").string())), kRunNotStarted);
  EXPECT_EQ(run_cmd(ToolCommand("no-such-tool.exe")), kRunNotStarted);
  // Arguments reach the program as they are: no shell reads them.
  const fs::path out = dir / "out.txt";
  ToolCommand echo("/bin/echo", {"a b", "$(id)", "*"});
  echo.to(out);
  EXPECT_EQ(run_cmd_and_wait_pages(echo), 0);
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "a b $(id) *");
}

TEST_F(Runners, KillProcessTreeReachesOnlyChildrenBeingWaitedFor) {
  EXPECT_EQ(kill_process_tree(1), 0);
  EXPECT_EQ(::kill(1, 0) == 0 || errno == EPERM, true);  // init untouched
  // A child that has ended (and been reaped) is nothing to do.
  const fs::path ended = dir / "ended";
  EXPECT_EQ(gui::run_and_wait_forever(sh("echo $$ > " + ended.string())), 0);
  EXPECT_EQ(kill_process_tree(read_pid(ended)), 0);
  // A child a runner waits for, even one without a flag, is ended: the runner gives -99.
  const fs::path pidfile = dir / "pid";
  auto result = std::async(std::launch::async, [&] {
    return gui::run_and_wait_forever(sh("echo $$ > " + pidfile.string() + "; sleep 30 & sleep 30"));
  });
  const pid_t pgid = read_pid(pidfile);
  ASSERT_GT(pgid, 0);
  // The runner records its child just after the start returns, and the child may write its pid
  // before that: ask again until the runner has ended it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
  do {
    EXPECT_EQ(kill_process_tree(pgid), 0);
  } while (result.wait_for(milliseconds{50}) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline);
  ASSERT_EQ(result.wait_for(std::chrono::seconds{0}), std::future_status::ready);
  EXPECT_EQ(result.get(), kRunStopped);
  EXPECT_TRUE(group_gone(pgid));
}

// Handed-off programs (the conversion runner, the browser) live on after every stop flag and
// after the program that started them.
TEST_F(Runners, StartedProcessesOutliveFlagsAndCaller) {
  const fs::path pidfile = dir / "pid";
  const pid_t caller = fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) {
    const int r = start_process(sh("echo $$ > " + pidfile.string() + "; exec sleep 30"), 1);
    pages_stop_flag = true;
    preview_stop_flag = true;
    _exit(r == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(caller, &status, 0), caller);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const pid_t pid = read_pid(pidfile);
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(milliseconds{100});
  EXPECT_EQ(::kill(pid, 0), 0) << "the started program ended with its caller";
  EXPECT_EQ(getsid(pid), pid) << "not in a session of its own";
  ::kill(pid, SIGKILL);
  std::string error;
  EXPECT_EQ(start_process(ToolCommand((dir / "missing").string()), 2, &error), -1);
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  EXPECT_FALSE(start_detached(ToolCommand("/etc/passwd"), &error)) << "not a program";
}

}  // namespace
}  // namespace pav::gui
