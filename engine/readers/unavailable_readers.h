#pragma once
// Readers whose outside program has no Debian package: each fails at once and says which
// program the format needs, so the log line of the file names the reason.
#include "engine/readers/reader_chain.h"

namespace pav {

void add_unavailable_readers(TReaderSet& set);

}  // namespace pav
