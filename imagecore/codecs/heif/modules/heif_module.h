#pragma once
// The table of the module of the HEIF codec (libheif) (platform/library_modules.h): the functions of heif.h.
#include "imagecore/codecs/heif/heif.h"

namespace pav {

inline constexpr const char* kPxHEIFModule = "pav_heif";

struct TPxHEIFModule {
  decltype(&PxHEIFDecode) decode;
};

}  // namespace pav
