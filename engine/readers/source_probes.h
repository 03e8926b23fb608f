#pragma once
// The reader chain's path check (its content probes are engine/services/content_probes.h).
#include <string>

namespace pav {

// A path outside tools may not take as it stands: empty, or holding any character other than
// A-Z, a-z, 0-9, "-", ".", ":", "/" and "_" (a blank is unsafe). Never true for a ".dgn" file.
bool has_unsafe_path_chars(const std::string& path);

}  // namespace pav
