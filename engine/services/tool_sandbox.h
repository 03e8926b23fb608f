#pragma once
// Outside tools that open documents able to name other files or addresses (web pages, office
// documents, drawings) run inside bubblewrap: the system's programs, libraries and fonts, the
// folders the call names and nothing else of the file system (no home folder, no /tmp of ours,
// no other job's files), as an unprivileged user of a namespace of their own, and without
// network unless the call asks for it. What the document points at beyond its own folder is not
// there to be read, and no address can be reached.
#include <string>
#include <vector>

#include "engine/services/tool_runner.h"

namespace pav {

struct TToolSandbox {
  std::vector<std::string> readable;  // files and folders the tool reads, read-only, at their own paths
  std::vector<std::string> writable;  // folders the tool writes (its profile, its output)
  std::string home;                   // HOME inside; one of `writable` (empty: /tmp, a fresh one)
  bool network = false;               // the host's network; otherwise loopback alone, of its own
};

// Rewrites `cmd` to run its program inside the sandbox. False, with `why` for the log, when the
// tool or bubblewrap is missing or this system cannot start the sandbox; `cmd` is then unchanged
// and must not be run.
bool sandbox_command(ToolCommand& cmd, const TToolSandbox& box, std::string& why);

// What a tool may read of a source: the source, and the entries of its folder but hidden ones
// and links that lead out of it. A folder that is the user's home, or holds it, gives the
// source and `named` alone (the files the source names, each inside the folder).
std::vector<std::string> source_readable(const std::string& source, const std::vector<std::string>& named = {});

// A tool that reads a stranger's file, run in the sandbox: no network, a private /tmp, the
// inputs (with their folder's own files when `siblings`) read-only, and the outputs written to
// a folder of its own and moved to where the arguments name them afterwards, with any files
// the tool writes beside them (a shapefile's parts). The one way such a tool runs.
struct TConfinedRun {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  bool siblings = false;
  int timeout_ms = 0;  // 0: the tools' own limit
};
// The tool's exit code, kRunNotStarted (`why` says why: no tool, no sandbox) or kRunEndedEarly.
int run_confined(ToolCommand cmd, const TConfinedRun& run, std::string& why);

}  // namespace pav
