#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

WaitResult from_status(int status, const rusage& use) {
  WaitResult r;
  r.peak_kib = use.ru_maxrss;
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

// A thread that lives until the process ends and runs what it is handed, one call at a time.
// Its state is never destroyed: its thread must outlive every child it starts.
struct Keeper {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::packaged_task<void()>> calls;
  Keeper() {
    std::thread([this] {
      for (;;) {
        std::packaged_task<void()> call;
        {
          std::unique_lock hold(lock);
          wake.wait(hold, [this] { return !calls.empty(); });
          call = std::move(calls.front());
          calls.pop_front();
        }
        call();
      }
    }).detach();
  }
};

void keeper_thread_runs(const std::function<void()>& f) {
  static Keeper* const keeper = new Keeper;  // see Keeper: kept to the end
  std::packaged_task<void()> call(f);
  std::future<void> done = call.get_future();
  {
    std::lock_guard hold(keeper->lock);
    keeper->calls.push_back(std::move(call));
  }
  keeper->wake.notify_one();
  done.get();
}

// waitpid for the leader, with what it used.
pid_t wait_leader(pid_t pid, int options, WaitResult& result) {
  int status = 0;
  rusage use{};
  pid_t r;
  do {
    r = ::wait4(pid, &status, options, &use);
  } while (r < 0 && errno == EINTR);
  if (r == pid) result = from_status(status, use);
  return r;
}

bool group_gone(pid_t pgid) { return ::kill(-pgid, 0) != 0 && errno == ESRCH; }

// A redirection as the child carries it out: prepared before the fork, so the child itself
// only makes system calls (the only safe thing after a fork of a threaded process).
struct ChildRedirect {
  int fd = -1;          // the child's stream
  const char* path = nullptr;
  int flags = 0;        // open flags when path is set
  int from = -1;        // otherwise: dup2(from, fd); -1 with no path: left as inherited
};

ChildRedirect redirect_of(int fd, const Redirect& r, bool input, int& rc) {
  ChildRedirect c;
  c.fd = fd;
  switch (r.kind) {
    case Redirect::Kind::Inherit:
      break;
    case Redirect::Kind::Null:
      c.path = "/dev/null";
      c.flags = input ? O_RDONLY : O_WRONLY;
      break;
    case Redirect::Kind::File:
    case Redirect::Kind::Append:
      c.path = r.path.c_str();
      c.flags = input ? O_RDONLY : O_WRONLY | O_CREAT | (r.kind == Redirect::Kind::File ? O_TRUNC : O_APPEND);
      break;
    case Redirect::Kind::Descriptor:
      if (r.fd < 0) rc = EBADF;
      c.from = r.fd;
      break;
  }
  return c;
}

// The program's path: argv[0] when it holds a "/", else the first executable of that name on
// the PATH (looked up here: the child may not allocate).
std::string program_path(const std::string& name, char** envp) {
  if (name.find('/') != std::string::npos) return name;
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  for (char** e = envp; e && *e; ++e)
    if (std::strncmp(*e, "PATH=", 5) == 0) path = *e + 5;
  std::size_t from = 0;
  for (;;) {
    const std::size_t colon = path.find(':', from);
    std::string dir = path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) return {};
    from = colon + 1;
  }
}

