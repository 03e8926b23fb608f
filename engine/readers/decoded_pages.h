#pragma once
// How a reader that decodes in-process hands its pictures on: into the reading object's page
// list when it has one (kept in memory as far as the budget goes), else as the pages of o_file.
#include <string>

#include "imagecore/codecs/common/rgba_pixels.h"

namespace pav {

class TPavRead;

// The whole source file as bytes for a library decoder; false with r.error_text set when it
// cannot be read or is larger than any picture the decoders take.
bool read_source_bytes(TPavRead& r, std::string& bytes);

// 0 when every frame arrived; else 1 with the reason in r.error_text (o_file is then removed).
int deliver_decoded(TPavRead& r, TPxDecodedFrames& frames);

}  // namespace pav
