#include "fuzz/fuzz_entry.h"
#include "imagecore/io/format_ids.h"

PAV_FUZZ_TARGET(ico) {
  pav::fuzz::LoadAs(Data, Size, pav::iofICO);
  pav::fuzz::LoadAs(Data, Size, pav::iofCUR);
  return 0;
}
