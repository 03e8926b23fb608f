#pragma once
// Whole-slide images (.svs, .scn) through OpenSlide: svs_read and scn_read take the pyramid level
// the chain hands them (the job's level down to -1, the full resolution) and keep any level that
// gives a picture, of any size.
#include "engine/readers/reader_chain.h"

namespace pav {

void add_slide_readers(TReaderSet& set);

}  // namespace pav
