/*
 * Hands the input to the shared image loader as camera raw.
 */
#include "fuzz/fuzz_entry.h"
#include "imagecore/io/format_ids.h"

PAV_FUZZ_TARGET(camera_raw) {
  pav::fuzz::LoadAs(Data, Size, pav::iofRAW);
  return 0;
}
