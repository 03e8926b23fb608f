/*
 * Loads the same bytes twice, as JP2 and as J2K.
 */
#include "fuzz/fuzz_entry.h"
#include "imagecore/io/format_ids.h"

PAV_FUZZ_TARGET(jpeg2000) {
  pav::fuzz::LoadAs(Data, Size, pav::iofJP2);
  pav::fuzz::LoadAs(Data, Size, pav::iofJ2K);
  return 0;
}
