/*
 * Passes HEIF decoding on to a module looked up at run time; when none is found the call returns
 * false with Frames empty.
 */
#include "imagecore/codecs/heif/heif.h"

#include "imagecore/codecs/heif/modules/heif_module.h"
#include "platform/library_modules.h"

namespace pav {

bool PxHEIFDecode(const std::uint8_t* Data, std::size_t Size, TPxDecodedFrames& Frames, std::string* Reason) {
  Frames.clear();
  const auto* m = platform::find_module<TPxHEIFModule>(kPxHEIFModule, Reason);
  return m && m->decode(Data, Size, Frames, Reason);
}

}  // namespace pav
