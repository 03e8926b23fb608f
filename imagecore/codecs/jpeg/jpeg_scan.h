#pragma once
// Walking a JPEG stream's markers without decoding it.
#include <cstdint>

#include "imagecore/container/stream.h"

namespace pav {

// The position of the first FF D8 FF at or after the stream's position. With Search, within
// 150 positions (else -1); without, 0 when it stands right there (else -1). Position restored.
std::int64_t JPEGFindImageStart(TStream& Stream, bool Search);

// Bytes from the stream's position through the end-of-image marker (to the end of the stream
// when there is none). Position restored.
std::int64_t JPEGStreamLength(TStream& Stream);

}  // namespace pav
