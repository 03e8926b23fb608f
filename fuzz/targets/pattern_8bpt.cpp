// Photoshop pattern files: every pattern block, its row tables and PackBits data.
#include <memory>
#include <string>
#include <vector>

#include "engine/readers/pattern_8bpt.h"
#include "fuzz/fuzz_entry.h"
#include "imagecore/container/bitmap.h"

PAV_FUZZ_TARGET(pattern_8bpt) {
  pav::fuzz::Start();
  std::vector<std::unique_ptr<pav::TPxBitmap>> pages;
  std::string why;
  pav::decode_8bpt(Data, Size, pages, why);
  return 0;
}
