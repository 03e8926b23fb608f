/*
 * Hands the input to the shared image loader as DICOM.
 */
#include "fuzz/fuzz_entry.h"
#include "imagecore/io/format_ids.h"

PAV_FUZZ_TARGET(dicom) {
  pav::fuzz::LoadAs(Data, Size, pav::iofDICOM);
  return 0;
}
