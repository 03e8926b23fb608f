#pragma once
// Processor and memory facts of this machine.
#include <cstdint>

namespace pav::platform {

// Logical processors available to this process (at least 1).
int logical_cores();
// Physical cores (distinct core ids per package in sysfs); falls back to logical_cores().
int physical_cores();
// Total and available physical memory in bytes (0 when unknown).
std::uint64_t total_memory();
std::uint64_t available_memory();

}  // namespace pav::platform
