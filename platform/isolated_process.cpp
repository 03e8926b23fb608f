#include "platform/isolated_process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/unique_fd.h"

namespace pav::platform {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kWatchStep{20};

// Watches the child from a thread of its own while the caller's thread reads: a reader blocked
// on the pipe cannot look at the stop flag or the clock itself. Killing the child closes the
// pipe, which ends the read.
class Watcher {
 public:
  Watcher(ChildProcess& child, const IsolatedCall& call) : child_(child), call_(call) {
    thread_ = std::thread([this] { watch(); });
  }
  ~Watcher() { finish(); }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  void give_up() { gave_up_ = true; }
  void finish() {
    if (thread_.joinable()) thread_.join();
  }
  bool stopped = false, timed_out = false;  // read after finish()

 private:
  void watch() {
    const auto start = Clock::now();
    const auto limit = std::chrono::seconds(call_.time_limit_seconds);
    while (!child_.wait_step(kWatchStep)) {
      const bool stop = call_.stop && call_.stop->load();
      const bool late = call_.time_limit_seconds > 0 && Clock::now() - start > limit;
      if (gave_up_.load() || stop || late) {
        stopped = stop;
        timed_out = late && !stop;
        child_.kill_tree();
        return;
      }
    }
  }
  ChildProcess& child_;
  const IsolatedCall& call_;
  std::atomic<bool> gave_up_{false};
  std::thread thread_;
};

}  // namespace

IsolatedRun RunIsolated(const IsolatedCall& Call, const std::function<bool(int)>& Reader) {
  IsolatedRun res;
  int p[2];
  if (Call.program.empty() || ::pipe2(p, O_CLOEXEC) != 0) return res;
  UniqueFd rd(p[0]), wr(p[1]);
  SpawnOptions o;
  // The input first: its descriptor may carry the number the reply end takes in the child.
  if (Call.input_fd >= 0) o.give_fds.push_back({Call.input_fd, 0});
  else o.in = Redirect::null();
  o.give_fds.push_back({wr.fd, kIsolatedReplyFd});
  // Libraries print to standard output; what the child has to say goes through the pipe.
  o.out = Redirect::null();
  std::vector<std::string> argv{Call.program.string()};
  argv.insert(argv.end(), Call.args.begin(), Call.args.end());
  std::error_code ec;
  ChildProcess child = ChildProcess::spawn(argv, o, ec);
  if (!child.valid()) return res;
  res.started = true;
  ::close(wr.fd);  // the read end sees the end of data once the child is gone
  wr.fd = -1;
  {
    Watcher watch(child, Call);
    try {
      res.reader_ok = Reader(rd.fd);
    } catch (...) {
      watch.give_up();
      throw;
    }
    // A reader that gave up may leave the child blocked on a full pipe, or looping: end it.
    if (!res.reader_ok) watch.give_up();
    watch.finish();
    res.stopped = watch.stopped;
    res.timed_out = watch.timed_out;
  }
  const WaitResult& end = child.result();
  if (end.end == WaitEnd::Exited && !res.stopped && !res.timed_out) {
    res.exited = true;
    res.exit_code = end.exit_code;
  } else {
    res.signal = end.signal;
  }
  return res;
}

void EnterIsolatedChild() {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(s, SIG_DFL);
}

std::filesystem::path FindOwnProgram(const std::string& Name) {
  namespace fs = std::filesystem;
  std::vector<fs::path> dirs;
  try {
    dirs.push_back(program_dir());
  } catch (const std::exception&) {
    // No program folder to be had: the other places below are asked.
  }
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&FindOwnProgram), &info) != 0 && info.dli_fname &&
      info.dli_fname[0] == '/')
    dirs.push_back(fs::path(info.dli_fname).parent_path());
  dirs.push_back(PAV_MODULE_DIR);
  for (const fs::path& d : dirs) {
    const fs::path p = d / Name;
    std::error_code ec;
    if (fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

MemoryInput::MemoryInput(const void* Data, std::size_t Size) {
  fd_ = ::memfd_create("pav-input", MFD_CLOEXEC);
  if (fd_ < 0) return;
  if (!WriteFully(fd_, Data, Size) || ::lseek(fd_, 0, SEEK_SET) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

MemoryInput::~MemoryInput() {
  if (fd_ >= 0) ::close(fd_);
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
