#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace pav::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Orphans of a killed group (a shell's background job, say) are handed to the nearest
// subreaper. Being that ourselves lets kill_tree reap them, so they neither linger as zombies
// under an init that does not reap nor keep the group alive.
void become_subreaper_once() {
  static std::once_flag once;
  std::call_once(once, [] { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); });
}

WaitResult from_status(int status) {
  WaitResult r;
  if (WIFEXITED(status)) {
    r.end = WaitEnd::Exited;
    r.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.end = WaitEnd::Signaled;
    r.signal = WTERMSIG(status);
    r.exit_code = 128 + r.signal;
  }
  return r;
}

bool group_gone(pid_t pgid) { return ::kill(-pgid, 0) != 0 && errno == ESRCH; }

// RAII for the two posix_spawn records.
struct SpawnRecords {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnRecords() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnRecords() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnRecords(const SpawnRecords&) = delete;
  SpawnRecords& operator=(const SpawnRecords&) = delete;
};

int add_redirect(posix_spawn_file_actions_t* fa, int fd, const Redirect& r, bool input) {
  switch (r.kind) {
    case Redirect::Kind::Inherit:
      return 0;
    case Redirect::Kind::Null:
      return posix_spawn_file_actions_addopen(fa, fd, "/dev/null", input ? O_RDONLY : O_WRONLY, 0);
    case Redirect::Kind::File:
      if (input) return posix_spawn_file_actions_addopen(fa, fd, r.path.c_str(), O_RDONLY, 0);
      return posix_spawn_file_actions_addopen(fa, fd, r.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                              0666);
    case Redirect::Kind::Descriptor:
      return r.fd < 0 ? EBADF : posix_spawn_file_actions_adddup2(fa, r.fd, fd);
    case Redirect::Kind::Append:
      if (input) return posix_spawn_file_actions_addopen(fa, fd, r.path.c_str(), O_RDONLY, 0);
      return posix_spawn_file_actions_addopen(fa, fd, r.path.c_str(),
                                              O_WRONLY | O_CREAT | O_APPEND, 0666);
  }
  return EINVAL;
}

}  // namespace

ChildProcess::ChildProcess(pid_t pid) : pid_(pid) {
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), pidfd_(other.pidfd_), finished_(other.finished_), result_(other.result_) {
  other.pid_ = -1;
  other.pidfd_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    reset();
    pid_ = other.pid_;
    pidfd_ = other.pidfd_;
    finished_ = other.finished_;
    result_ = other.result_;
    other.pid_ = -1;
    other.pidfd_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() { reset(); }

void ChildProcess::reset() noexcept {
  if (pid_ > 0) {
    if (!finished_)
      kill_tree();
    else
      reap_group_members();
  }
  if (pidfd_ >= 0) ::close(pidfd_);
  pid_ = -1;
  pidfd_ = -1;
  finished_ = false;
  result_ = {};
}

ChildProcess ChildProcess::spawn(const std::vector<std::string>& argv, const SpawnOptions& options,
                                 std::error_code& ec) {
  ec.clear();
  if (argv.empty() || argv[0].empty()) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return {};
  }
  become_subreaper_once();

  SpawnRecords rec;
  int rc = 0;
  // The working folder comes first, so relative redirection paths resolve inside it,
  // as they would after a change of folder in a shell.
  if (!options.working_dir.empty())
    rc = posix_spawn_file_actions_addchdir_np(&rec.actions, options.working_dir.c_str());
  if (rc == 0) rc = add_redirect(&rec.actions, 0, options.in, true);
  if (rc == 0) rc = add_redirect(&rec.actions, 1, options.out, false);
  if (rc == 0) {
    if (options.err_to_out)
      rc = posix_spawn_file_actions_adddup2(&rec.actions, 1, 2);
    else
      rc = add_redirect(&rec.actions, 2, options.err, false);
  }
  int keep_below = 3;
  for (const auto& [ours, theirs] : options.give_fds) {
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&rec.actions, ours, theirs);
    keep_below = std::max(keep_below, theirs + 1);
  }
  // No handle of ours leaks into the child, whoever opened it without close-on-exec.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&rec.actions, keep_below);

  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
    sigaddset(&defaults, s);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  flags |= options.new_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
  if (rc == 0) rc = posix_spawnattr_setflags(&rec.attr, flags);
  if (rc == 0 && !options.new_session) rc = posix_spawnattr_setpgroup(&rec.attr, 0);

  if (rc == 0) rc = posix_spawnattr_setsigmask(&rec.attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&rec.attr, &defaults);
  if (rc != 0) {
    ec = std::error_code(rc, std::generic_category());
    return {};
  }

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The caller's environment, less the names the options set anew, then those entries.
  char** envp = environ;
  std::vector<char*> env;
  if (!options.env.empty()) {
    auto set_here = [&](const char* entry) {
      for (const std::string& e : options.env) {
        const std::size_t n = e.find('=') + 1;
        if (std::strncmp(entry, e.c_str(), n) == 0) return true;
      }
      return false;
    };
    for (char** e = environ; e && *e; ++e)
      if (!set_here(*e)) env.push_back(*e);
    for (const std::string& e : options.env) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    envp = env.data();
  }

  pid_t pid = -1;
  const bool by_path = argv[0].find('/') != std::string::npos;
  rc = by_path ? posix_spawn(&pid, args[0], &rec.actions, &rec.attr, args.data(), envp)
               : posix_spawnp(&pid, args[0], &rec.actions, &rec.attr, args.data(), envp);
  if (rc != 0) {
    ec = std::error_code(rc, std::generic_category());
    return {};
  }
  // posix_spawn sets no idle policy; lowering our own child's priority needs no rights.
  if (options.idle_priority) ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 19);
  return ChildProcess(pid);
}

