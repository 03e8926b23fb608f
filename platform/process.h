#pragma once
// Child processes started from an argument vector, never through a shell.
// Each child leads its own process group, so that stopping it ends everything it started
// (the group is the tree we kill). Waits poll in fixed steps and watch a stop flag.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace pav::platform {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Where one of the child's standard streams goes.
struct Redirect {
  enum class Kind { Inherit, Null, File, Append, Descriptor };
  Kind kind = Kind::Inherit;
  fs::path path;  // for File (created or truncated) and Append (created or appended)
  int fd = -1;    // for Descriptor: one of ours, which the child gets as that stream

  static Redirect inherit() { return {}; }
  static Redirect null() { return {Kind::Null, {}}; }
  static Redirect file(fs::path p) { return {Kind::File, std::move(p)}; }
  static Redirect append(fs::path p) { return {Kind::Append, std::move(p)}; }
  static Redirect descriptor(int d) { return {Kind::Descriptor, {}, d}; }
};

struct SpawnOptions {
  fs::path working_dir;  // empty: the caller's current folder; the caller's own folder never changes
  Redirect in;           // File opens the path for reading
  Redirect out;
  Redirect err;
  bool err_to_out = false;  // stderr joins stdout after stdout is set up (2>&1)
  // The child leads a new session instead of a new group: no group we kill holds it, so it
  // outlives every stop and the caller itself (programs handed off, never waited for).
  bool new_session = false;
  bool idle_priority = false;  // the child runs at idle scheduling priority
  // The child and every member of its group are killed when we end, by SIGKILL too (a new
  // session's leader never is). The pid is then a guard's, the group's leader, which runs the
  // program as its child and ends as the program ends, with its exit code or signal.
  bool die_with_parent = false;
  // Above zero: the child's address space (RLIMIT_AS), or its data segment (RLIMIT_DATA) for
  // programs that reserve far more address space than they use (a browser's heaps), in bytes.
  unsigned long long memory_limit = 0;
  bool limit_data_only = false;
  // "NAME=value" entries that replace or join the caller's environment in the child only.
  std::vector<std::string> env;
  // Descriptors of ours handed to the child under its own numbers ({ours, the child's}), after
  // the redirections above; a number above 2 stays open there.
  std::vector<std::pair<int, int>> give_fds;
};

// How a wait ended.
enum class WaitEnd {
  Exited,    // ended by itself with an exit code
  Signaled,  // ended by itself through a signal (crash, or killed from outside)
  Stopped,   // the stop flag was set; the group was killed
  TimedOut,  // the time limit passed; the group was killed
  Error,     // the wait itself failed; the group was killed
};

struct WaitResult {
  WaitEnd end = WaitEnd::Error;
  int exit_code = -1;  // for Exited
  int signal = 0;      // for Signaled
  long peak_kib = 0;   // the largest resident size of the child and the children it waited for
  bool ended_by_itself() const { return end == WaitEnd::Exited || end == WaitEnd::Signaled; }
};

// Grace between SIGTERM and SIGKILL when a group is stopped.
inline constexpr milliseconds kKillGrace{250};

// One started child and its process group. Move-only; the destructor kills and reaps a child
// that is still running, so no child outlives its handle unseen.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // argv[0] is the program: a path when it holds a "/", otherwise looked up on the PATH.
  // Every descriptor of ours above 2 stays closed in the child, but those of give_fds. On failure the handle is
  // empty and ec tells why (ENOENT for a missing program, a missing input file, ...).
  static ChildProcess spawn(const std::vector<std::string>& argv, const SpawnOptions& options,
                            std::error_code& ec);

  bool valid() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }  // also the process group id
  bool finished() const { return finished_; }
  const WaitResult& result() const { return result_; }

  // Waits in steps of `poll`; after each step the wait ends when the child has ended, when
  // *stop is set, or when `limit` (if above zero) has passed since the call. A child that did
  // not end by itself is killed with its group before this returns.
  WaitResult wait(milliseconds poll, const std::atomic<bool>* stop = nullptr,
                  milliseconds limit = milliseconds{0});
  // Waits up to one step of `poll` and kills nothing: true once the child has ended by itself
  // (its group reaped), false while it runs. For callers that watch more than one flag.
  bool wait_step(milliseconds poll);
  // Waits without limit.
  WaitResult wait_forever();
  // SIGTERM to the group, up to `grace` for it to go, then SIGKILL to the group; reaps the
  // child (and any members of the group handed to us). Safe to call when already finished.
  void kill_tree(milliseconds grace = kKillGrace);
  // Gives the child up: it keeps running, is reaped in the background when it ends, and the
  // handle becomes empty. Returns its pid.
  pid_t detach();

 private:
  explicit ChildProcess(pid_t pid);
  bool try_reap();              // true once the leader is reaped
  bool step(milliseconds poll, bool& wait_failed);  // one poll step; true once ended and reaped
  void reap_group_members();    // members of our group that became our children
  void reset() noexcept;

  pid_t pid_ = -1;
  int pidfd_ = -1;  // -1 when the kernel has no pidfd; waits then poll in short steps
  bool finished_ = false;
  WaitResult result_;
};

// The largest peak resident size (VmHWM, KiB) among the live members of process group `pgid`:
// a sandbox's tool is not our child, and its use reaches no wait of ours.
long group_peak_kib(pid_t pgid);

}  // namespace pav::platform
