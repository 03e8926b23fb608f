/*
 * Forwards the slide calls to a separately loaded module, which is looked up on each call; without
 * the module the level count is 0 and the picture null.
 */
#include "imagecore/codecs/slide/slide.h"

#include "imagecore/codecs/slide/modules/slide_module.h"
#include "platform/library_modules.h"

namespace pav {

int PxSlideLevelCount(const std::string& Path, std::string* Reason) {
  const auto* m = platform::find_module<TPxSlideModule>(kPxSlideModule, Reason);
  return m ? m->level_count(Path, Reason) : 0;
}

std::unique_ptr<TPxBitmap> PxSlideRead(const std::string& Path, int Level, std::string* Reason) {
  const auto* m = platform::find_module<TPxSlideModule>(kPxSlideModule, Reason);
  return m ? m->read(Path, Level, Reason) : nullptr;
}

}  // namespace pav
