/*
 * Starts a program through two forks and learns over a pipe whether exec worked. The middle
 * process opens a new session, forks once more and exits, so the caller's waitpid is short and the
 * program is not the caller's child. A failed second fork or exec sends its errno through the
 * pipe; a successful exec closes the write end, and the caller reads end of file instead.
 */
#include "shellmenu/detached_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/forked_call.h"

namespace pav::shellmenu {

bool start_detached(const std::vector<std::string>& argv, std::string& error) {
  if (argv.empty() || argv[0].empty()) {
    error = "no program to start";
    return false;
  }
  // Everything the children need is made before fork: after it only async-signal-safe calls.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
    return false;
  }
  const pid_t middle = ::fork();
  if (middle < 0) {
    // close may change errno, so it is saved first.
    const int e = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    error = std::string("cannot start ") + argv[0] + ": " + std::strerror(e);
    return false;
  }
  if (middle == 0) {
    ::close(fds[0]);
    ::setsid();
    const pid_t child = ::fork();
    if (child < 0) {
      const int e = errno;
      platform::WriteFully(fds[1], &e, sizeof e);
      ::_exit(1);
    }
    if (child > 0) ::_exit(0);
    // Blocked signals stay blocked across exec, so the mask inherited from the caller is emptied
    // here.
    sigset_t all;
    ::sigemptyset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) {
      ::dup2(null_fd, 0);
      if (null_fd > 2) ::close(null_fd);
    }
    // Only the error pipe (closed by exec) stays open above the standard streams.
    for (int fd = 3; fd < fds[1]; ++fd) ::close(fd);
    ::close_range(static_cast<unsigned>(fds[1]) + 1, UINT_MAX, 0);
    ::execv(args[0], args.data());
    const int e = errno;
    platform::WriteFully(fds[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int child_errno = 0;
  // A whole int arrives only after a failure. The caller's own write end must be closed by now, or
  // this read would never see end of file.
  const bool failed = platform::ReadFully(fds[0], &child_errno, sizeof child_errno);
  ::close(fds[0]);
  if (failed) {
    error = std::string("cannot start ") + argv[0] + ": " + std::strerror(child_errno);
    return false;
  }
  return true;
}

}  // namespace pav::shellmenu