[[noreturn]] void child_fails(int report, int err) {
  while (::write(report, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// The two ends of a pipe whose write end only this process keeps open, to its end: a guard
// (below) sees its read end close when we end, however we end. Made once; never closed here.
struct LifePipe {
  int read = -1, write = -1;
};
const LifePipe& life_pipe() {
  static const LifePipe p = [] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return LifePipe{};
    return LifePipe{fds[0], fds[1]};
  }();
  return p;
}

// Closes every descriptor but `a` and `b` (-1: none), after a fork.
void close_all_but(int a, int b) {
  const int lo = std::min(a, b) < 0 ? std::max(a, b) : std::min(a, b), hi = std::max(a, b);
  auto shut = [](int from, unsigned to) {
    if (from < 0 || unsigned(from) > to) return;
    if (::syscall(SYS_close_range, static_cast<unsigned>(from), to, 0) != 0)
      for (unsigned f = unsigned(from); f <= std::min(to, 65535U); ++f) ::close(int(f));
  };
  if (lo < 0) return shut(0, ~0U);
  shut(0, unsigned(lo) - 1);
  if (hi != lo) shut(lo + 1, unsigned(hi) - 1);
  shut(hi + 1, ~0U);
}

// The group's leader while its program runs as the leader's child. Our death signal reaches our
// child only: a program's own children (a tool's helpers, a sandbox's inner process, which sets
// its death signal too late when we end in its first milliseconds) would outlive us. So the
// leader waits for the program and ends as it ended, and kills the whole group, itself with it,
// once our end of the life pipe closes. Runs after fork: system calls only, every signal but
// SIGKILL still blocked, so a stop's SIGTERM reaches the program and the leader follows it.
[[noreturn]] void guard_group(pid_t program, int life) {
  const int program_fd = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
  close_all_but(life, program_fd);  // the program's pipes end with the program, not with us
  for (;;) {
    pollfd p[2] = {{life, POLLIN, 0}, {program_fd, POLLIN, 0}};
    const int n = ::poll(p, program_fd >= 0 ? 2 : 1, program_fd >= 0 ? -1 : 20);
    if (n > 0 && p[0].revents != 0) ::kill(0, SIGKILL);
    int status = 0;
    const pid_t r = ::waitpid(program, &status, WNOHANG);
    if (r == program) {
      if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
      const int sig = WTERMSIG(status);
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      ::sigaction(sig, &dfl, nullptr);
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, sig);
      ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
      ::kill(::getpid(), sig);
      ::_exit(128 + sig);
    }
    if (r < 0 && errno != EINTR) ::_exit(127);
  }
}

void child_redirect(const ChildRedirect& r, int report) {
  if (r.path) {
    const int f = ::open(r.path, r.flags | O_CLOEXEC, 0666);
    if (f < 0) child_fails(report, errno);
    if (f != r.fd) {
      if (::dup2(f, r.fd) < 0) child_fails(report, errno);
      ::close(f);
    } else {
      ::fcntl(f, F_SETFD, 0);
    }
  } else if (r.from >= 0) {
    if (r.from == r.fd) {
      ::fcntl(r.fd, F_SETFD, 0);
    } else if (::dup2(r.from, r.fd) < 0) {
      child_fails(report, errno);
    }
  }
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

  int rc = 0;
  ChildRedirect streams[3] = {redirect_of(0, options.in, true, rc), redirect_of(1, options.out, false, rc),
                              redirect_of(2, options.err, false, rc)};
  if (options.err_to_out) streams[2] = ChildRedirect{2, nullptr, 0, 1};
  int keep_below = 3;
  for (const auto& given : options.give_fds) keep_below = std::max(keep_below, given.second + 1);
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
  const std::string program = program_path(argv[0], envp);
  if (program.empty()) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return {};
  }

  // The child tells a failure before its program runs through this pipe; a clean exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    ec = std::error_code(errno, std::generic_category());
    return {};
  }
  const bool pdeathsig = options.die_with_parent && !options.new_session;
  const pid_t parent = ::getpid();
  const LifePipe life = pdeathsig ? life_pipe() : LifePipe{};
  rlimit memory{};
  memory.rlim_cur = memory.rlim_max = static_cast<rlim_t>(options.memory_limit);
  const int memory_kind = options.limit_data_only ? RLIMIT_DATA : RLIMIT_AS;

  pid_t pid = -1;
  int fork_error = 0;
  auto start_child = [&] {
    // Every signal blocked across the fork: no handler of ours runs in the child before the
    // defaults are back.
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    pid = ::fork();
    if (pid == 0) {
      const int out = report[1];
      if (options.new_session ? ::setsid() < 0 : ::setpgid(0, 0) != 0) child_fails(out, errno);
      // Our end, however it comes, ends the child and its whole group: the child stays as the
      // group's guard and the program runs as its child, with the guard as the parent it dies
      // with; a parent already gone ends it now.
      pid_t dies_with = parent;
      if (pdeathsig && life.read >= 0) {
        if (::getppid() != parent) ::_exit(127);
        ::close(life.write);  // a guard holding our end would keep the other guards waiting
        const pid_t guard = ::getpid();
        const pid_t program_pid = ::fork();
        if (program_pid < 0) child_fails(out, errno);
        if (program_pid > 0) guard_group(program_pid, life.read);
        dies_with = guard;
      }
      if (pdeathsig) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (::getppid() != dies_with) ::_exit(127);
      }
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
      if (!options.working_dir.empty() && ::chdir(options.working_dir.c_str()) != 0) child_fails(out, errno);
      for (const ChildRedirect& r : streams) child_redirect(r, out);
      for (const auto& [ours, theirs] : options.give_fds) child_redirect(ChildRedirect{theirs, nullptr, 0, ours}, out);
      // No handle of ours leaks into the child, whoever opened it without close-on-exec.
      if (::syscall(SYS_close_range, static_cast<unsigned>(keep_below), ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (int f = keep_below; f < 65536; ++f)
          if (f != out) ::close(f);
      if (options.memory_limit > 0 && ::setrlimit(memory_kind, &memory) != 0) child_fails(out, errno);
      if (options.idle_priority) ::setpriority(PRIO_PROCESS, 0, 19);
      sigset_t none;
      sigemptyset(&none);
      ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
      ::execve(program.c_str(), args.data(), envp);
      child_fails(out, errno);
    }
    fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  };
  // The parent-death signal follows the thread that forked: children that die with us are
  // forked by a thread that lives as long as the process.
  if (pdeathsig)
    keeper_thread_runs(start_child);
  else
    start_child();
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    ec = std::error_code(fork_error, std::generic_category());
    return {};
  }
  int child_error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &child_error, sizeof child_error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof child_error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ec = std::error_code(child_error, std::generic_category());
    return {};
  }
  (void)rc;
  return ChildProcess(pid);
}

bool ChildProcess::try_reap() {
  if (finished_) return true;
  const pid_t r = wait_leader(pid_, WNOHANG, result_);
  if (r == pid_) {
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
  rusage use{};
  for (;;) {
    pid_t r = ::wait4(-pid_, &status, WNOHANG, &use);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    if (r == pid_ && !finished_) {
      result_ = from_status(status, use);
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
    if (wait_leader(pid_, 0, result_) != pid_) result_ = {};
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
    if (wait_leader(pid_, 0, result_) != pid_) result_ = {};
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

long group_peak_kib(pid_t pgid) {
  long peak = 0;
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  char path[300], buf[512];
  while (const dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
    const int f = ::open(path, O_RDONLY | O_CLOEXEC);
    if (f < 0) continue;
    const ssize_t n = ::read(f, buf, sizeof buf - 1);
    ::close(f);
    if (n <= 0) continue;
    buf[n] = '\0';
    // "pid (name) state ppid pgrp ...": the name may hold anything but its last ")".
    const char* close = std::strrchr(buf, ')');
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (!close || std::sscanf(close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3 || pgrp != pgid) continue;
    std::snprintf(path, sizeof path, "/proc/%s/status", e->d_name);
    std::FILE* status = std::fopen(path, "re");
    if (!status) continue;
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::max(peak, std::atol(line + 6));
    std::fclose(status);
  }
  ::closedir(proc);
  return peak;
}

}  // namespace pav::platform
