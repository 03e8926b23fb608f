#pragma once
// Image conversions the writers of the small formats share.
#include <memory>

#include "imagecore/container/bitmap.h"

namespace pav {

// A px1g copy of Source for a 1-bit writer: an image of exactly two colours maps the darker to
// 0 and the other to 1 (Dark and Light receive them); any other goes through the container's
// format conversion (Dark and Light become black and white). Null without memory.
std::unique_ptr<TPxBitmap> PxCodecTo1Bit(TPxBitmap& Source, TRGB* Dark = nullptr, TRGB* Light = nullptr);

}  // namespace pav
