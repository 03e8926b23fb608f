/*
 * Answers questions about the machine (processors, memory, system name), counts the files in work
 * and tunes how the process uses memory. The file counters are atomics shared by the whole
 * process, and FileAtWork objects raise and lower one of them over their lifetime. The number of
 * parallel files set here divides the processors among them when library_threads is asked.
 */
#include "platform/sysinfo.h"

#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <utility>

namespace pav::platform {

int logical_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors this process may run on, which a CPU affinity mask can make fewer than
  // those online. The online count is the fallback when the call fails, for instance because the
  // kernel's mask does not fit cpu_set_t.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

namespace {
std::atomic<int> g_parallel_files{1};
std::atomic<int> g_files_at_work{0};
std::atomic<int> g_files_waiting{0};
std::atomic<void (*)()> g_file_ended{nullptr};
}  // namespace

FileAtWork::FileAtWork() { g_files_at_work.fetch_add(1); }
FileAtWork::~FileAtWork() {
  // Lowered before the listener runs, so a listener that asks files_at_work no longer counts this
  // file. The listener runs on the destroying thread and must not throw out of this destructor.
  g_files_at_work.fetch_sub(1);
  if (auto* listener = g_file_ended.load()) listener();
}
int files_at_work() { return g_files_at_work.load(); }
void set_file_ended_listener(void (*listener)()) { g_file_ended.store(listener); }
void set_files_waiting(int files) { g_files_waiting.store(files < 0 ? 0 : files); }
int files_waiting() { return g_files_waiting.load(); }

// The floor of 1 keeps library_threads from dividing by zero.
void set_parallel_files(int files) { g_parallel_files.store(files < 1 ? 1 : files); }

// 16 processors and 3 files give 5 threads each; 4 processors and 8 files would give 0, hence the
// minimum of 1.
int library_threads() { return std::max(1, logical_cores() / g_parallel_files.load()); }

int physical_cores() {
  static const int cached = [] {
    // Hardware threads of one core share the same pair, so the set's size is the core count: 8
    // processors with two threads per core give 4. The package belongs to the key because core ids
    // can repeat between packages.
    std::set<std::pair<std::string, std::string>> cores;
    const int logical = static_cast<int>(sysconf(_SC_NPROCESSORS_CONF));
    for (int cpu = 0; cpu < logical; ++cpu) {
      const std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
      std::ifstream pkg(base + "physical_package_id"), core(base + "core_id");
      std::string p, c;
      if (!(pkg >> p) || !(core >> c)) continue;
      cores.emplace(p, c);
    }
    return cores.empty() ? 0 : static_cast<int>(cores.size());
  }();
  const int logical = logical_cores();
  // The topology is read once, but the affinity is asked on each call: 8 cores with only 2
  // processors allowed give 2. An unreadable topology also falls back to the logical count.
  if (cached <= 0 || cached > logical) return logical;
  return cached;
}

namespace {

// Returns bytes, despite its name, and 0 when the key or the file is missing. The rest of each
// line is discarded because some entries have no unit.
std::uint64_t meminfo_kib(const std::string& key) {
  std::ifstream in("/proc/meminfo");
  std::string name;
  std::uint64_t value = 0;
  std::string unit;
  while (in >> name >> value) {
    std::getline(in, unit);
    if (name == key + ":") return value * 1024;
  }
  return 0;
}

}  // namespace

// The machine's memory does not change while we run: read once (every picture object asks).
std::uint64_t total_memory() {
  static const std::uint64_t bytes = meminfo_kib("MemTotal");
  return bytes;
}

std::uint64_t available_memory() { return meminfo_kib("MemAvailable"); }

}  // namespace pav::platform

namespace pav::platform {

std::string os_description(std::string_view text, std::string_view kernel) {
  std::string name;
  std::size_t pos = 0;
  // The last line sets pos to one past the size, which ends the loop even without a final newline.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.substr(0, 12) == "PRETTY_NAME=") {
      std::string_view v = line.substr(12);
      while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.remove_suffix(1);
      // Strips quotes only as a matching pair. PRETTY_NAME="Example 1" with kernel 6.1 gives:
      // Example 1 (6.1).
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
      name.assign(v);
    }
    pos = end + 1;
  }
  if (name.empty()) name = "Linux";
  return name + " (" + std::string(kernel) + ")";
}

std::string os_description() {
  std::string text;
  for (const char* p : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (std::FILE* f = std::fopen(p, "rb")) {
      char buf[4096];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
      std::fclose(f);
      break;
    }
  }
  struct utsname u{};
  const std::string kernel = ::uname(&u) == 0 ? u.release : "";
  return os_description(text, kernel);
}

void advise_large_pages(void* p, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kLarge = std::uintptr_t(2) << 20;
  // Rounds the start up and the end down to 2 MiB, so only whole large pages inside the block are
  // advised: 6 MiB starting at 3 MiB gives the range from 4 to 8 MiB. The result is ignored, as
  // this is only a hint.
  const auto from = (reinterpret_cast<std::uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(p) + size) & ~(kLarge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)p, (void)size;
#endif
}

void keep_freed_heap_memory() {
  // Blocks below 32 MiB then normally come from the heap instead of mappings of their own, which
  // free would hand straight back to the system. The heap's top is trimmed only once more than 64
  // MiB lies free there.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace pav::platform
