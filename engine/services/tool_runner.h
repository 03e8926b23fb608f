#pragma once
// The one way the engine runs outside tools. A command is a program and an argument vector,
// built element by element: nothing goes through a shell, so a file name can never change what
// a command does. "<" and ">" of a written command line become the stdin_file and stdout_file
// of the child. Waits look every 200 ms, end on `stop_tools` or a limit (tool_limits.h), and
// kill the child's process group; every tool dies with the engine, by SIGKILL too.
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/tool_command.h"

namespace pav {

// Set by the job at its end to make every running wait kill its child tree; cleared at its start.
extern std::atomic<bool> stop_tools;
// Set by SIGTERM, SIGINT or SIGHUP: the job hands out no further entries and ends. Never cleared.
extern std::atomic<bool> stop_job;
// Set when a command named a tool that is not there; stays set until the job clears it.
extern std::atomic<bool> tool_missing;

// Show state of the child's window. Tools never get a terminal or window here, so this is only
// kept so that calls read as the conversion code writes them.
inline constexpr int kHidden = 0;

// Results besides the child's own exit code.
inline constexpr int kRunNotStarted = -1;  // program not found or the child could not start
inline constexpr int kRunEndedEarly = -2;  // stop flag, time-out or a failed wait: tree killed
// A child that died of signal s gives 128 + s, as a shell reports it.

using platform::ToolCommand;
using platform::resolve_tool_program;

// The source file of "exiftool -TagsFromFile SRC". exiftool reads "%d", "%f", "%e" in that name
// as parts of the target's name and has no escape for "%": a path holding "%" is handed over
// as a link of a plain temporary name, named relative to its folder, where the tool must run
// (run it with exec_cmd_in_dir(cmd, folder()) when folder() is not empty). The link goes with
// the object.
class ExiftoolSource {
 public:
  explicit ExiftoolSource(const std::string& path);
  ~ExiftoolSource();
  ExiftoolSource(const ExiftoolSource&) = delete;
  ExiftoolSource& operator=(const ExiftoolSource&) = delete;
  const std::string& arg() const { return arg_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::string arg_, link_;
  std::filesystem::path folder_;
};


// Runs the command; looks every 200 ms; honours stop_tools; sets tool_missing when the program is
// not there. Returns the exit code, kRunNotStarted or kRunEndedEarly.
int run_and_wait(const ToolCommand& cmd, int show = kHidden);
// The same: the command-interpreter form of a command line is the argument vector here too,
// with its redirections done as file descriptors of the child.
int run_cmd_and_wait(const ToolCommand& cmd, int show = kHidden);
// As run_cmd_and_wait, without the missing-tool test, and with a limit: above 0, the tree is
// killed at the first 200 ms look after `timeout_ms` has passed. 0 or less: no limit.
int run_cmd_and_wait_timeout(const ToolCommand& cmd, int show, int timeout_ms);
// The same, also stopped (its tree killed) once `stop` turns true; watched every 20 ms.
int run_cmd_and_wait_timeout(const ToolCommand& cmd, int show, int timeout_ms, const std::atomic<bool>& stop);
// Waits without limit: no stop flag, no missing-tool test.
int run_and_wait_forever(const ToolCommand& cmd, int show = kHidden);

// The calls the rest of the engine makes: hidden, then a 1 ms pause.
int exec_cmd(const ToolCommand& cmd);
// As exec_cmd, with `folder` as the child's working folder; ours does not change, so parallel
// workers never disturb each other. Relative redirection files are taken inside `folder`.
int exec_cmd_in_dir(const ToolCommand& cmd, const std::filesystem::path& folder);
int exec_cmd_timeout(const ToolCommand& cmd, int timeout_ms);

}  // namespace pav
