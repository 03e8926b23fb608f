#pragma once
// The English names under which the engine's log shows applied actions.
#include <string>
#include <string_view>

namespace pav {

// The display name of a line's keyword (as get_command_name gave it, with its case): matched
// without regard to case; every keyword that begins with "change_to" is "Color Depth"; a keyword
// without a name of its own ("watermark4", "exposure", an unknown one, "null") is logged as it
// stands.
std::string action_log_name(std::string_view keyword);

}  // namespace pav
