/*
 * Starts the engine's own program as a separate process for one named piece of work and turns each
 * way it can end into a line of text. Both sides share a small reply format: a 4-byte length, then
 * that many bytes of reason. reply_engine_work writes it in the child, the reader in
 * run_engine_work takes it in the parent, and both hold to kMaxReason.
 */
#include "engine/services/engine_work.h"

#include <algorithm>
#include <cstdint>

#include "engine/services/tool_runner.h"

namespace pav {

namespace {
constexpr std::uint32_t kMaxReason = 4000;
constexpr const char* kEngineProgram = "pavengine8";
}  // namespace

platform::IsolatedRun run_engine_process(const std::string& name, const std::vector<std::string>& args,
                                         const std::function<bool(int)>& reader, unsigned time_limit_seconds) {
  platform::IsolatedCall call;
  call.program = platform::FindOwnProgram(kEngineProgram);
  call.args = {kEngineWorkMode, name};
  call.args.insert(call.args.end(), args.begin(), args.end());
  call.time_limit_seconds = time_limit_seconds;
  call.stop = &stop_tools;
  return platform::RunIsolated(call, reader);
}

std::string run_engine_work(const std::string& name, const std::vector<std::string>& args,
                            unsigned time_limit_seconds) {
  std::string reason;
  const platform::IsolatedRun r = run_engine_process(
      name, args,
      [&](int fd) {
        std::uint32_t n = 0;
        // The length is checked before the resize, so a damaged reply cannot ask for up to 4 GB.
        if (!platform::ReadFully(fd, &n, sizeof n) || n > kMaxReason) return false;
        reason.resize(n);
        return platform::ReadFully(fd, reason.data(), n);
      },
      time_limit_seconds);
  if (!r.started) return "the converter could not be started";
  if (r.stopped) return "the converter was stopped";
  if (r.timed_out) return "the converter did not finish within " + std::to_string(time_limit_seconds) + " s";
  // Stop and time limit are named first, since a process ended by them may leave no whole reply
  // either.
  if (!r.reader_ok || !r.exited)
    return r.signal != 0 ? "the converter stopped on signal " + std::to_string(r.signal)
                         : "the converter stopped unexpectedly";
  return r.exit_code == 0 ? std::string() : (reason.empty() ? "the converter failed" : reason);
}

int reply_engine_work(const std::string& reason) {
  // A reason of 5000 bytes goes out as its first 4000; the reader would refuse a longer one.
  const std::uint32_t n = std::uint32_t(std::min<std::size_t>(reason.size(), kMaxReason));
  const bool sent = platform::WriteFully(platform::kIsolatedReplyFd, &n, sizeof n) &&
                    platform::WriteFully(platform::kIsolatedReplyFd, reason.data(), n);
  return sent && reason.empty() ? 0 : 1;
}

}  // namespace pav
