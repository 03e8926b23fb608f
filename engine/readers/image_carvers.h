#pragma once
// Readers that carve ordinary pictures out of containers whose own structure the engine does not
// parse: thumbnail caches and screen savers (also the last resort for any source no other reader
// took), .bif albums, Webshots files (scrambled JPEG starts) and their .xif strips, and .001 fax
// containers. They find pictures by signature on a mapping of the file and decode from memory.
#include <string>

#include "engine/readers/reader_chain.h"

namespace pav {

class TPavRead;

// Adds thumb_db_read, bif_read, webshots, xif_read and new_001_read. thumb_db_read's argument is
// 1 when the dispatcher calls it as its last resort: then only pictures that decode whole count,
// so an arbitrary binary fails instead of yielding junk pages.
void add_image_carvers(TReaderSet& set);

// CMP pictures of `source` added to `output` from page `pages` on. No CMP decoder is packaged
// here: the pictures are found and skipped, and the result is Failed with the reason.
TResult mag_lead_read(TPavRead& r, const std::string& source, const std::string& output, int pages);

}  // namespace pav
