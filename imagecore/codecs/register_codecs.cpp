// The codecs this build holds, installed into the hub's slots at image I/O start-up.
// A new codec adds its registration call here (see imagecore/io/codec.h).
#include "imagecore/codecs/metafile_probe.h"
#include "imagecore/io/codec.h"

namespace pav {

void PxRegisterBuiltInCodecs() {
  PxRegisterMetafileProbes();
}

}  // namespace pav
