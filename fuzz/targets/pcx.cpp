/*
 * Loads the same bytes twice, as PCX and as multi-page DCX.
 */
#include "fuzz/fuzz_entry.h"
#include "imagecore/io/format_ids.h"

PAV_FUZZ_TARGET(pcx) {
  pav::fuzz::LoadAs(Data, Size, pav::iofPCX);
  pav::fuzz::LoadAs(Data, Size, pav::iofDCX);
  return 0;
}
