/*
 * Runs a function in a forked copy and brings its reason back through a pipe, as a 4-byte length
 * and then the text. The first lambda runs in the copy, where changes to memory stay; the second
 * runs in the caller and fills its reason.
 */
#include "engine/services/forked_work.h"

#include <algorithm>
#include <cstdint>

#include "platform/forked_call.h"

namespace pav {

namespace {
constexpr std::uint32_t kMaxReason = 4000;
}

std::string run_forked_work(const std::function<std::string()>& work, unsigned time_limit_seconds) {
  std::string reason;
  const auto r = platform::RunForked(
      [&](int fd) {
        const std::string why = work();
        const std::uint32_t n = std::uint32_t(std::min<std::size_t>(why.size(), kMaxReason));
        platform::WriteFully(fd, &n, sizeof n);
        platform::WriteFully(fd, why.data(), n);
        return why.empty() ? 0 : 1;
      },
      [&](int fd) {
        std::uint32_t n = 0;
        if (!platform::ReadFully(fd, &n, sizeof n) || n > kMaxReason) return false;
        reason.resize(n);
        return platform::ReadFully(fd, reason.data(), n);
      },
      time_limit_seconds);
  if (!r.started) return "the converter could not be started";
  // Tested before the exit code, which says nothing about the work unless the copy exited normally
  // and its reply came whole.
  if (!r.reader_ok || !r.exited)
    return r.signal != 0 ? "the converter stopped on signal " + std::to_string(r.signal)
                         : "the converter stopped unexpectedly";
  return r.exit_code == 0 ? std::string() : (reason.empty() ? "the converter failed" : reason);
}

}  // namespace pav
