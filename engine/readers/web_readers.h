#pragma once
// DjVu documents through DjVuLibre's decoder, and the Flash readers, which need a converter this
// system does not package.
#include "engine/readers/reader_chain.h"

namespace pav {

// djvu_read, swf_read, png_swf_extract_from_zip.
void add_web_readers(TReaderSet& set);

}  // namespace pav
