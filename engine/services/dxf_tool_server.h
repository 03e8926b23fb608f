#pragma once
// The DXF tool (utl/pavdxf) is Python over ezdxf and matplotlib, and starting those costs more
// than most drawings take to draw. So a job starts the tool once, as a server with its libraries
// loaded, and hands it each run as an argument vector over a socket in a private folder; a child
// of the server per core takes the requests, so the workers' runs go side by side. The server
// and its children end with the job. A tool that cannot serve (a stand-in) is run once a request.
#include <string>
#include <vector>

namespace pav {

// Runs the DXF tool with `args` (after the program name); `env` entries ("NAME=value") reach the
// server when it starts, or the single run. Returns as run_and_wait does: the tool's exit code,
// kRunNotStarted, kRunEndedEarly (stop_tools), 128 + 9 when the child serving it died.
int run_dxf_tool(const std::vector<std::string>& args, const std::vector<std::string>& env);

// The environment the job's DXF tool runs with: its own matplotlib folder (MPLCONFIGDIR).
std::vector<std::string> job_dxf_tool_environment();

// Starts the job's server, with that environment, without waiting for it to load: a job that
// knows it has drawings to draw calls this first, so that the server loads its libraries while
// the job reads its list and its first files. Does nothing when one runs or the tool does not
// serve.
void start_job_dxf_tool();

// Ends the job's server and every request it is running (when one was started).
void end_job_dxf_tool();

}  // namespace pav
