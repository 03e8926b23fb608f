#pragma once
// Routes whose source the engine's own readers decode and whose output its own writers make:
// the pages go from the reader to the writer in memory (the list's budget decides), so the
// destination gets the job's writer settings as any other conversion does.
#include <functional>
#include <string>

#include "platform/outcome.h"

namespace pav {

class TPavDirect;
struct TPavPage;

// `source` read into pages, each handed to `adjust` when given, then written to `output` by the
// writer of its extension. When the writer made one file per page, they go to d.TempFiles. Ok
// when the output was made, else failed saying why, with nothing left behind.
TResult read_then_write(TPavDirect& d, const std::string& source, const std::string& output,
                        const std::function<void(TPavPage&)>& adjust = {});

}  // namespace pav
