#pragma once
// Writers that encode in-process through the format libraries (WebP stills and animations,
// AVIF, JPEG XL), and the writers whose encoder has no Debian package.
#include "engine/writers/pav_convert.h"

namespace pav {

// webp_write, avif_write, jxl_write.
void add_library_writers(TWriterSet& set);
// bpg_write, flif_write, wpg_write: each fails at once with the reason.
void add_unavailable_writers(TWriterSet& set);

// The quantiser range of an AVIF quality below 100: m = 60 - round(quality x 60 / 100), halves
// to even, and m + 2; 50 gives 30..32, 75 gives 15..17.
int avif_min_quantizer(int quality);

}  // namespace pav
