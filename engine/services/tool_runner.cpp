#include "engine/services/tool_runner.h"

#include "engine/services/run_end_reason.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "engine/services/temp_names.h"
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

constexpr milliseconds kPoll{500};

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
  if (how.stop) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      if (child.wait_step(kStopPoll)) {
        const platform::WaitResult& r = child.result();
        if (r.ended_by_itself()) result = r.exit_code;
        break;
      }
      const bool late = how.timeout_ms > 0 && std::chrono::steady_clock::now() - start >= milliseconds{how.timeout_ms};
      if (stop_tools || *how.stop || late) {
        child.kill_tree();
        break;
      }
    }
    return result;
  }
  const platform::WaitResult r =
      how.mode == WaitMode::Forever
          ? child.wait_forever()
          : child.wait(kPoll, &stop_tools, milliseconds{how.timeout_ms > 0 ? how.timeout_ms : 0});
  if (r.end == platform::WaitEnd::Exited || r.end == platform::WaitEnd::Signaled) result = r.exit_code;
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
