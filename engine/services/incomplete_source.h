#pragma once
// A source whose data ended early or was damaged fails, whatever its format: the hub keeps such a
// load (the rows not read are zero) and leaves a note in its error text instead of failing it.
#include <string>

#include "imagecore/io/image_io.h"

namespace pav {

// "" when the last load of `io` failed or was whole; else the reason for the source's log line,
// after the file's name as the hub gives it ("<file>": the file is incomplete: <note>).
inline std::string incomplete_source_reason(const TImageIO& io) {
  if (io.Aborting() || io.ErrorText().empty()) return {};
  std::string why = io.ErrorText();
  const std::size_t named = why.size() > 1 && why[0] == '"' ? why.find("\": ") : std::string::npos;
  why.insert(named == std::string::npos ? 0 : named + 3, "the file is incomplete: ");
  return why;
}

}  // namespace pav
