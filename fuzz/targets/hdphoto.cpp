// HD Photo containers: the content test, the container checks and the parameter read, which are
// ours; the pixel decode runs the library in a process of its own and is left to the file tests.
#include "fuzz/fuzz_entry.h"
#include "imagecore/codecs/hdphoto/hdphoto.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/format_ids.h"
#include "imagecore/io/image_io.h"

PAV_FUZZ_TARGET(hdphoto) {
  pav::fuzz::Start();
  if (Size == 0) return 0;
  pav::TMemoryStream s;
  s.Write(Data, static_cast<std::int64_t>(Size));
  s.Seek(0, pav::soBeginning);
  pav::HDPImageCountOfStream(s);
  pav::TImageIO params;
  params.ParamsFromBuffer(Data, static_cast<std::int64_t>(Size), pav::iofHDP);
  return 0;
}
