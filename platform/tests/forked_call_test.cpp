// Work run in a forked child: its output reaches the parent, and its crash does not.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/forked_call.h"

using namespace pav::platform;

namespace {

TEST(ForkedCall, OutputArrivesWholeAndExitCodeIsKept) {
  // More than a pipe holds, so the child blocks until the parent reads.
  std::vector<char> sent(1 << 20);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = char(i * 7);
  std::vector<char> got(sent.size());
  const auto r = RunForked([&](int fd) { return WriteFully(fd, sent.data(), sent.size()) ? 5 : 1; },
                           [&](int fd) { return ReadFully(fd, got.data(), got.size()); });
  EXPECT_TRUE(r.started && r.reader_ok && r.exited);
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_FALSE(r.ok());  // only exit code 0 counts as done
  EXPECT_EQ(got, sent);
}

// Descriptors of the parent (another thread's pipe, say) are not held open by the child.
TEST(ForkedCall, ChildKeepsOnlyItsPipe) {
  int other[2];
  ASSERT_EQ(::pipe(other), 0);
  char seen = 0;
  const auto r = RunForked(
      [&](int fd) {
        const char open = ::fcntl(other[0], F_GETFD) >= 0 || ::fcntl(other[1], F_GETFD) >= 0 ? 1 : 0;
        return WriteFully(fd, &open, 1) ? 0 : 1;
      },
      [&](int fd) { return ReadFully(fd, &seen, 1); });
  ::close(other[0]);
  ::close(other[1]);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(seen, 0);
}

TEST(ForkedCall, CrashesAndEarlyEndsStayInTheChild) {
  struct Case {
    const char* name;
    std::function<int(int)> child;
    int signal, exit_code;  // how the child ended
  };
  // The reader sees the end of data only once the child is gone, so the child's own end is kept.
  const Case cases[] = {
      {"segfault", [](int) { return ::raise(SIGSEGV), 0; }, SIGSEGV, -1},
      {"abort", [](int) { return std::abort(), 0; }, SIGABRT, -1},
      {"throws", [](int) -> int { throw std::runtime_error("x"); }, 0, 2},
      {"short", [](int fd) { return WriteFully(fd, "ab", 2) ? 0 : 1; }, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char buf[4];
    const auto r = RunForked(c.child, [&](int fd) { return ReadFully(fd, buf, sizeof buf); });
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.reader_ok);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_EQ(r.exit_code, c.exit_code);
  }
  // A reader that gives up does not wait for a child that never ends.
  const auto r = RunForked([](int) {
    for (;;) ::pause();
    return 0;
  }, [](int) { return false; });
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.signal, SIGKILL);
  // Nor for one that hangs while the reader waits: the time limit ends it.
  const auto hung = RunForked([](int) {
    for (;;) ::pause();
    return 0;
  }, [](int fd) { char c; return ReadFully(fd, &c, 1); }, 1);
  EXPECT_FALSE(hung.reader_ok);
  EXPECT_EQ(hung.signal, SIGALRM);
}

}  // namespace
