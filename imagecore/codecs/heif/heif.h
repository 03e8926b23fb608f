#pragma once
// HEIF and HEIC through libheif: the primary image, turned and mirrored as the file says, as
// 8-bit RGB with its alpha.
#include <cstddef>
#include <cstdint>
#include <string>

#include "imagecore/codecs/common/rgba_pixels.h"

namespace pav {

bool PxHEIFDecode(const std::uint8_t* Data, std::size_t Size, TPxDecodedFrames& Frames, std::string* Reason);

}  // namespace pav
