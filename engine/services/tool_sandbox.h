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

}  // namespace pav
