#include "engine/services/tool_runner.h"

#include "engine/services/run_end_reason.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "engine/services/temp_names.h"
#include "engine/services/tool_limits.h"
#include "platform/process.h"
#include "platform/tools.h"

namespace pav {

std::atomic<bool> stop_tools{false};
std::atomic<bool> stop_job{false};

std::string ended_early_reason(const std::string& what, int limit_ms) {
  if (stop_job.load()) return what + " was stopped (the job was stopped)";
  return what + " did not finish within " + std::to_string(limit_ms / 1000) + " s and was stopped";
}
std::atomic<bool> tool_missing{false};

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// How often a running tool's group is looked at (its memory, the stop flag, the time).
constexpr milliseconds kSample{200};

enum class WaitMode { Polled, Forever };

struct RunHow {
  bool test_missing = false;
  WaitMode mode = WaitMode::Polled;
  int timeout_ms = 0;
  fs::path folder;
  const std::atomic<bool>* stop = nullptr;  // the caller's own flag, beside stop_tools
};

// Steps of the wait that also watches a caller's flag: a caller that gives one is waiting for
// the child's end to go on.
constexpr milliseconds kStopPoll{20};

RunHow how_of(bool test_missing, WaitMode mode, int timeout_ms = 0, fs::path folder = {}) {
  RunHow s;
  s.test_missing = test_missing;
  s.mode = mode;
  s.timeout_ms = timeout_ms;
  s.folder = std::move(folder);
  return s;
}

// The tool's name for a reason: the program, or the one a sandbox runs.
std::string tool_name(const ToolCommand& cmd, const fs::path& program) {
  if (program.filename() == "bwrap")
    for (std::size_t i = 0; i + 1 < cmd.args.size(); ++i)
      if (cmd.args[i] == "--") return fs::path(cmd.args[i + 1]).filename().string();
  return program.filename().string();
}

// A tool whose resident size came near its limit ran out of memory there: what it could not
// get, it did not need less. Some tools end "successfully" after a failed allocation, so the
// exit code does not tell; the reason counts only where the file fails. Half: the samples
// miss the last moments before the tool gives up.
bool near_memory_limit(const platform::WaitResult& r, unsigned long long limit) {
  return static_cast<unsigned long long>(r.peak_kib) * 1024 * 2 >= limit;
}

int run(const ToolCommand& cmd, const RunHow& how) {
  const fs::path program = resolve_tool_program(cmd.program);
  if (program.empty()) {
    if (how.test_missing) tool_missing = true;
    return kRunNotStarted;
  }
  std::vector<std::string> argv;
  argv.reserve(cmd.args.size() + 1);
  argv.push_back(program.string());
  argv.insert(argv.end(), cmd.args.begin(), cmd.args.end());

  // A private temporary folder lives exactly as long as the run.
  struct PrivateTemp {
    fs::path path;
    ~PrivateTemp() {
      std::error_code ec;
      if (!path.empty()) fs::remove_all(path, ec);
    }
  } temp;
  platform::SpawnOptions options = platform::spawn_options(cmd, how.folder);
  // Every tool dies with the engine, however it ends, and has limits.
  const TToolLimits limits = tool_limits(cmd.args, how.timeout_ms);
  options.die_with_parent = true;
  options.memory_limit = limits.memory_bytes;
  options.limit_data_only = cmd.reserves_address_space;
  const int timeout_ms = how.mode == WaitMode::Forever ? 0 : limits.time_ms;
  std::error_code ec;
  if (cmd.private_temp) {
    temp.path = make_temp_name();
    if (!fs::create_directory(temp.path, ec) || ec) {
      temp.path.clear();
      return kRunNotStarted;
    }
    for (const char* name : {"TMPDIR=", "TMP=", "TEMP="}) options.env.push_back(name + temp.path.string());
  }
  platform::ChildProcess child = platform::ChildProcess::spawn(argv, options, ec);
  if (!child.valid()) return kRunNotStarted;

  int result = kRunEndedEarly;
  const auto start = std::chrono::steady_clock::now();
  platform::WaitResult r;
  bool late = false;
  long peak_kib = 0;
  if (how.mode == WaitMode::Forever) {
    r = child.wait_forever();
  } else {
    // Short steps. A sandboxed tool is no child of ours, so its group's resident size is
    // sampled between them; a child's own use (and its children's) comes with its end.
    const milliseconds step = how.stop ? kStopPoll : kSample;
    const bool sample = program.filename() == "bwrap";
    for (;;) {
      if (child.wait_step(step)) {
        r = child.result();
        break;
      }
      if (sample) peak_kib = std::max(peak_kib, platform::group_peak_kib(child.pid()));
      late = timeout_ms > 0 && std::chrono::steady_clock::now() - start >= milliseconds{timeout_ms};
      if (stop_tools || (how.stop && *how.stop) || late) {
        child.kill_tree();
        break;
      }
    }
  }
  r.peak_kib = std::max(r.peak_kib, peak_kib);
  if (r.ended_by_itself()) result = r.exit_code;
  const std::string name = tool_name(cmd, program);
  if (late && !stop_tools && !stop_job)
    note_tool_limit(name + " did not finish within its time limit of " + std::to_string(timeout_ms / 1000) +
                    " s and was stopped");
  else if (near_memory_limit(r, limits.memory_bytes))
    note_tool_limit(name + " reached its memory limit of " + std::to_string(limits.memory_bytes >> 20) + " MB");
  return result;
}

}  // namespace

