#pragma once
// The table of the video module (platform/library_modules.h): the function of video_gif.h.
#include "engine/direct/video_gif.h"

namespace pav {

inline constexpr const char* kVideoModule = "pav_video";

struct TVideoModule {
  decltype(&video2gif) make_gif;
};

}  // namespace pav
