// The block readers that see bytes from inside other files: EXIF (TIFF structure), IPTC datasets
// (bare and in Photoshop resources) and XMP packets in an APP1 payload.
#include <string>

#include "fuzz/fuzz_entry.h"
#include "imagecore/container/xmp_packet.h"
#include "imagecore/io/exif.h"
#include "imagecore/io/io_params.h"
#include "imagecore/io/jpeg_markers.h"

PAV_FUZZ_TARGET(metadata) {
  const auto n = static_cast<std::int64_t>(Size);
  pav::TPxIOParams p;
  pav::EXIFLoadFromBuffer(Data, n, p);
  pav::TPxIPTCInfoList iptc;
  iptc.LoadFromStandardBuffer(Data, n);
  std::string xmp;
  pav::PxReadXMPFromAPP1(Data, n, xmp);
  return 0;
}
