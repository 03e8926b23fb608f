// MIME documents (MHTML pages, mail): headers, boundaries, nested multiparts and body decoding.
#include <string_view>

#include "engine/readers/mime_parts.h"
#include "fuzz/fuzz_entry.h"

PAV_FUZZ_TARGET(mime) {
  const auto doc = pav::read_mime_parts(std::string_view(reinterpret_cast<const char*>(Data), Size));
  for (const auto& part : doc.parts) pav::part_extension(part);
  return 0;
}
