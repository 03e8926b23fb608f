/*
 * Starts real programs, mostly small shell scripts, and checks how they are launched, waited for,
 * limited and killed. A child leads its own process group, so the tests keep its number and ask
 * the kernel afterwards whether the group has gone, which also covers helpers the script left in
 * the background. Waiting reports one of several ends: exit, signal, stop flag or time limit. Time
 * bounds are loose multiples of the poll step, as the tests run against the real clock. The last
 * test runs the test binary again as a parent that gets killed.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

namespace pav::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened reads as empty text, so a missing output shows up as a failed
// comparison.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Replaces old content. The stream closes on return, so a child started next sees the full text.
void write_file(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

// A negative number addresses the group, and signal 0 just asks whether it can be reached. ESRCH
// means no member is left, while another error such as EPERM would mean that something still
// exists.
bool group_gone(pid_t pgid) { return kill(-pgid, 0) != 0 && errno == ESRCH; }

class Process : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pavprocXXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Uses EXPECT because the ASSERT macros return without a value and cannot be used in a function
  // that returns one. A caller may thus receive an invalid child after a failure.
  ChildProcess start(const std::vector<std::string>& argv, const SpawnOptions& o = {}) {
    std::error_code ec;
    ChildProcess c = ChildProcess::spawn(argv, o, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_TRUE(c.valid());
    return c;
  }
  fs::path dir_;
};

TEST_F(Process, StopFlagKillsTheWholeGroupQuickly) {
  ChildProcess c = start({"/bin/sh", "-c", "sleep 60 & sleep 60"});
  // Kept for the check after the wait; the background sleep belongs to the same group.
  const pid_t pgid = c.pid();
  EXPECT_EQ(getpgid(c.pid()), c.pid()) << "child leads its own group";
  std::atomic<bool> stop{false};
  Clock::time_point set_at;
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    // The time is stored before the flag is raised. The atomic store makes it visible to the main
    // thread, which may therefore read it once wait has returned on the flag, even before the
    // join.
    set_at = Clock::now();
    stop = true;
  });
  WaitResult r = c.wait(500ms, &stop);
  const auto took = Clock::now() - set_at;
  stopper.join();
  EXPECT_EQ(r.end, WaitEnd::Stopped);
  // Allows for one poll step of 500 ms and about as much again for the killing.
  EXPECT_LT(took, 1000ms);
  EXPECT_TRUE(group_gone(pgid));
}

// In the scripts $$ is the shell's own number, so the shell kills itself. A death by signal gives
// 128 plus the signal number, 137 for KILL and 139 for SEGV, and the end tells it apart from a
// plain exit with a high code such as 255.
TEST_F(Process, EndsAreToldApart) {
  struct Case {
    const char* script;
    WaitEnd end;
    int code;
    int signal;
  } cases[] = {
      {"exit 0", WaitEnd::Exited, 0, 0},
      {"exit 3", WaitEnd::Exited, 3, 0},
      {"exit 255", WaitEnd::Exited, 255, 0},
      {"kill -KILL $$", WaitEnd::Signaled, 128 + SIGKILL, SIGKILL},
      {"kill -SEGV $$", WaitEnd::Signaled, 128 + SIGSEGV, SIGSEGV},
  };
  for (const Case& k : cases) {
    ChildProcess c = start({"/bin/sh", "-c", k.script});
    WaitResult r = c.wait(100ms);
    EXPECT_EQ(r.end, k.end) << k.script;
    EXPECT_EQ(r.exit_code, k.code) << k.script;
    EXPECT_EQ(r.signal, k.signal) << k.script;
    EXPECT_TRUE(c.finished());
  }
  ChildProcess f = start({"/bin/sh", "-c", "exit 7"});
  EXPECT_EQ(f.wait_forever().exit_code, 7);
}

TEST_F(Process, QuickChildIsSeenBeforeThePollStepEnds) {
  ChildProcess c = start({"/bin/true"});
  const auto t0 = Clock::now();
  EXPECT_EQ(c.wait(500ms).exit_code, 0);
  // The bound is below the 500 ms step, so a wait that slept through a full step would fail.
  EXPECT_LT(Clock::now() - t0, 400ms);
}

TEST_F(Process, TimeLimitKillsAtAPollStep) {
  ChildProcess c = start({"/bin/sh", "-c", "sleep 60 & sleep 60"});
  const pid_t pgid = c.pid();
  const auto t0 = Clock::now();
  // No stop flag is given here. With steps of 100 ms the limit of 300 ms is noticed at the first
  // step at or after it, hence both a lower and an upper bound.
  WaitResult r = c.wait(100ms, nullptr, 300ms);
  const auto took = Clock::now() - t0;
  EXPECT_EQ(r.end, WaitEnd::TimedOut);
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 1000ms);
  EXPECT_TRUE(group_gone(pgid));
}

TEST_F(Process, ChildThatIgnoresTermIsKilled) {
  // An ignored signal stays ignored across exec, so the background sleep disregards TERM just as
  // the shell does.
  ChildProcess c = start({"/bin/sh", "-c", "trap '' TERM; sleep 60 & trap '' TERM; while :; do sleep 1; done"});
  const pid_t pgid = c.pid();
  // Gives the shell time to set its trap; a TERM that came earlier would end it the ordinary way
  // and prove nothing.
  std::this_thread::sleep_for(100ms);
  c.kill_tree();
  EXPECT_TRUE(c.finished());
  EXPECT_TRUE(group_gone(pgid));
}

TEST_F(Process, DestructorKillsARunningChild) {
  pid_t pgid;
  {
    ChildProcess c = start({"/bin/sh", "-c", "sleep 60 & sleep 60"});
    pgid = c.pid();
    // The moved-from object no longer owns the child, so the kill at the end of this block comes
    // from "moved".
    ChildProcess moved = std::move(c);
    EXPECT_FALSE(c.valid());
    EXPECT_EQ(moved.pid(), pgid);
  }
  EXPECT_TRUE(group_gone(pgid));
}

TEST_F(Process, MissingProgramIsAnError) {
  // A full path to nothing, a bare name that no search finds, and an empty argument list must each
  // set the error and give an invalid child.
  for (std::vector<std::string> argv :
       {std::vector<std::string>{(dir_ / "nothing").string()}, {"no-such-program-pav"}, {}}) {
    std::error_code ec;
    ChildProcess c = ChildProcess::spawn(argv, {}, ec);
    EXPECT_TRUE(ec);
    EXPECT_FALSE(c.valid());
  }
}

TEST_F(Process, StandardStreamsGoToFiles) {
  write_file(dir_ / "in.txt", "line one\nline two\n");
  SpawnOptions o;
  o.in = Redirect::file(dir_ / "in.txt");
  o.out = Redirect::file(dir_ / "out.txt");
  // Longer than the text cat will write, so a tail would remain if the file were not cut to zero
  // length first.
  write_file(dir_ / "out.txt", "old content that must go away entirely");
  ChildProcess c = start({"/bin/cat"}, o);
  EXPECT_EQ(c.wait(100ms).exit_code, 0);
  EXPECT_EQ(read_file(dir_ / "out.txt"), "line one\nline two\n");

  SpawnOptions a;
  a.out = Redirect::append(dir_ / "out.txt");
  // Both streams share one target, so the two lines land in the order in which the shell wrote
  // them, after the text already there.
  a.err_to_out = true;
  ChildProcess d = start({"/bin/sh", "-c", "echo out; echo err >&2"}, a);
  EXPECT_EQ(d.wait(100ms).exit_code, 0);
  EXPECT_EQ(read_file(dir_ / "out.txt"), "line one\nline two\nout\nerr\n");

  SpawnOptions e;
  e.err = Redirect::file(dir_ / "err.txt");
  e.out = Redirect::null();
  ChildProcess f = start({"/bin/sh", "-c", "echo gone; echo kept >&2"}, e);
  EXPECT_EQ(f.wait(100ms).exit_code, 0);
  EXPECT_EQ(read_file(dir_ / "err.txt"), "kept\n");

  SpawnOptions missing;
  missing.in = Redirect::file(dir_ / "absent.txt");
  std::error_code ec;
  // Input that cannot be opened is reported by spawn itself and not as an exit code of the child.
  EXPECT_FALSE(ChildProcess::spawn({"/bin/cat"}, missing, ec).valid());
  EXPECT_TRUE(ec);
}

TEST_F(Process, WorkingFolderIsTheChildsOnly) {
  fs::create_directory(dir_ / "work");
  const fs::path before = fs::current_path();
  SpawnOptions o;
  o.working_dir = dir_ / "work";
  o.out = Redirect::file("here.txt");  // relative: inside the working folder
  ChildProcess c = start({"/bin/pwd"}, o);
  EXPECT_EQ(c.wait(100ms).exit_code, 0);
  // /bin/pwd prints the path with links resolved, so the expected path is made canonical too.
  EXPECT_EQ(read_file(dir_ / "work" / "here.txt"), fs::canonical(dir_ / "work").string() + "\n");
  // The change of folder must happen in the child alone, since the current folder belongs to the
  // whole process.
  EXPECT_EQ(fs::current_path(), before);

  o.working_dir = dir_ / "absent";
  std::error_code ec;
  EXPECT_FALSE(ChildProcess::spawn({"/bin/pwd"}, o, ec).valid());
}

TEST_F(Process, OurDescriptorsStayClosedInTheChild) {
  // Without that flag the descriptor would pass through exec, so its absence in the child is the
  // work of spawn.
  const int fd = ::open((dir_ / "secret").c_str(), O_CREAT | O_WRONLY, 0600);  // no O_CLOEXEC
  // Numbers 0 to 2 are the standard streams, which the child has in any case.
  ASSERT_GE(fd, 3);
  const std::string probe = "test -e /proc/self/fd/" + std::to_string(fd);
  ChildProcess c = start({"/bin/sh", "-c", probe});
  // test exits with 1 when the path does not exist, which is the wanted result here.
  EXPECT_EQ(c.wait(100ms).exit_code, 1);
  ::close(fd);
}

// The memory limit reaches the child as the kind of limit asked for, in KiB as the shell says.
TEST_F(Process, MemoryLimitIsTheChildsAddressSpaceOrData) {
  const struct {
    bool data_only;
    const char* ask;
  } cases[] = {{false, "ulimit -v"}, {true, "ulimit -d"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ask);
    SpawnOptions o;
    o.out = Redirect::file(dir_ / "limit");
    // Given in bytes: 3 GiB is 3 << 30, and the shell prints it in KiB as 3 << 20, that is
    // 3145728.
    o.memory_limit = 3ull << 30;
    o.limit_data_only = c.data_only;
    std::error_code ec;
    ChildProcess child = ChildProcess::spawn({"/bin/sh", "-c", c.ask}, o, ec);
    ASSERT_TRUE(child.valid()) << ec.message();
    EXPECT_EQ(child.wait(100ms).exit_code, 0);
    EXPECT_EQ(read_file(dir_ / "limit"), std::to_string(3ull << 20) + "\n");
  }
}

// A child that dies with us is not bound to the thread that started it: it lives on after
// that thread ends (the engine's death is the end-to-end test's).
TEST_F(Process, DieWithParentOutlivesTheStartingThread) {
  pid_t pid = -1;
  std::thread([&] {
    SpawnOptions o;
    o.die_with_parent = true;
    std::error_code ec;
    // detach gives up ownership and returns the process number; otherwise the temporary object
    // would kill the child at the end of this statement.
    pid = ChildProcess::spawn({"/bin/sleep", "30"}, o, ec).detach();
  }).join();
  ASSERT_GT(pid, 0);
  // Linux ties a parent-death signal to the thread that created the child, so a signal sent on the
  // thread's end would have arrived by now.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(kill(pid, 0), 0);
  // The child leads its own group, so the negated number reaches it. Nobody else ends this sleep
  // early.
  kill(-pid, SIGKILL);
}

// Whether a process runs: a zombie left for a parent that does not reap has ended too.
bool running(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(f, stat)) return false;
  // The line reads: number, name in brackets, state. The name may itself hold brackets or blanks,
  // so the last closing one is used and the state letter stands two places after it: in "42 (a) b)
  // Z" that is the Z.
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A program's own children get no death signal of ours (a tool's helpers; a sandbox's inner
// process, which sets its own too late when we end in its first milliseconds). A process that
// starts a shell dying with it, whose background child has no death signal, is killed: that child
// goes too. The test binary runs again as that process (the environment says so).
TEST(ProcessGroupGuard, AKilledParentTakesItsChildsWholeGroup) {
  // In the second run this branch plays the parent to be killed. The variable's value is the
  // folder in which the number of the background child is handed back.
  if (const char* dir = std::getenv("PAV_GROUP_GUARD_PROBE")) {
    SpawnOptions o;
    o.die_with_parent = true;
    std::error_code ec;
    const std::string pidfile = std::string(dir) + "/background";
    // The script receives the file path as $0. It writes the number to a side file and renames it,
    // so whoever sees the final name can read a complete number.
    ChildProcess shell = ChildProcess::spawn(
        {"/bin/sh", "-c", "sleep 300 & echo $! > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"; wait", pidfile}, o, ec);
    ASSERT_TRUE(shell.valid()) << ec.message();
    // Keeps this process alive as the shell's parent until it is killed from outside.
    shell.wait_forever();
    return;
  }
  char tmpl[] = "/tmp/pavguardXXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  SpawnOptions o;
  o.env = {"PAV_GROUP_GUARD_PROBE=" + dir.string()};
  o.out = Redirect::null();
  std::error_code ec;
  // The link leads to the running test binary, and the filter keeps the second run to this one
  // test.
  ChildProcess probe = ChildProcess::spawn(
      {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=ProcessGroupGuard.AKilledParentTakesItsChildsWholeGroup"},
      o, ec);
  ASSERT_TRUE(probe.valid()) << ec.message();
  const fs::path pidfile = dir / "background";
  const auto until = Clock::now() + 60s;
  while (!fs::exists(pidfile) && Clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(pidfile)) << "the shell's background child never started";
  const pid_t background = std::stoi(read_file(pidfile));
  // Makes sure there is something to outlive the parent; a child that had already ended would pass
  // the final check for the wrong reason.
  ASSERT_TRUE(running(background));
  // Just the probe is hit, not its group. SIGKILL leaves it no chance to run destructors, so the
  // clean-up must come from elsewhere.
  kill(probe.pid(), SIGKILL);
  probe.wait(100ms);
  const auto gone_by = Clock::now() + 30s;
  while (running(background) && Clock::now() < gone_by) std::this_thread::sleep_for(10ms);
  // Recorded before the clean-up, because after the kill below the child is gone either way.
  const bool left = running(background);
  if (left) kill(background, SIGKILL);
  fs::remove_all(dir);
  EXPECT_FALSE(left) << "the background child outlived the killed process";
}

}  // namespace
}  // namespace pav::platform
