/*
 * Hands the input to the shared image loader as JPEG.
 */
#include "fuzz/fuzz_entry.h"
#include "imagecore/io/format_ids.h"

PAV_FUZZ_TARGET(jpeg) {
  pav::fuzz::LoadAs(Data, Size, pav::iofJPEG);
  return 0;
}
