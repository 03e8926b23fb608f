#include "platform/tool_command.h"

#include <system_error>

#include "platform/tools.h"

namespace pav::platform {

namespace fs = std::filesystem;

fs::path resolve_tool_program(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    // Made absolute here, so a working folder given to the child cannot change which one runs.
    std::error_code ec;
    fs::path p = fs::absolute(program, ec);
    return !ec && is_executable_file(p) ? p : fs::path();
  }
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

}  // namespace pav::platform
