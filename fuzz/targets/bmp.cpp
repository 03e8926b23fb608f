/*
 * Hands the input to the shared image loader as BMP.
 */
#include "fuzz/fuzz_entry.h"
#include "imagecore/io/format_ids.h"

PAV_FUZZ_TARGET(bmp) {
  pav::fuzz::LoadAs(Data, Size, pav::iofBMP);
  return 0;
}
