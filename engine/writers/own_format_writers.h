#pragma once
// Writers of formats whose encoders are our own: CALS raster (cal_write, ".cal" and ".cg4")
// and GIMP brushes (gimp_gbr_write, ".gbr" when gbr_type is 1).
#include "engine/writers/pav_convert.h"

namespace pav {

void add_own_format_writers(TWriterSet& set);

}  // namespace pav
