// The codecs this build holds, installed into the hub's slots at image I/O start-up.
// A new codec adds its registration call here (see imagecore/io/codec.h).
#include "imagecore/codecs/bmp.h"
#include "imagecore/codecs/camera_raw.h"
#include "imagecore/codecs/dicom.h"
#include "imagecore/codecs/hdphoto.h"
#include "imagecore/codecs/jpeg2000.h"
#include "imagecore/codecs/gif.h"
#include "imagecore/codecs/psd.h"
#include "imagecore/codecs/metafile_probe.h"
#include "imagecore/codecs/pdf_page.h"
#include "imagecore/codecs/postscript.h"
#include "imagecore/codecs/raw_pixels.h"
#include "imagecore/codecs/tiff/tiff.h"
#include "imagecore/codecs/ico.h"
#include "imagecore/codecs/pcx.h"
#include "imagecore/codecs/pnm.h"
#include "imagecore/codecs/tga.h"
#include "imagecore/codecs/wbmp.h"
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
  PxRegisterPSCodec();
  PxRegisterPDFCodec();
  PxRegisterJ2000Codec();
  PxRegisterHDPCodec();
  PxRegisterRAWCodec();
  PxRegisterTIFFCodec();
  PxRegisterGIFCodec();
  PxRegisterPSDCodec();
  PxRegisterICOCodecs();
  PxRegisterPXMCodec();
  PxRegisterWBMPCodec();
  PxRegisterPCXCodec();
  PxRegisterTGACodec();
  PxRegisterDICOMCodec();
}

}  // namespace pav
