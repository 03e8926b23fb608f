#include <string_view>

#include "engine/readers/mime_parts.h"
#include "fuzz/fuzz_entry.h"

// Saved web pages: headers, boundaries, nesting and the two body encodings, under small caps so
// a run explores structure rather than size.
PAV_FUZZ_TARGET(mime_parts) {
  pav::TMimeLimits limits;
  limits.max_parts = 64;
  limits.max_part_bytes = 1 << 20;
  limits.max_total_bytes = 4 << 20;
  const pav::TMimeDocument doc = pav::read_mime_parts(std::string_view(reinterpret_cast<const char*>(Data), Size), limits);
  (void)doc;
  return 0;
}
