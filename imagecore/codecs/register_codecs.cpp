// The codecs this build holds, installed into the hub's slots at image I/O start-up.
// A new codec adds its registration call here (see imagecore/io/codec.h).
#include "imagecore/codecs/bmp.h"
#include "imagecore/codecs/metafile_probe.h"
#include "imagecore/codecs/raw_pixels.h"
#include "imagecore/io/codec.h"
#include "imagecore/io/metafile.h"

namespace pav {
void PxRegisterJPEGCodec();
void PxRegisterPNGCodec();
}  // namespace pav

namespace pav {

void PxRegisterBuiltInCodecs() {
  PxRegisterBMPCodec();
  PxRegisterBMPRAWCodec();
  PxRegisterMetafileProbes();
  PxRegisterMetafileReaders();
  PxRegisterJPEGCodec();
  PxRegisterPNGCodec();
}

}  // namespace pav
