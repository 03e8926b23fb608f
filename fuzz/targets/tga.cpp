/*
 * Hands the input to the shared image loader as TGA.
 */
#include "fuzz/fuzz_entry.h"
#include "imagecore/io/format_ids.h"

PAV_FUZZ_TARGET(tga) {
  pav::fuzz::LoadAs(Data, Size, pav::iofTGA);
  return 0;
}
