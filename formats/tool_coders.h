#pragma once
// How outside Debian converters name the formats they read and write, beside the format
// catalogue that owns every extension list: the first outside decoder of a rare raster
// extension (ImageMagick's or GraphicsMagick's coder, or a netpbm program), and the ImageMagick
// coder that writes an extension.
#include <string_view>

namespace pav::formats {

enum class TOutsideDecoder { Magick, Gm, Netpbm };

struct TOutsideDecoderRow {
  const char* ext;  // lower case, no dot
  TOutsideDecoder decoder;
  const char* name;  // the coder of ImageMagick or GraphicsMagick, or the netpbm program
};

// The outside decoder of an extension (with or without its dot, any case); null when none has it.
const TOutsideDecoderRow* outside_decoder_of(std::string_view ext);

// The ImageMagick coder that writes the extension (with or without its dot, any case) ("FAX"
// for "fax"); empty when none is named.
std::string_view magick_write_coder(std::string_view ext);

}  // namespace pav::formats
