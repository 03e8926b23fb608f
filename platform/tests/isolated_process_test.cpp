// Work in a process of its own: its output reaches the caller whole, its crash, hang or stop does
// not take the caller along, and it holds none of the caller's descriptors. The child is a shell
// script here: what counts is what the caller sees.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/isolated_process.h"

using namespace pav::platform;

namespace isolated_process_test {

IsolatedCall shell(const std::string& script, unsigned limit = 0) {
  IsolatedCall c;
  c.program = "/bin/sh";
  c.args = {"-c", script};
  c.time_limit_seconds = limit;
  return c;
}

// Everything the child sends, until the end of data.
bool read_all(int fd, std::string& got) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    got.append(buf, std::size_t(n));
  }
}

TEST(IsolatedProcess, InputAndOutputPassWholeAndTheExitCodeIsKept) {
  // More than a pipe holds, so the child blocks until the caller reads.
  std::string sent(1 << 20, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = char('a' + i % 26);
  const MemoryInput input(sent.data(), sent.size());
  ASSERT_GE(input.fd(), 0);
  IsolatedCall c = shell("cat >&3; exit 5");
  c.input_fd = input.fd();
  std::string got;
  const IsolatedRun r = RunIsolated(c, [&](int fd) { return read_all(fd, got); });
  EXPECT_TRUE(r.started && r.reader_ok && r.exited);
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_FALSE(r.ok());  // only exit code 0 counts as done
  EXPECT_EQ(got, sent);
}

// Descriptors of the caller (another thread's pipe, say) are not held open by the child, and its
// standard output is not the caller's.
TEST(IsolatedProcess, ChildHoldsOnlyItsReplyPipe) {
  int other[2];
  ASSERT_EQ(::pipe(other), 0);
  // Without close-on-exec, as a careless library opens them, and above what ls opens itself.
  ASSERT_EQ(::dup2(other[0], 60), 60);
  ASSERT_EQ(::dup2(other[1], 61), 61);
  ::close(other[0]);
  ::close(other[1]);
  std::string got;
  const IsolatedRun r =
      RunIsolated(shell("ls /proc/self/fd >&3; echo noise"), [&](int fd) { return read_all(fd, got); });
  ::close(60);
  ::close(61);
  EXPECT_TRUE(r.ok());
  // ls's own directory handle shows as one more.
  EXPECT_EQ(got.substr(0, 8), "0\n1\n2\n3\n") << got;
  EXPECT_EQ(got.find("60\n"), std::string::npos) << got;
  EXPECT_EQ(got.find("61\n"), std::string::npos) << got;
  EXPECT_EQ(got.find("noise"), std::string::npos);
}

TEST(IsolatedProcess, CrashesHangsAndStopsEndTheChildOnly) {
  struct Case {
    const char* name;
    const char* script;
    unsigned limit;
    bool reader_gives_up, stop_later;
    int signal;
    bool timed_out, stopped;
  };
  const Case cases[] = {
      {"crash", "kill -SEGV $$", 0, false, false, SIGSEGV, false, false},
      {"reader gives up on an endless child", "while :; do :; done", 0, true, false, SIGTERM, false, false},
      {"hang past the limit", "exec sleep 60", 1, false, false, SIGTERM, true, false},
      {"stop flag", "exec sleep 60", 0, false, true, SIGTERM, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> stop{false};
    IsolatedCall call = shell(c.script, c.limit);
    call.stop = &stop;
    std::thread stopper;
    if (c.stop_later)
      stopper = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
      });
    const auto start = std::chrono::steady_clock::now();
    std::string got;
    const IsolatedRun r = RunIsolated(call, [&](int fd) { return c.reader_gives_up ? false : read_all(fd, got); });
    if (stopper.joinable()) stopper.join();
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_EQ(r.timed_out, c.timed_out);
    EXPECT_EQ(r.stopped, c.stopped);
    // Far below the child's own 60 s: the caller did not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
  IsolatedCall missing;
  missing.program = "/nonexistent/program";
  EXPECT_FALSE(RunIsolated(missing, [](int) { return true; }).started);
}

}  // namespace isolated_process_test
