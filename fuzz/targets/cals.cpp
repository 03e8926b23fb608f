// CALS raster: the header records, the page size and the T.6 data behind them.
#include <string>

#include "fuzz/fuzz_entry.h"
#include "imagecore/codecs/cals/cals.h"
#include "imagecore/container/bitmap.h"

PAV_FUZZ_TARGET(cals) {
  pav::fuzz::Start();
  pav::TPxBitmap page;
  std::string why;
  int dpi = 0;
  pav::PxCALSDecode(Data, Size, page, &dpi, &why);
  return 0;
}
