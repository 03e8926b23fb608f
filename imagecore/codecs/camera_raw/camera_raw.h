#pragma once
// Camera RAW (read only) through LibRaw's memory interface. The library stays in camera_raw.cpp.
#include "imagecore/container/bitmap.h"
#include "imagecore/container/stream.h"

namespace pav {

// True when LibRaw recognises the data from the position on as a camera RAW file; position restored.
bool RAWTryImageStream(TStream& Stream);

void PxRegisterRAWCodec();

}  // namespace pav
