#pragma once
// Putting a finished file of the engine at its destination name, through platform::AtomicFile:
// never written through a link planted there, never left half written under that name.
#include <string>
#include <system_error>

namespace pav {

// Puts the file `from` at `to` (whose folder must exist). With `keep_source` false a rename
// moves it when both are on one file system; otherwise, and across file systems, its bytes are
// copied into a temporary file beside `to` that is then renamed over it. A moved source is
// gone; a copied one is removed unless kept. An empty error is success.
std::error_code place_file(const std::string& from, const std::string& to, bool keep_source);

// Gives a file of the engine's own the mode a newly created file gets (0666 less the process's
// file mask): a temporary file is private, the output it becomes follows the user's umask as
// every other output does. Not followed through a link; failures are ignored.
void set_new_file_mode(const std::string& file);

// The reason of a failed placement in a few words for the log ("no space left on the device",
// "the folder is read-only", "no permission to write to the folder", or the system's text).
std::string placement_reason(const std::error_code& ec);

}  // namespace pav