int run_and_wait(const ToolCommand& cmd, int /*show*/) { return run(cmd, how_of(true, WaitMode::Polled)); }

int run_cmd_and_wait(const ToolCommand& cmd, int /*show*/) {
  return run(cmd, how_of(true, WaitMode::Polled));
}

int run_cmd_and_wait_timeout(const ToolCommand& cmd, int /*show*/, int timeout_ms) {
  return run(cmd, how_of(false, WaitMode::Polled, timeout_ms));
}

int run_cmd_and_wait_timeout(const ToolCommand& cmd, int /*show*/, int timeout_ms, const std::atomic<bool>& stop) {
  RunHow how = how_of(false, WaitMode::Polled, timeout_ms);
  how.stop = &stop;
  return run(cmd, how);
}

int run_and_wait_forever(const ToolCommand& cmd, int /*show*/) {
  return run(cmd, how_of(false, WaitMode::Forever));
}

int exec_cmd(const ToolCommand& cmd) {
  const int r = run_cmd_and_wait(cmd, kHidden);
  std::this_thread::sleep_for(milliseconds{1});
  return r;
}

int exec_cmd_in_dir(const ToolCommand& cmd, const fs::path& folder) {
  const int r = run(cmd, how_of(true, WaitMode::Polled, 0, folder));
  std::this_thread::sleep_for(milliseconds{1});
  return r;
}

int exec_cmd_timeout(const ToolCommand& cmd, int timeout_ms) {
  const int r = run_cmd_and_wait_timeout(cmd, kHidden, timeout_ms);
  std::this_thread::sleep_for(milliseconds{1});
  return r;
}

ExiftoolSource::ExiftoolSource(const std::string& path) : arg_(path) {
  if (path.find('%') == std::string::npos) return;
  std::string ext = fs::path(path).extension().string();  // kept: exiftool tells some types by it
  if (ext.find('%') != std::string::npos) ext.clear();
  link_ = make_temp_name() + ext;
  std::error_code ec;
  fs::create_symlink(fs::absolute(path, ec), link_, ec);
  folder_ = fs::path(link_).parent_path();
  arg_ = "./" + fs::path(link_).filename().string();
}

ExiftoolSource::~ExiftoolSource() {
  std::error_code ec;
  if (!link_.empty()) fs::remove(link_, ec);
}

}  // namespace pav
