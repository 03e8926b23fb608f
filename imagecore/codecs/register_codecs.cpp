// The formats this build holds, registered at image I/O start-up.
// A new format adds its registration call here (see imagecore/io/format_descriptor.h).
#include "imagecore/codecs/bmp/bmp.h"
#include "imagecore/codecs/camera_raw/camera_raw.h"
#include "imagecore/codecs/dicom/dicom.h"
#include "imagecore/codecs/hdphoto/hdphoto.h"
#include "imagecore/codecs/jpeg2000/jpeg2000.h"
#include "imagecore/codecs/gif/gif.h"
#include "imagecore/codecs/psd/psd.h"
#include "imagecore/codecs/qoi/qoi.h"
#include "imagecore/codecs/pdf/pdf_page.h"
#include "imagecore/codecs/postscript/postscript.h"
#include "imagecore/codecs/raw_pixels/raw_pixels.h"
#include "imagecore/codecs/tiff/tiff.h"
#include "imagecore/codecs/ico/ico.h"
#include "imagecore/codecs/pcx/pcx.h"
#include "imagecore/codecs/pnm/pnm.h"
#include "imagecore/codecs/tga/tga.h"
#include "imagecore/codecs/wbmp/wbmp.h"
#include "imagecore/io/format_descriptor.h"
#include "imagecore/codecs/metafile/metafile.h"

namespace pav {
void PxRegisterJPEGCodec();
void PxRegisterPNGCodec();
}  // namespace pav

namespace pav {

void PxRegisterBuiltInCodecs() {
  // One line per format, in the order of the registry (the first row claiming an extension wins).
  PxRegisterTIFFCodec();
  PxRegisterGIFCodec();
  PxRegisterJPEGCodec();
  PxRegisterPCXFormat();
  PxRegisterBMPCodec();
  PxRegisterBMPRAWCodec();
  PxRegisterICOFormat();
  PxRegisterCURFormat();
  PxRegisterPNGCodec();
  PxRegisterDICOMCodec();
  PxRegisterMetafileFormats();
  PxRegisterTGACodec();
  PxRegisterPXMCodec();
  PxRegisterWBMPCodec();
  PxRegisterJ2000Codec();
  PxRegisterPSCodec();
  PxRegisterPDFCodec();
  PxRegisterDCXFormat();
  PxRegisterRAWCodec();
  PxRegisterPSDCodec();
  PxRegisterViewPackFormats();
  PxRegisterHDPCodec();
  PxRegisterQOIFormat();
}

}  // namespace pav

// Referenced from the link line (pav_codecs' link options): linking the codec layer installs it.
extern "C" const bool pav_codecs_hooks = (pav::PxSetCodecInstaller(&pav::PxRegisterBuiltInCodecs), true);
