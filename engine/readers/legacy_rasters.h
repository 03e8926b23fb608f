#pragma once
// The reader of rare raster formats: each extension goes to the first decoder of this system
// that knows it — our own codecs, then ImageMagick's coder, GraphicsMagick's, or a netpbm
// converter — with the few fixes some formats need after their decode.
#include <string_view>

#include "formats/tool_coders.h"
#include "platform/outcome.h"

namespace pav {

class TPavRead;

// The outside decoders by extension are the catalogue's (formats/tool_coders.h).
using TLegacyDecoder = formats::TOutsideDecoder;
using TLegacyRow = formats::TOutsideDecoderRow;
inline const TLegacyRow* legacy_decoder_of(std::string_view ext) { return formats::outside_decoder_of(ext); }

// ".pat" and ".ppp" to their own readers first; then the table's decoder. Ok when o_file (or the
// page list) holds the picture, else the reason.
TResult f300_plus(TPavRead& r, int unused);

}  // namespace pav
