#pragma once
// A file packed as one gzip member (SVGZ output).
#include <string>

namespace pav {

// Compresses `source` into `target`, the gzip header naming `inner_name`. False, and no target
// left, when the source cannot be read or the target not written.
bool gzip_file(const std::string& source, const std::string& target, const std::string& inner_name);

}  // namespace pav
