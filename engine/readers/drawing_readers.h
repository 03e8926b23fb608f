#pragma once
// Vector drawings of other programs' exchange formats: XFig drawings through fig2dev's
// PostScript, rendered by the interpreter; the formats this system has no converter for
// fail with the reason.
#include "engine/readers/reader_chain.h"

namespace pav {

// uniconvertor_read, sketchup_3d_read.
void add_drawing_readers(TReaderSet& set);

}  // namespace pav
