#pragma once
// Web pages (printed to PDF by the direct converter and rendered, else their pictures as pages),
// SVG drawings through librsvg, DjVu documents through DjVuLibre's decoder, and the Flash
// readers, which need a converter this system does not package.
#include "engine/readers/reader_chain.h"

namespace pav {

// html_read, svg_read, djvu_read, swf_read, png_swf_extract_from_zip.
void add_web_readers(TReaderSet& set);

}  // namespace pav
