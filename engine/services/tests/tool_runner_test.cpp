#include "engine/services/tool_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "engine/services/tool_limits.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Waits until the shell has written its id (a whole line) into `p`: it runs, and its children
// are about to start. On a loaded machine that may take a while.
bool wrote_its_id(const fs::path& p) {
  const auto until = Clock::now() + 30s;
  for (;;) {
    const std::string s = read_file(p);
    if (!s.empty() && s.back() == '\n') return true;
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
}

struct Wrapper {
  const char* name;
  std::function<int(const ToolCommand&)> run;
  bool honours_stop;
  bool tests_missing;
};

// Every way the engine runs a tool, with what the wrapper promises.
std::vector<Wrapper> wrappers(const fs::path& folder) {
  return {
      {"run_and_wait", [](const ToolCommand& c) { return run_and_wait(c, kHidden); }, true, true},
      {"run_cmd_and_wait", [](const ToolCommand& c) { return run_cmd_and_wait(c, kHidden); }, true, true},
      {"run_cmd_and_wait_timeout",
       [](const ToolCommand& c) { return run_cmd_and_wait_timeout(c, kHidden, 0); }, true, false},
      {"run_and_wait_forever", [](const ToolCommand& c) { return run_and_wait_forever(c, kHidden); },
       false, false},
      {"exec_cmd", [](const ToolCommand& c) { return exec_cmd(c); }, true, true},
      {"exec_cmd_in_dir", [folder](const ToolCommand& c) { return exec_cmd_in_dir(c, folder); }, true,
       true},
      {"exec_cmd_timeout", [](const ToolCommand& c) { return exec_cmd_timeout(c, 60000); }, true, false},
      {"run_cmd_and_wait_timeout with a flag of its own",
       [](const ToolCommand& c) {
         static const std::atomic<bool> never{false};
         return run_cmd_and_wait_timeout(c, kHidden, 0, never);
       },
       true, false},
  };
}

class ToolRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pavrunXXXXXX";
    dir_ = mkdtemp(tmpl);
    stop_tools = false;
    tool_missing = false;
  }
  void TearDown() override {
    stop_tools = false;
    tool_missing = false;
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(ToolRunner, StopFlagKillsTheChildTreeWithinASecond) {
  for (const Wrapper& w : wrappers(dir_)) {
    if (!w.honours_stop) continue;
    stop_tools = false;
    const fs::path pid_file = dir_ / "pid";
    fs::remove(pid_file);
    // The shell notes its id (the group id), then leaves a background child and waits on another.
    ToolCommand cmd("/bin/sh", {"-c", "echo $$ > \"$0\"; sleep 60 & sleep 60", pid_file.string()});
    Clock::time_point set_at{};
    bool started = false;
    std::thread stopper([&] {
      started = wrote_its_id(pid_file);
      set_at = Clock::now();
      stop_tools = true;
    });
    const int r = w.run(cmd);
    const auto ended = Clock::now();
    stopper.join();
    ASSERT_TRUE(started) << w.name << ": the shell did not start";
    EXPECT_EQ(r, kRunEndedEarly) << w.name;
    EXPECT_LT(ended - set_at, 1000ms) << w.name;
    const pid_t pgid = std::stoi(read_file(pid_file));
    ASSERT_GT(pgid, 1) << w.name;
    errno = 0;
    EXPECT_EQ(kill(-pgid, 0), -1) << w.name;
    EXPECT_EQ(errno, ESRCH) << w.name;
  }
}

// A caller's own flag stops its run as the global one does (its tree killed, promptly), and the
// time limit still holds beside it.
TEST_F(ToolRunner, TheCallersOwnFlagAndTheLimitStopTheRun) {
  const fs::path pid_file = dir_ / "pid";
  ToolCommand cmd("/bin/sh", {"-c", "echo $$ > \"$0\"; sleep 60 & sleep 60", pid_file.string()});
  struct Row {
    int limit_ms;
    bool set_flag;
  } rows[] = {{0, true}, {700, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.limit_ms);
    fs::remove(pid_file);
    std::atomic<bool> enough{false};
    Clock::time_point set_at{};
    bool started = false;
    // The flag goes up once the shell runs; the limit's clock is the runner's own.
    std::thread setter([&] {
      started = wrote_its_id(pid_file);
      set_at = Clock::now();
      if (row.set_flag) enough = true;
    });
    const auto t0 = Clock::now();
    EXPECT_EQ(run_cmd_and_wait_timeout(cmd, kHidden, row.limit_ms, enough), kRunEndedEarly);
    const auto ended = Clock::now();
    setter.join();
    ASSERT_TRUE(started) << "the shell did not start";
    if (row.set_flag) {
      EXPECT_GE(ended, set_at);
      EXPECT_LT(ended - set_at, 1000ms);
    } else {
      EXPECT_GE(ended - t0, 700ms);
      EXPECT_LT(ended - t0, 1400ms);
    }
    const pid_t pgid = std::stoi(read_file(pid_file));
    errno = 0;
    EXPECT_EQ(kill(-pgid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
}

TEST_F(ToolRunner, ExitCodesComeBackThroughEveryWrapper) {
  for (const Wrapper& w : wrappers(dir_)) {
    EXPECT_EQ(w.run(ToolCommand("/bin/sh", {"-c", "exit 3"})), 3) << w.name;
    EXPECT_EQ(w.run(ToolCommand("/bin/sh", {"-c", "exit 0"})), 0) << w.name;
    EXPECT_EQ(w.run(ToolCommand("/bin/sh", {"-c", "kill -SEGV $$"})), 128 + SIGSEGV) << w.name;
  }
  EXPECT_FALSE(tool_missing);
}

TEST_F(ToolRunner, MissingProgramGivesMinusOneAndMarksTheToolMissing) {
  const std::string missing[] = {(dir_ / "utl" / "nothing.exe").string(), "no_such_tool.exe",
                                 "taskkill.exe", ""};
  for (const Wrapper& w : wrappers(dir_)) {
    for (const std::string& program : missing) {
      tool_missing = false;
      EXPECT_EQ(w.run(ToolCommand(program, {"x"})), kRunNotStarted) << w.name << " " << program;
      EXPECT_EQ(tool_missing.load(), w.tests_missing) << w.name << " " << program;
    }
  }
  // Once set it stays set for the job, whatever runs next.
  tool_missing = true;
  EXPECT_EQ(exec_cmd(ToolCommand("/bin/true")), 0);
  EXPECT_TRUE(tool_missing);
  // A file that is there but cannot run is no tool either.
  write_file(dir_ / "plain", "not a program");
  tool_missing = false;
  EXPECT_EQ(run_and_wait(ToolCommand((dir_ / "plain").string())), kRunNotStarted);
  EXPECT_TRUE(tool_missing);
}

TEST_F(ToolRunner, HostileFileNameReachesTheChildAsOneArgument) {
  const std::string name = "a \"quoted\"; $(touch pwned) `touch pwned2` & | > < *\nsecond line 'x'";
  const fs::path file = dir_ / name;
  write_file(file, "payload");
  for (const Wrapper& w : wrappers(dir_)) {
    const fs::path out = dir_ / "argv.txt";
    // The child writes its arguments, each closed by a NUL, so any split or change shows.
    ToolCommand cmd("/bin/sh", {"-c", "printf '%s\\0' \"$@\"", "sh", file.string(), "last"});
    cmd.to(out);
    EXPECT_EQ(w.run(cmd), 0) << w.name;
    EXPECT_EQ(read_file(out), file.string() + std::string(1, '\0') + "last" + std::string(1, '\0'))
        << w.name;
    // And a program that opens it finds the very file.
    ToolCommand cat("/bin/cat");
    cat.arg(file).to(out);
    EXPECT_EQ(w.run(cat), 0) << w.name;
    EXPECT_EQ(read_file(out), "payload") << w.name;
  }
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned2"));
}

TEST_F(ToolRunner, RedirectionsAreFilesOfTheChild) {
  write_file(dir_ / "in.txt", "first\nsecond\n");
  ToolCommand cat("/bin/cat");
  cat.from(dir_ / "in.txt").to(dir_ / "out.txt");
  EXPECT_EQ(exec_cmd(cat), 0);
  EXPECT_EQ(read_file(dir_ / "out.txt"), "first\nsecond\n");
  cat.to(dir_ / "out.txt", true);
  EXPECT_EQ(run_and_wait(cat), 0);
  EXPECT_EQ(read_file(dir_ / "out.txt"), "first\nsecond\nfirst\nsecond\n");

  ToolCommand both("/bin/sh", {"-c", "echo out; echo err >&2"});
  both.to(dir_ / "both.txt");
  both.stderr_to_stdout = true;
  EXPECT_EQ(exec_cmd(both), 0);
  EXPECT_EQ(read_file(dir_ / "both.txt"), "out\nerr\n");

  // Without redirection the child reads nothing and its output goes nowhere.
  EXPECT_EQ(exec_cmd_timeout(ToolCommand("/bin/cat"), 3000), 0);

  // A missing input file: the child cannot start, and no tool is missing.
  EXPECT_EQ(exec_cmd(ToolCommand("/bin/cat").from(dir_ / "absent.txt")), kRunNotStarted);
  EXPECT_FALSE(tool_missing);
}

TEST_F(ToolRunner, PrivateTemporaryFolderLivesAsLongAsTheRun) {
  setenv("PAV_RUNNER_PROBE", "kept", 1);
  const fs::path report = dir_ / "env";
  ToolCommand cmd("/bin/sh", {"-c",
                              "{ echo \"$TMPDIR\"; echo \"$TMP\"; echo \"$TEMP\"; ls -A \"$TMPDIR\" | wc -l; "
                              "echo \"$PAV_RUNNER_PROBE\"; } > \"$0\"; touch \"$TMPDIR/scratch\"",
                              report.string()});
  cmd.private_temp = true;
  ASSERT_EQ(run_cmd_and_wait(cmd, kHidden), 0);
  std::istringstream lines(read_file(report));
  std::string tmpdir, tmp, temp, count, probe;
  std::getline(lines, tmpdir), std::getline(lines, tmp), std::getline(lines, temp), std::getline(lines, count),
      std::getline(lines, probe);
  EXPECT_FALSE(tmpdir.empty());
  EXPECT_NE(tmpdir, fs::temp_directory_path().string());
  EXPECT_EQ(tmp, tmpdir);
  EXPECT_EQ(temp, tmpdir);
  EXPECT_EQ(count, "0");               // empty when the child starts
  EXPECT_EQ(probe, "kept");            // the rest of the environment is ours
  EXPECT_FALSE(fs::exists(tmpdir));    // gone with what the child left in it
  unsetenv("PAV_RUNNER_PROBE");
}

TEST_F(ToolRunner, FolderIsGivenToTheChildOnly) {
  fs::create_directory(dir_ / "work");
  write_file(dir_ / "work" / "script.txt", "relative input\n");
  const fs::path before = fs::current_path();
  // Relative names, as the conversion code uses them, resolve inside the folder.
  ToolCommand cmd("/bin/cat", {"script.txt"});
  cmd.to("copy.txt");
  EXPECT_EQ(exec_cmd_in_dir(cmd, dir_ / "work"), 0);
  EXPECT_EQ(read_file(dir_ / "work" / "copy.txt"), "relative input\n");
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_EQ(exec_cmd_in_dir(cmd, dir_ / "absent"), kRunNotStarted);
}

TEST_F(ToolRunner, TimeOutKillsTheTreeAtTheNextPoll) {
  const fs::path pid_file = dir_ / "pid";
  ToolCommand cmd("/bin/sh", {"-c", "echo $$ > \"$0\"; sleep 60 & sleep 60", pid_file.string()});
  const auto t0 = Clock::now();
  EXPECT_EQ(exec_cmd_timeout(cmd, 700), kRunEndedEarly);
  const auto took = Clock::now() - t0;
  EXPECT_GE(took, 700ms);
  EXPECT_LT(took, 1700ms);  // next 200 ms look, then the kill's grace
  const pid_t pgid = std::stoi(read_file(pid_file));
  errno = 0;
  EXPECT_EQ(kill(-pgid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(ToolRunner, ToolsRunSideBySideFromManyThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      const fs::path out = dir_ / ("t" + std::to_string(i));
      for (int k = 0; k < 5; ++k)
        if (exec_cmd(ToolCommand("/bin/sh", {"-c", "echo $0; exit $0", std::to_string(k)}).to(out)) == k &&
            read_file(out) == std::to_string(k) + "\n")
          ++good;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 40);
}

// Every tool has limits, lowered here by the environment: one that runs too long or grows too
// far is stopped, and the reason says which limit it met.
TEST_F(ToolRunner, AToolStoppedAtALimitSaysWhich) {
  if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "needs python3";
  const struct {
    const char* env;
    const char* value;
    std::vector<std::string> argv;
    const char* reason;
  } cases[] = {
      {"PAV_TOOL_SECONDS", "1", {"/bin/sleep", "30"}, "sleep did not finish within its time limit of 1 s"},
      {"PAV_TOOL_MEMORY_MB", "300", {"/usr/bin/python3", "-c", "l = []\nwhile True: l.append(bytearray(8 << 20))"},
       "python3 reached its memory limit of 300 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    setenv(c.env, c.value, 1);
    clear_tool_limit_reason();
    ToolCommand cmd(c.argv[0]);
    cmd.args.assign(c.argv.begin() + 1, c.argv.end());
    const auto start = Clock::now();
    const int rc = run_and_wait(cmd, kHidden);
    unsetenv(c.env);
    EXPECT_NE(rc, 0);
    EXPECT_LT(Clock::now() - start, 20s);
    EXPECT_EQ(tool_limit_reason().rfind(c.reason, 0), 0u) << tool_limit_reason();
  }
}

}  // namespace
}  // namespace pav
