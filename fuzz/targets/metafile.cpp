// Windows metafiles: our content tests of WMF (placeable or not) and EMF headers. Sizes and
// drawing go through libwmf and libemf2svg (a font map, a child process) and are left to the
// file tests.
#include "fuzz/fuzz_entry.h"
#include "imagecore/codecs/metafile/metafile_probe.h"
#include "imagecore/container/stream.h"

PAV_FUZZ_TARGET(metafile) {
  pav::fuzz::Start();
  pav::TMemoryStream s;
  s.Write(Data, static_cast<std::int64_t>(Size));
  s.Seek(0, pav::soBeginning);
  pav::WMFTryImageStream(s);
  pav::EMFTryImageStream(s);
  return 0;
}
