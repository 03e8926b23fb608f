/*
 * Hands GIF making and the decoder's work to the video module through its function table.
 */
#include "engine/direct/video_gif.h"

#include "engine/direct/modules/video_module.h"
#include "platform/library_modules.h"

namespace pav {

TResult video2gif(const std::string& source, const std::string& output, const TMainSettings& settings) {
  std::string why;
  // Zero is success; with another code, why becomes the failure's reason.
  if (platform::module_api<TVideoModule>(kVideoModule).make_gif(source, output, settings, why) == 0) return {};
  return TResult::fail(std::move(why));
}

int video_frames_child(const std::vector<std::string>& args) {
  return platform::module_api<TVideoModule>(kVideoModule).frames(args);
}

}  // namespace pav
