#include "platform/forked_call.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace pav::platform {

namespace {

struct Fd {
  int fd = -1;
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// A forked child that is killed and reaped unless it was waited for.
struct Forked {
  pid_t pid = -1;
  Forked() = default;
  Forked(const Forked&) = delete;
  Forked& operator=(const Forked&) = delete;
  ~Forked() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
  }
  int wait() {
    int st = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
    }
    pid = -1;
    return r < 0 ? -1 : st;
  }
};

[[noreturn]] void childMain(const std::function<int(int)>& Child, int readFd, int writeFd, unsigned limit) {
  ::close(readFd);
  // Pipes of calls other threads run at the same moment must not be held open here: their
  // readers would wait for this child too.
  if (writeFd > 3) ::close_range(3, static_cast<unsigned>(writeFd) - 1, 0);
  ::close_range(static_cast<unsigned>(writeFd) + 1, ~0U, 0);
  // A fault ends the copy by its signal, quietly; sanitizer or debugger handlers of the parent
  // have nothing to report about a library's crash on a damaged file.
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(s, SIG_DFL);
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGALRM, SIG_DFL);
  if (limit > 0) ::alarm(limit);
  int rc = 3;
  try {
    rc = Child(writeFd);
  } catch (...) {
    rc = 2;
  }
  // The write end closes with the process, so the reader's end of data means the child is gone.
  ::_exit(rc);
}

}  // namespace

ForkedCallResult RunForked(const std::function<int(int)>& Child, const std::function<bool(int)>& Reader,
                           unsigned TimeLimitSeconds) {
  ForkedCallResult res;
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return res;
  Fd rd, wr;
  rd.fd = p[0];
  wr.fd = p[1];
  Forked child;
  child.pid = ::fork();
  if (child.pid < 0) return res;
  if (child.pid == 0) childMain(Child, rd.fd, wr.fd, TimeLimitSeconds);
  res.started = true;
  wr.reset();  // the read end sees the end of data once the child is gone
  res.reader_ok = Reader(rd.fd);
  // A reader that gave up may leave the child blocked on a full pipe, or looping: end it.
  if (!res.reader_ok) ::kill(child.pid, SIGKILL);
  rd.reset();
  const int st = child.wait();
  if (st >= 0 && WIFEXITED(st)) {
    res.exited = true;
    res.exit_code = WEXITSTATUS(st);
  } else if (st >= 0 && WIFSIGNALED(st)) {
    res.signal = WTERMSIG(st);
  }
  return res;
}

bool WriteFully(int Fd, const void* Data, std::size_t Size) {
  const char* p = static_cast<const char*>(Data);
  while (Size > 0) {
    const ssize_t n = ::write(Fd, p, Size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    Size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadFully(int Fd, void* Data, std::size_t Size) {
  char* p = static_cast<char*>(Data);
  while (Size > 0) {
    const ssize_t n = ::read(Fd, p, Size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    Size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace pav::platform
