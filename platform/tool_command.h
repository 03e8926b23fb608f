#pragma once
// A command for an outside tool: a program and an argument vector, built element by element, so
// that nothing goes through a shell and a file name can never change what a command does.
// "<" and ">" of a written command line become the stdin_file and stdout_file of the child.
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/process.h"

namespace pav::platform {

struct ToolCommand {
  // A tool name as the conversion code writes it ("convert.exe", "utl\\vips\\vips.exe"), mapped
  // by platform/tools; or a path holding "/" (taken as it stands).
  std::string program;
  std::vector<std::string> args;
  std::filesystem::path stdin_file;   // "< file"; empty: no input (/dev/null)
  std::filesystem::path stdout_file;  // "> file"; empty: output dropped
  bool append_stdout = false;         // ">> file"
  std::filesystem::path stderr_file;  // "2> file"; empty: dropped
  bool stderr_to_stdout = false;      // "2>&1"
  // The child's temporary folder (TMPDIR, TMP, TEMP) is a new empty one, removed when the run
  // ends: for tools that may write to their temporary folder at a document's request.
  bool private_temp = false;
  // "NAME=value" entries set in the child's environment only.
  std::vector<std::string> env;
  // The program reserves far more address space than it uses (a browser): its memory limit is
  // on its data, not its address space.
  bool reserves_address_space = false;

  ToolCommand() = default;
  explicit ToolCommand(std::string prog, std::initializer_list<std::string> a = {})
      : program(std::move(prog)), args(a) {}

  ToolCommand& arg(std::string a) {
    args.push_back(std::move(a));
    return *this;
  }
  ToolCommand& arg(const std::filesystem::path& p) { return arg(p.string()); }
  ToolCommand& arg(const char* a) { return arg(std::string(a)); }
  ToolCommand& from(std::filesystem::path p) {
    stdin_file = std::move(p);
    return *this;
  }
  ToolCommand& to(std::filesystem::path p, bool append = false) {
    stdout_file = std::move(p);
    append_stdout = append;
    return *this;
  }
};

// The program a command would run; empty when the tool is unknown or missing.
std::filesystem::path resolve_tool_program(const std::string& program);

// How the child of a command is started: its redirections as files of the child, `folder` as its
// working folder (empty: ours).
SpawnOptions spawn_options(const ToolCommand& cmd, const std::filesystem::path& folder = {});

// Starts the command's program (resolved as above) with `options`; an unknown or missing program
// gives no child and `ec` set.
ChildProcess spawn_tool(const ToolCommand& cmd, const SpawnOptions& options, std::error_code& ec);

// Starts the command in a session of its own, input from /dev/null, and lets it go: nobody waits
// for it. False with the reason in `error` (when given) when it could not start.
bool start_detached(const ToolCommand& cmd, bool idle_priority, std::string* error);

}  // namespace pav::platform
