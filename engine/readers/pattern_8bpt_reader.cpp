/*
 * Reads the whole source into memory, decodes all its patterns there, and only then passes them in
 * file order to the page sink.
 */
#include "engine/readers/pattern_8bpt.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/readers/pav_read.h"
#include "engine/readers/reader_output.h"
#include "imagecore/container/bitmap.h"

namespace pav {

int new_pat_read(TPavRead& r, int) {
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!read_source_bytes(r.s_file, bytes, why)) return r.error_text = why, 1;
  std::vector<std::unique_ptr<TPxBitmap>> pages;
  // On success there is at least one page, so the loop below always has something to add.
  if (!decode_8bpt(bytes.data(), bytes.size(), pages, why)) return r.error_text = why, 1;
  TPageSink sink(r);
  for (auto& page : pages)
    if (!sink.add(std::move(page), nullptr)) break;  // the pages kept so far stay
  return intermediate_result(r, "the patterns could not be written");
}

}  // namespace pav
