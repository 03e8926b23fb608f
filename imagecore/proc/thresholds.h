#pragma once
// Per-channel thresholds, histogram equalisation and colour-range operations on px24RGB bitmaps
// (other formats are left unchanged). The processing object's methods of the same names run
// these inside their frame.
#include <cstdint>

#include "imagecore/container/bitmap.h"

namespace pav {

// Per channel: c <= DownLimit.c gives DownVal.c; then c > UpLimit.c gives UpVal.c.
// Black DownLimit with white UpLimit does nothing.
void PxThreshold(TPxBitmap& Bitmap, TRGB DownLimit, TRGB UpLimit, TRGB DownVal, TRGB UpVal);
// Lifts levels toward LoThreshold, then scales those above it by HiThreshold / 255.
void PxThreshold2(TPxBitmap& Bitmap, int LoThreshold, int HiThreshold, bool Red, bool Green, bool Blue);
// Stretches LoThresh..255 to 0..255, then 0..HiThresh to 0..255, per channel.
void PxHistEqualize(TPxBitmap& Bitmap, TRGB LoThresh, TRGB HiThresh);
// Grey-level equalisation; pixels of a level spread over several output levels are placed by the
// mean grey of their 3 x 3 neighbourhood.
void PxHistAutoEqualize(TPxBitmap& Bitmap);
// Pixels with Begin <= pixel <= End in all three channels become Cast.
void PxCastColorRange(TPxBitmap& Bitmap, TRGB BeginColor, TRGB EndColor, TRGB CastColor);
// Counts the pixels inside the HSV box (0..359, 0..99, 0..99; the hue range does not wrap) and
// optionally paints matched and unmatched pixels. Returns the count.
std::int64_t PxMatchHSVRange(TPxBitmap& Bitmap, int HueBegin, int HueEnd, int SatBegin, int SatEnd, int ValBegin,
                             int ValEnd, bool ColorizeMatched, TRGB MatchColor, bool ColorizeNonMatched,
                             TRGB NonMatchColor);

}  // namespace pav
