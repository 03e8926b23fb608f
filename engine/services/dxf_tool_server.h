#pragma once
// The DXF tool (utl/pavdxf) is Python over ezdxf and matplotlib, and starting those costs more
// than most drawings take to draw. So the tool runs as a server with its libraries loaded, and
// takes each run as an argument vector over a socket in a private folder; a child of the server
// per core takes the requests, so the workers' runs go side by side. The server outlives the job
// that started it: the user's next jobs (in this engine or another) find it loaded, until it has
// had no request for a while. A server is kept for each set of things that shape the tool's runs
// (the program, the environment, the cores, the priority, the limits), so a job never runs in a
// server that would run it differently. A tool that cannot serve (a stand-in) is run once a
// request.
#include <string>
#include <vector>

namespace pav {

// Runs the DXF tool with `args` (after the program name); `env` entries ("NAME=value") join the
// engine's environment for the server, or for the single run. Returns as run_and_wait does: the
// tool's exit code, kRunNotStarted, kRunEndedEarly (stop_tools: the child running the request
// is ended), 128 + 9 when the child serving it died.
int run_dxf_tool(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// The folder of the server that runs the tool with `env` (its socket "s", and "lock"). Removing
// its socket ends that server within a second.
std::string dxf_tool_server_folder(const std::vector<std::string>& env = {});

// Finds or starts the server for the job's drawings, waiting only until it listens: a job that
// knows it has drawings calls this first, so that a new server loads its libraries while the job
// reads its list and its first files. Does nothing when the tool does not serve.
void start_job_dxf_tool();

// The job's end: the server stays for the next job; what the job made for single runs goes.
void end_job_dxf_tool();

}  // namespace pav
