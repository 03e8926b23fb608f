#pragma once
// The readers of the engine by name; the ordered chain of rows that picks them is data beside the
// format catalogue (formats/reader_rows.h). Each row names a reader by the name its unit
// registers under; a row whose reader is not part of this build is passed over exactly like a
// row whose test does not apply, so a source falls through to the generic load of the image hub.
//
// A reader reads TPavRead::s_file, writes TPavRead::o_file (a TIFF, one page per page of the
// source) or the page list, removes its own temporary files, and returns Ok when it left pages,
// else the reason for the log line. An empty reason adds nothing: the reason an earlier reader
// of the chain gave stands (see TPavRead::take).
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/services/text_utils.h"
#include "formats/reader_rows.h"
#include "platform/outcome.h"

namespace pav {

class TPavRead;

// A reader: (the reading object, its argument: zoom, level or flag as the row gives it).
using TReaderFn = std::function<TResult(TPavRead& r, int arg)>;
// Readers by name. Lookups ignore nothing: names are the exact unit names ("apng_read").
using TReaderSet = std::map<std::string, TReaderFn, std::less<>>;

// The readers this build holds. A reader unit adds one line to built_in_readers() in
// reader_chain.cpp when it lands.
const TReaderSet& built_in_readers();

using formats::TChainCall;
using formats::TChainRule;
using formats::TReaderRow;
using formats::reader_chain;


}  // namespace pav
