#pragma once
// Image conversions the writers of the small formats share.
#include <memory>

#include "imagecore/container/bitmap.h"

namespace pav {

// A px1g copy of Source for a 1-bit writer: an image of exactly two colours maps the darker to
// 0 and the other to 1 (Dark and Light receive them). With MainColours (a format whose readers
// take a 1-bit page's two colours from its palette) any other colour image becomes its two
// main colours by the quantiser (one colour: both the same). Grey images, and the rest, go
// through the container's format conversion (Dark and Light become black and white). Null
// without memory.
std::unique_ptr<TPxBitmap> PxCodecTo1Bit(TPxBitmap& Source, TRGB* Dark = nullptr, TRGB* Light = nullptr,
                                         bool MainColours = false);

// A px1g image as a px8p one of indexes 0 and 1 whose palette holds Dark and Light, for writers
// that store the two colours of a 1-bit page as a palette. Null without memory.
std::unique_ptr<TPxBitmap> PxCodecTwoColourPage(TPxBitmap& Bits, TRGB Dark, TRGB Light);

// A px8p copy of a px24RGB Source for a writer of Bits (1..8) per pixel, through the colour
// quantiser: an image of at most 2^Bits colours keeps them exactly, the palette's unused
// entries are black. With GreyAsLevels, a grey image becomes px8g holding levels
// 0..2^Bits-1 of an even ramp instead. Null without memory or for another format.
std::unique_ptr<TPxBitmap> PxCodecToPalette(TPxBitmap& Source, int Bits, bool GreyAsLevels);

}  // namespace pav
