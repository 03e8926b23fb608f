#pragma once
// Running the engine for the runner: one child in its own process group, polled every 100 ms
// with a stop flag. Stopping ends the engine's group (SIGTERM, a grace, SIGKILL) and then the
// groups of tools the engine left behind: the runner is a child subreaper, so such orphans
// become its children. The runner's own process group is never signalled.
#include <atomic>
#include <string>
#include <vector>

namespace pav::runner {

inline constexpr int kEngineNotStarted = -1;
inline constexpr int kEngineStopped = -99;

struct EngineEnd {
  int code = kEngineNotStarted;  // exit code, or kEngineNotStarted / kEngineStopped
  int signal = 0;                // the signal that ended the engine by itself (crash, kill)
  std::string error;             // why it could not start
};

// Makes this process the reaper of its orphaned descendants (call once at start-up).
void become_subreaper();

// Runs the engine and waits; `stop` ends it early.
EngineEnd run_engine(const std::vector<std::string>& argv, const std::atomic<bool>& stop);

// Ends every child of this process that leads a group other than ours, with its group.
void end_orphaned_tools();

// A line for the rebuilt log when the engine ended without finishing the job; empty when it
// finished or was stopped by the user.
std::string engine_end_note(const EngineEnd& e);

}  // namespace pav::runner
