#pragma once
// Windows metafiles to PDF as vectors: an EMF becomes SVG (libemf2svg) that librsvg draws onto a
// PDF page the size of the metafile's own frame; a WMF goes through Inkscape.
#include <string>

#include "platform/outcome.h"

namespace pav {

class TPavDirect;

// EMF or WMF to PDF; done when written.
TResult convert_emf2pdf(TPavDirect& d, const std::string& source, const std::string& output);
// EMF or WMF to PDF as traced outlines: the metafile drawn in black and white at five times its
// size and traced (potrace), on a page of the metafile's own size; done when written.
TResult emf_raster_pdf(TPavDirect& d, const std::string& source, const std::string& output);

}  // namespace pav
