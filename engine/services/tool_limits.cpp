/*
 * Works out how long an outside tool may run and how much memory it may take, from the largest
 * file among its arguments, the machine's memory, the caller and the environment. Separately, it
 * keeps the reason for the last limit hit until it is cleared.
 */
#include "engine/services/tool_limits.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace pav {

namespace {

namespace fs = std::filesystem;

// One per thread, so parallel workers do not see each other's reasons.
thread_local std::string limit_reason;

long long env_number(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return 0;
  char* end = nullptr;
  const long long n = std::strtoll(v, &end, 10);
  // 0 means "no override": unset, empty, zero, negative or trailing text, as in "30s".
  return end && *end == '\0' && n > 0 ? n : 0;
}

unsigned long long machine_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(size) : 0;
}

// The largest file an argument names ("--opt=/path" included).
unsigned long long largest_named_file(const std::vector<std::string>& args) {
  unsigned long long largest = 0;
  for (const std::string& a : args) {
    const std::size_t eq = a.find('=');
    const std::string path = a.rfind("--", 0) == 0 && eq != std::string::npos ? a.substr(eq + 1) : a;
    // Only absolute paths count; options and relative names are passed over.
    if (path.empty() || path[0] != '/') continue;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (!ec) largest = std::max<unsigned long long>(largest, size);
  }
  return largest;
}

}  // namespace

TToolLimits tool_limits(const std::vector<std::string>& args, int caller_timeout_ms) {
  constexpr unsigned long long kMiB = 1ull << 20;
  TToolLimits l;
  const unsigned long long largest = largest_named_file(args), mb = largest / kMiB;
  // A 10 MiB file gives 300 + 600 = 900 s; from 55 MiB the hour applies.
  l.time_ms = static_cast<int>(std::min<unsigned long long>(300 + 60 * mb, 3600) * 1000);
  if (caller_timeout_ms > 0) l.time_ms = caller_timeout_ms;
  if (const long long s = env_number("PAV_TOOL_SECONDS")) l.time_ms = static_cast<int>(std::min<long long>(l.time_ms, s * 1000));
  // A tool may map the files it reads: they count against its address space.
  l.memory_bytes = std::max({2048 * kMiB, machine_memory() / 2, 2 * largest + 1024 * kMiB});
  if (const long long m = env_number("PAV_TOOL_MEMORY_MB")) l.memory_bytes = static_cast<unsigned long long>(m) * kMiB;
  return l;
}

std::string tool_limit_reason() { return limit_reason; }
void clear_tool_limit_reason() { limit_reason.clear(); }
void note_tool_limit(const std::string& reason) { limit_reason = reason; }

}  // namespace pav
