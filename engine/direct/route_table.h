#pragma once
// The direct converter's look-ups in the routing table (formats/route_rows.h): which row takes a
// pair under the job's settings, and how a refused pair is named.
#include <string>
#include <string_view>

#include "formats/route_rows.h"

namespace pav {

class TMainSettings;

using formats::TRoadEffect;
using formats::TRoadTest;
using formats::TRoute;
using formats::kModelSourcesA;
using formats::kModelSourcesB;
using formats::routes;

// The row that takes the pair under the job's settings, from row index `from` on; null: none.
const TRoute* route_of(std::string_view src_key, std::string_view dst_key, const TMainSettings& s, std::size_t from = 0);
// The row that takes the pair under the source's own key or the one the converter's repairs give
// it before the walk (an AI made PDF, a printer file read as PCL): a row with a handler when
// either has one, else the source's own row (a refusal) or null.
const TRoute* route_for_pair(std::string_view src_key, std::string_view dst_key, const TMainSettings& s);
using formats::no_route_reason;

}  // namespace pav
