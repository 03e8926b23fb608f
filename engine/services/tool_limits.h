#pragma once
// What an outside tool may spend: wall-clock time and memory. A stranger's file can make a
// tool loop or grow without end (a drawing of nested references, a compressed bomb); the
// limits end it and fail that file, with the reason. PAV_TOOL_SECONDS and PAV_TOOL_MEMORY_MB
// lower them (tests, small machines).
#include <string>
#include <vector>

namespace pav {

struct TToolLimits {
  int time_ms = 0;                      // wall clock from the start
  unsigned long long memory_bytes = 0;  // address space (or data segment) of the tool
};

// The limits for a tool reading these arguments: memory from the machine (half its memory,
// at least 2 GiB, and room to map twice the largest file the arguments name), time from the
// job (5 min and 1 min more per MB of that file, at most an hour). A caller's own time limit above zero replaces the time,
// though never past the environment's.
TToolLimits tool_limits(const std::vector<std::string>& args, int caller_timeout_ms);

// Why the last tool of this thread that hit a limit was stopped, since the last clear; empty
// when none did. The file's failure names this reason before any other.
std::string tool_limit_reason();
void clear_tool_limit_reason();
// Set by the runner when a tool it ran was stopped at a limit.
void note_tool_limit(const std::string& reason);

}  // namespace pav
