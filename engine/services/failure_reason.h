#pragma once
// The one way a failure's reason reaches a file's log line: every guard in the engine that ends
// a step, a page or an option block turns what it caught into text with this, and the step puts
// the text in parentheses after its "Fail" or "Error" word.
#include <string>

namespace pav {

// The reason of the exception being handled: what() of a standard exception, else a fixed text.
// Outside a handler it says that no failure is known.
std::string current_failure_reason();

// "<what>: <reason>" with the reason of the exception being handled, for guards that know which
// part of the work failed ("the GIF options", "thumbnail 2").
std::string current_failure_reason(const std::string& what);

}  // namespace pav
