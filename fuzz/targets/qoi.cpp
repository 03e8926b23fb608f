/*
 * Loads the input as QOI, whose id comes through the codec's header.
 */
#include "fuzz/fuzz_entry.h"
#include "imagecore/codecs/qoi/qoi.h"

PAV_FUZZ_TARGET(qoi) {
  pav::fuzz::LoadAs(Data, Size, pav::iofQOI);
  return 0;
}
