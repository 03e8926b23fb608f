/*
 * Turns a ToolCommand into a running child: the program name becomes a path, the redirections
 * become SpawnOptions, and spawn_tool puts path and arguments into one argv for
 * ChildProcess::spawn. start_detached fills its own options and shares only spawn_tool with the
 * waiting route.
 */
#include "platform/tool_command.h"

#include <system_error>

#include "platform/tools.h"

namespace pav::platform {

namespace fs = std::filesystem;

fs::path resolve_tool_program(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    // Made absolute here, so a working folder given to the child cannot change which one runs.
    std::error_code ec;
    // A failed conversion and a file that cannot be executed both end as an empty path, which
    // spawn_tool reports as an error.
    fs::path p = fs::absolute(program, ec);
    return !ec && is_executable_file(p) ? p : fs::path();
  }
  // Backslashes do not count as a path here, so "utl\\vips\\vips.exe" is looked up in the tool
  // table as vips.exe.
  return find_tool(program).path;
}

SpawnOptions spawn_options(const ToolCommand& cmd, const fs::path& folder) {
  SpawnOptions o;
  o.working_dir = folder;
  o.in = cmd.stdin_file.empty() ? Redirect::null() : Redirect::file(cmd.stdin_file);
  if (cmd.stdout_file.empty())
    o.out = Redirect::null();
  else
    o.out = cmd.append_stdout ? Redirect::append(cmd.stdout_file) : Redirect::file(cmd.stdout_file);
  o.err = cmd.stderr_file.empty() ? Redirect::null() : Redirect::file(cmd.stderr_file);
  o.err_to_out = cmd.stderr_to_stdout;
  o.env = cmd.env;
  return o;
}

ChildProcess spawn_tool(const ToolCommand& cmd, const SpawnOptions& options, std::error_code& ec) {
  const fs::path program = resolve_tool_program(cmd.program);
  if (program.empty()) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return {};
  }
  std::vector<std::string> argv;
  // One slot more than the arguments, for the resolved path as argv[0].
  argv.reserve(cmd.args.size() + 1);
  argv.push_back(program.string());
  argv.insert(argv.end(), cmd.args.begin(), cmd.args.end());
  return ChildProcess::spawn(argv, options, ec);
}

bool start_detached(const ToolCommand& cmd, bool idle_priority, std::string* error) {
  SpawnOptions o;
  o.in = Redirect::null();
  o.new_session = true;
  o.idle_priority = idle_priority;
  std::error_code ec;
  ChildProcess child = spawn_tool(cmd, o, ec);
  if (!child.valid()) {
    if (error) *error = "cannot start " + cmd.program + ": " + (ec ? ec.message() : std::string("unknown error"));
    return false;
  }
  child.detach();
  return true;
}

}  // namespace pav::platform
