#pragma once
// Readers that decode in-process through the format libraries: WebP (stills and animations),
// HEIF/HEIC, AVIF and JPEG XL.
#include "engine/readers/reader_chain.h"

namespace pav {

// Adds apng_read (WebP sources, and animated PNG through apngdis; other PNG sources are left to
// the image hub), heic_read, avif_read and jxl_read.
void add_library_readers(TReaderSet& set);

}  // namespace pav
