#pragma once
// The job's options of a raster destination format, as the image hub's parameters take them.
// One mapping for every writer that saves through the hub: the common raster writer, the
// second-stage writers and the thumbnails.
#include "imagecore/container/bitmap.h"
#include "imagecore/io/io_params.h"

namespace pav {

class TMainSettings;

// The encoder's options for `format` (a hub format id): the hub parameters the option rows link
// to that format (settings/option_table.cpp), and JPEG without chroma subsampling. Pixels are
// not touched.
void set_encoding_options(int format, const TMainSettings& s, TPxIOParams& p);

// What the format and the job's options do to the page itself before it is saved: the PNG and
// GIF transparency keys, GIF and compressed-BMP palettes, bilevel and CMYK TIFF pages (CMYK
// pixels, flattened on white), the depth of TIFF pages with alpha, the entries of an icon.
// `intermediate`: the file is a working TIFF that a second-stage writer turns into the
// destination, which stays in RGB.
void prepare_page_for(int format, const TMainSettings& s, TPxBitmap& bmp, TPxIOParams& p, bool intermediate = false);

// An alpha channel the format cannot hold is flattened onto white; true when `format` keeps it.
bool format_keeps_alpha(int format);

}  // namespace pav
