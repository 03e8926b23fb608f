// Windows metafiles: our content tests and the size read of WMF (placeable or not) and EMF
// headers. Drawing goes through libwmf and libemf2svg and is left to the file tests.
#include <vector>

#include "fuzz/fuzz_entry.h"
#include "imagecore/codecs/metafile/metafile.h"
#include "imagecore/codecs/metafile/metafile_probe.h"
#include "imagecore/container/stream.h"

PAV_FUZZ_TARGET(metafile) {
  pav::fuzz::Start();
  pav::TMemoryStream s;
  s.Write(Data, static_cast<std::int64_t>(Size));
  s.Seek(0, pav::soBeginning);
  pav::WMFTryImageStream(s);
  pav::EMFTryImageStream(s);
  const std::vector<std::uint8_t> bytes(Data, Data + Size);
  pav::TPxMetafileSize size;
  pav::PxMetafileSize(bytes, size);
  return 0;
}
