/*
 * Hands the input to the shared image loader as TIFF.
 */
#include "fuzz/fuzz_entry.h"
#include "imagecore/io/format_ids.h"

PAV_FUZZ_TARGET(tiff) {
  pav::fuzz::LoadAs(Data, Size, pav::iofTIFF);
  return 0;
}
