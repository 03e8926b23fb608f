#pragma once
// The table of the module of the AVIF codec (libavif) (platform/library_modules.h): the functions of avif.h.
#include "imagecore/codecs/avif/avif.h"

namespace pav {

inline constexpr const char* kPxAVIFModule = "pav_avif";

struct TPxAVIFModule {
  decltype(&PxAVIFDecode) decode;
  decltype(&PxAVIFEncode) encode;
};

}  // namespace pav
