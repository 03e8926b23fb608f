#pragma once
// The reader of rare raster formats: each extension goes to the first decoder of this system
// that knows it — our own codecs, then ImageMagick's coder, GraphicsMagick's, or a netpbm
// converter — with the few fixes some formats need after their decode.
#include <string_view>

namespace pav {

class TPavRead;

enum class TLegacyDecoder { Magick, Gm, Netpbm };

struct TLegacyRow {
  const char* ext;  // lower case, no dot
  TLegacyDecoder decoder;
  const char* name;  // the coder of ImageMagick or GraphicsMagick, or the netpbm program
};

// The outside decoder of an extension (with or without its dot, any case); null when none has it.
const TLegacyRow* legacy_decoder_of(std::string_view ext);

// ".pat" and ".ppp" to their own readers first; then the table's decoder. 0 when o_file (or the
// page list) holds the picture, 1 with the reason otherwise.
int f300_plus(TPavRead& r, int unused);

}  // namespace pav
