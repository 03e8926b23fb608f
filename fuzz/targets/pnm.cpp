/*
 * Loads the same bytes twice, as PXM and as WBMP.
 */
#include "fuzz/fuzz_entry.h"
#include "imagecore/io/format_ids.h"

PAV_FUZZ_TARGET(pnm) {
  pav::fuzz::LoadAs(Data, Size, pav::iofPXM);
  pav::fuzz::LoadAs(Data, Size, pav::iofWBMP);
  return 0;
}
