#pragma once
// Formats written through Debian's own converters, a page a file: DDS, FITS, fax, XBM and XPM
// (i_magick) and the legacy rasters (save_more) through ImageMagick's convert or netpbm, each
// page handed over as a temporary PNG or PPM. A legacy type that no Debian program writes
// fails with that reason.
#include "engine/writers/pav_convert.h"

namespace pav {

// i_magick, save_more.
void add_tool_format_writers(TWriterSet& set);

}  // namespace pav
