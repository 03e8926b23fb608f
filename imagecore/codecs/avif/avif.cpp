/*
 * Forwards AVIF decoding and encoding to the function table of a library module that is looked up
 * on each call; when the lookup yields null, the call returns false without entering the codec.
 */
#include "imagecore/codecs/avif/avif.h"

#include "imagecore/codecs/avif/modules/avif_module.h"
#include "platform/library_modules.h"

namespace pav {

bool PxAVIFDecode(const std::uint8_t* Data, std::size_t Size, TPxDecodedFrames& Frames, std::string* Reason) {
  Frames.clear();
  const auto* m = platform::find_module<TPxAVIFModule>(kPxAVIFModule, Reason);
  return m && m->decode(Data, Size, Frames, Reason);
}

bool PxAVIFEncode(TPxBitmap& Bitmap, const TPxAVIFOptions& Options, std::vector<std::uint8_t>& Out, std::string* Reason) {
  const auto* m = platform::find_module<TPxAVIFModule>(kPxAVIFModule, Reason);
  return m && m->encode(Bitmap, Options, Out, Reason);
}

}  // namespace pav
