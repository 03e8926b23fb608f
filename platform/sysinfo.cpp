#include "platform/sysinfo.h"

#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <utility>

namespace pav::platform {

int logical_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

int physical_cores() {
  static const int cached = [] {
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
  if (cached <= 0 || cached > logical) return logical;
  return cached;
}

namespace {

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

std::uint64_t total_memory() { return meminfo_kib("MemTotal"); }

std::uint64_t available_memory() { return meminfo_kib("MemAvailable"); }

}  // namespace pav::platform
