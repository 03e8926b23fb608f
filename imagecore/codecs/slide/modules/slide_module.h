#pragma once
// The table of the module of the slide reader (OpenSlide) (platform/library_modules.h): the functions of slide.h.
#include "imagecore/codecs/slide/slide.h"

namespace pav {

inline constexpr const char* kPxSlideModule = "pav_slide";

struct TPxSlideModule {
  decltype(&PxSlideLevelCount) level_count;
  decltype(&PxSlideRead) read;
};

}  // namespace pav
