#pragma once
// Video to animated GIF. An engine process of its own (engine_work.h) decodes the video with
// libav* (local files only, named demuxers), resamples it to the job's frame rate with the fps
// filter, and streams RGB frames over a pipe; this process appends each frame to one GIF as it arrives, so neither a folder of
// frame files nor the whole animation is ever held.
#include <string>
#include <vector>

#include "platform/outcome.h"

namespace pav {

class TMainSettings;

// At most this many frames are taken from one video.
inline constexpr int kMaxGifVideoFrames = 3000;

// Ok when `output` holds the animation; otherwise failed saying why, with no output left.
// Rate: settings.video_rate (a number in (0, 1000], "," read as "."); delay: gif_delay.
TResult video2gif(const std::string& source, const std::string& output, const TMainSettings& settings);
// The module's side of video2gif: 0, or 1 with `why` set (plain types across the library).
using TMakeGifFn = int (*)(const std::string& source, const std::string& output, const TMainSettings& settings,
                           std::string& why);

inline constexpr const char* kVideoFramesWork = "video-frames";
// The decoder's process: `args` are the source and the frame rate argument; sends the frames
// on the reply pipe and returns its exit code.
int video_frames_child(const std::vector<std::string>& args);

}  // namespace pav
