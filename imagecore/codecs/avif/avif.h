#pragma once
// AVIF through libavif: the primary image in (any depth, as 8-bit RGB with its alpha), stills out
// with the quantiser ranges and defaults of the command-line encoder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imagecore/codecs/common/rgba_pixels.h"

namespace pav {

bool PxAVIFDecode(const std::uint8_t* Data, std::size_t Size, TPxDecodedFrames& Frames, std::string* Reason);

struct TPxAVIFOptions {
  bool Lossless = false;  // quantiser 0, 4:4:4 with the identity matrix
  int MinQuantizer = 30, MaxQuantizer = 32;            // 0..63 (lossy)
  int MinQuantizerAlpha = 30, MaxQuantizerAlpha = 32;  // 0..63 (lossy)
  int Speed = 6;    // 0..10
  int Threads = 1;  // worker threads of the AV1 encoder
  // Metadata, each written when not empty: EXIF (a bare TIFF structure), the ICC profile, XMP.
  std::vector<std::uint8_t> Exif, Icc;
  std::string Xmp;
};
// The image in 4:4:4, full range, BT.709 primaries with the sRGB transfer (the command-line
// encoder's defaults for a PNG); the alpha channel goes in when the bitmap has one.
bool PxAVIFEncode(TPxBitmap& Bitmap, const TPxAVIFOptions& Options, std::vector<std::uint8_t>& Out, std::string* Reason);

}  // namespace pav
