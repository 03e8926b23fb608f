/*
 * Hands the input to the shared image loader as GIF.
 */
#include "fuzz/fuzz_entry.h"
#include "imagecore/io/format_ids.h"

PAV_FUZZ_TARGET(gif) {
  pav::fuzz::LoadAs(Data, Size, pav::iofGIF);
  return 0;
}
