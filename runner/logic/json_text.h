#pragma once
// JSON string values as the report files write them.
#include <string>
#include <string_view>

namespace pav::runner {

// The text as a JSON string literal with its quotes: '"', '\' and control characters escaped,
// invalid UTF-8 replaced by U+FFFD, every other character kept as UTF-8.
std::string json_quote(std::string_view text);

}  // namespace pav::runner
