#pragma once
// Why an outside tool's run ended early, for the log: a user's stop is not a time limit.
#include <string>

namespace pav {

// "`what` was stopped (the job was stopped)" after the user stopped the job, else "`what` did not
// finish within N s and was stopped" (N from `limit_ms`).
std::string ended_early_reason(const std::string& what, int limit_ms);

}  // namespace pav
