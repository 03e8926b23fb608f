/*
 * Hands the input to the shared image loader as PSD.
 */
#include "fuzz/fuzz_entry.h"
#include "imagecore/io/format_ids.h"

PAV_FUZZ_TARGET(psd) {
  pav::fuzz::LoadAs(Data, Size, pav::iofPSD);
  return 0;
}
