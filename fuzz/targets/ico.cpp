#include "fuzz/fuzz_entry.h"
#include "imagecore/io/format_ids.h"

// Under the fuzzer one decoder a run, chosen by the last byte's low bit: it reaches both for any
// header (an icon that says it is a cursor and the other way round too) at half the cost. The
// replay of committed inputs takes both, so no regression loses the decoder it was found in.
PAV_FUZZ_TARGET(ico) {
#ifdef PAV_FUZZ_LIBFUZZER
  const bool cursor = Size > 0 && (Data[Size - 1] & 1) != 0;
  pav::fuzz::LoadAs(Data, Size, cursor ? pav::iofCUR : pav::iofICO);
#else
  pav::fuzz::LoadAs(Data, Size, pav::iofICO);
  pav::fuzz::LoadAs(Data, Size, pav::iofCUR);
#endif
  return 0;
}
