/*
 * Hands the input to the shared image loader as PNG.
 */
#include "fuzz/fuzz_entry.h"
#include "imagecore/io/format_ids.h"

PAV_FUZZ_TARGET(png) {
  pav::fuzz::LoadAs(Data, Size, pav::iofPNG);
  return 0;
}
