#pragma once
// JPEG XL through libjxl: the first frame in (as 8-bit sRGB with its alpha), stills out with the
// quality scale and progressive options of the command-line encoder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imagecore/codecs/common/rgba_pixels.h"

namespace pav {

bool PxJXLDecode(const std::uint8_t* Data, std::size_t Size, TPxDecodedFrames& Frames, std::string* Reason);

struct TPxJXLOptions {
  int Quality = 90;          // 100: lossless; below, the encoder's distance from this quality
  bool Progressive = false;  // responsive modular, progressive AC
  int Effort = 7;            // 1..9
  int Threads = 1;           // encoder threads; 1: none
  // Metadata, each written when not empty: EXIF (a bare TIFF structure) and XMP as boxes, the ICC
  // profile as the image's colour encoding (sRGB when the encoder refuses it).
  std::vector<std::uint8_t> Exif, Icc;
  std::string Xmp;
};
// Butteraugli distance of a quality (the command-line encoder's scale): 0 at 100.
double PxJXLDistanceOfQuality(int Quality);
bool PxJXLEncode(TPxBitmap& Bitmap, const TPxJXLOptions& Options, std::vector<std::uint8_t>& Out, std::string* Reason);

}  // namespace pav
