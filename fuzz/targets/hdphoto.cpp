// HD Photo containers: the content test and the container checks, which are ours; the parameter
// read and the pixels run the library in a process of its own and are left to the file tests.
#include "fuzz/fuzz_entry.h"
#include "imagecore/codecs/hdphoto/hdphoto.h"
#include "imagecore/container/stream.h"

PAV_FUZZ_TARGET(hdphoto) {
  pav::fuzz::Start();
  if (Size == 0) return 0;
  pav::TMemoryStream s;
  s.Write(Data, static_cast<std::int64_t>(Size));
  s.Seek(0, pav::soBeginning);
  pav::HDPImageCountOfStream(s);
  return 0;
}
