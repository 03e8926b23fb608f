#pragma once
// The GUI's runners of outside programs. A command is an argument vector (never a shell line).
// The waiting runners poll their child every 100 ms (the full-size edit's every 5 ms) and end
// it, with its whole process group, when their stop flag is set; the result is the child's exit
// code (128 + signal for a child that died of a signal), kRunNotStarted or kRunStopped.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>

#include "platform/tool_command.h"

namespace pav::gui {

using platform::ToolCommand;

inline constexpr int kRunNotStarted = -1;
inline constexpr int kRunStopped = -99;

// Runs and polls every 100 ms; `stop` may be null (no flag). The second flag, when given,
// ends the run as well.
int run_and_wait(const ToolCommand& cmd, const std::atomic<bool>* stop, const std::atomic<bool>* stop2 = nullptr);
int run_and_wait(const ToolCommand& cmd, const std::atomic<bool>* stop, const std::atomic<bool>* stop2,
                 std::chrono::milliseconds poll);

int run_and_wait_pages(const ToolCommand& cmd);    // pages_stop_flag
int run_and_wait_preview(const ToolCommand& cmd);  // preview_stop_flag
int run_and_wait_edit(const ToolCommand& cmd);     // full_edit_stop_flag
int run_and_wait_forever(const ToolCommand& cmd);  // no flag
// The page renderer's runs: pages_stop_flag (a new selection) or preview_stop_flag (the View
// window closing).
int run_and_wait_renderer(const ToolCommand& cmd);
// Commands that once went through the command interpreter run as their argument vector, with
// the same flag as the page runner.
int run_cmd_and_wait_pages(const ToolCommand& cmd);
int run_cmd(const ToolCommand& cmd);
// Once a written batch file; now the command itself, polled with preview_stop_flag.
int run_via_bat(const ToolCommand& cmd);

// Ends the process group of a child that one of the waiting runners above is still waiting
// for (the runner then returns kRunStopped) and waits for it to go. Any other pid is not
// ours to signal: 0, nothing done.
int kill_process_tree(pid_t pid);

// Starts a program that outlives us: its own session, no wait, reaped in the background.
// priority_type 1 idle, anything else normal (a raised priority needs rights we do not ask for).
// 0 started, -1 not started (the reason in *error when given).
int start_process(const ToolCommand& cmd, int priority_type = 2, std::string* error = nullptr);
bool start_detached(const ToolCommand& cmd, std::string* error = nullptr);

}  // namespace pav::gui
