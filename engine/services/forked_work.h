#pragma once
// Library work on untrusted files (decoders, renderers) in a forked copy of the engine: a crash
// or a loop inside the library ends the copy only. The work returns "" when it succeeded, else
// the reason, which comes back over the pipe.
#include <functional>
#include <string>

namespace pav {

// "" when the copy finished the work; otherwise the work's reason, or why the copy ended.
std::string run_forked_work(const std::function<std::string()>& work, unsigned time_limit_seconds);

}  // namespace pav