bool ChildProcess::try_reap() {
  if (finished_) return true;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    result_ = from_status(status);
    finished_ = true;
  } else if (r < 0) {
    // ECHILD: someone else reaped it; nothing more can be learnt.
    result_ = {};
    finished_ = true;
  }
  return finished_;
}

void ChildProcess::reap_group_members() {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(-pid_, &status, WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    if (r == pid_ && !finished_) {
      result_ = from_status(status);
      finished_ = true;
    }
  }
}

bool ChildProcess::step(milliseconds poll, bool& wait_failed) {
  if (pidfd_ >= 0) {
    pollfd p{pidfd_, POLLIN, 0};
    const auto step_end = Clock::now() + poll;
    for (;;) {
      auto left = std::chrono::duration_cast<milliseconds>(step_end - Clock::now());
      int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (n >= 0) break;
      if (errno != EINTR) {
        wait_failed = true;
        break;
      }
    }
  } else {
    // No pidfd: look every few milliseconds so an ending child is still seen at once.
    const auto step_end = Clock::now() + poll;
    while (Clock::now() < step_end && !try_reap())
      std::this_thread::sleep_for(milliseconds{5});
  }
  if (try_reap()) {
    reap_group_members();
    return true;
  }
  return false;
}

bool ChildProcess::wait_step(milliseconds poll) {
  if (!valid()) return true;
  if (finished_) return true;
  bool failed = false;
  if (step(poll.count() > 0 ? poll : milliseconds{1}, failed)) return true;
  if (!failed) return false;
  std::this_thread::sleep_for(poll);  // a failing poll must not make the caller spin
  if (!try_reap()) return false;
  reap_group_members();
  return true;
}

WaitResult ChildProcess::wait(milliseconds poll, const std::atomic<bool>* stop, milliseconds limit) {
  if (!valid()) return {};
  if (finished_) return result_;
  if (poll.count() <= 0) poll = milliseconds{1};
  const auto start = Clock::now();
  for (;;) {
    bool wait_failed = false;
    if (step(poll, wait_failed)) return result_;
    WaitEnd end;
    if (wait_failed)
      end = WaitEnd::Error;
    else if (stop && stop->load())
      end = WaitEnd::Stopped;
    else if (limit.count() > 0 && Clock::now() - start > limit)
      end = WaitEnd::TimedOut;
    else
      continue;
    kill_tree();
    result_.end = end;
    return result_;
  }
}

WaitResult ChildProcess::wait_forever() {
  if (!valid()) return {};
  if (!finished_) {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    result_ = r == pid_ ? from_status(status) : WaitResult{};
    finished_ = true;
  }
  reap_group_members();
  return result_;
}

pid_t ChildProcess::detach() {
  const pid_t pid = pid_;
  if (pid > 0 && !finished_) {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  if (pidfd_ >= 0) ::close(pidfd_);
  pid_ = -1;
  pidfd_ = -1;
  finished_ = false;
  result_ = {};
  return pid;
}

void ChildProcess::kill_tree(milliseconds grace) {
  if (!valid()) return;
  if (finished_) {
    reap_group_members();
    return;
  }
  // The unreaped leader keeps the group id reserved, so signalling -pid cannot reach a stranger.
  ::kill(-pid_, SIGTERM);
  const auto deadline = Clock::now() + grace;
  while (Clock::now() < deadline) {
    try_reap();
    reap_group_members();
    if (finished_ && group_gone(pid_)) return;
    std::this_thread::sleep_for(milliseconds{5});
  }
  ::kill(-pid_, SIGKILL);
  if (!finished_) {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    result_ = r == pid_ ? from_status(status) : WaitResult{};
    finished_ = true;
  }
  // Members dying of SIGKILL reach us as orphans a moment later; reap them, bounded in time
  // for members that some other parent keeps.
  const auto settle = Clock::now() + milliseconds{500};
  do {
    reap_group_members();
    if (group_gone(pid_)) return;
    std::this_thread::sleep_for(milliseconds{2});
  } while (Clock::now() < settle);
}

}  // namespace pav::platform
