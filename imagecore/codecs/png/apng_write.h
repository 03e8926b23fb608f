#pragma once
// Animated PNG out: frames of one size joined into one file (acTL, fcTL, IDAT for the first
// frame, fdAT for the others), read as its first frame by decoders without animation support.
#include <cstdint>
#include <string>
#include <vector>

#include "imagecore/container/bitmap.h"

namespace pav {

struct TPxAPNGOptions {
  int DelayNum = 10;     // every frame shown DelayNum / DelayDen seconds
  int DelayDen = 100;
  int Compression = 6;   // zlib level 0..9
  int Plays = 0;         // 0: loops forever
};

// Frames of 24-bit colour (px24RGB), all of the first frame's size; 8-bit RGBA when any frame
// has an alpha channel, else RGB. False with the reason for no frames, frames of another size
// or format, or a size beyond what a PNG chunk holds.
bool PxAPNGEncode(const std::vector<TPxBitmap*>& Frames, const TPxAPNGOptions& Options, std::vector<std::uint8_t>& Out,
                  std::string* Reason);

}  // namespace pav
