#pragma once
// A source whose data ended early or was damaged fails, whatever its format: the hub keeps such a
// load (the rows not read are zero) and leaves a note in its error text instead of failing it.
#include <string>

#include "imagecore/io/image_io.h"

namespace pav {

// "" when the last load of `io` failed or was whole; else the reason for the source's log line.
inline std::string incomplete_source_reason(const TImageIO& io) {
  return io.Aborting() || io.ErrorText().empty() ? std::string() : "the file is incomplete: " + io.ErrorText();
}

}  // namespace pav
