#pragma once
// The table of the video module (platform/library_modules.h): the functions of video_gif.h.
#include "engine/direct/video_gif.h"

namespace pav {

inline constexpr const char* kVideoModule = "pav_video";

struct TVideoModule {
  TMakeGifFn make_gif;
  decltype(&video_frames_child) frames;
};

}  // namespace pav
