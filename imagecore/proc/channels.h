#pragma once
// Channel order, channel extraction and inversion. The TImageProc methods of this unit
// (Negative, DisposeChannels, GetRGBChannel*, GetHSVChannel*) are declared in image_proc.h.
#include <string>

#include "imagecore/container/bitmap.h"

namespace pav {

// Rebuilds the sample order of a px24RGB or px48RGB image: character i of the (upper-cased)
// text names the source of new sample i (blue, green, red order): "B", "G", "R" or "0" (zero).
// "BGR" changes nothing, "RGB" exchanges red and blue. Other formats, or a text that is not three
// of those characters, leave the image unchanged.
void PxReorderChannels(TPxBitmap* Bitmap, const std::string& Channels, const TPxProgressEvent& OnProgress = {},
                       void* Sender = nullptr);
// Every bit of every row inverted over the whole row length.
void PxInvertBitmap16(TPxBitmap* Bitmap);

}  // namespace pav
