#pragma once
// The direct converter's look-ups in the routing rows (formats/route_rows.h): which row takes a
// pair under the job's settings, and how a pair no row takes is refused.
#include <string>
#include <string_view>
#include <vector>

#include "formats/route_rows.h"

namespace pav {

class TMainSettings;

using formats::TRoadEffect;
using formats::TRoadGroup;
using formats::TRoadRow;
using formats::TRoadTest;
using formats::TRouteRow;
using formats::kGisSources;
using formats::kModelSourcesA;
using formats::kModelSourcesB;
using formats::road_rows;
using formats::route_rows;

// The first row from `from` (1-based) on that takes the pair; 0 when none does.
int find_route(std::string_view src_key, std::string_view dst_key, const TMainSettings& s, int from = 1);
// A row takes the pair, under the source's own key or the one the converter's repairs give it
// before the walk (an AI made PDF, a printer file read as PCL): the row, 0 when none (the
// converter then refuses the pair with no_route_reason).
int route_for_pair(std::string_view src_key, std::string_view dst_key, const TMainSettings& s);
// The refusal of a pair no route takes, by the extensions with their dots (".pdf", ".hpg"; empty
// for a name without one), as the log shows it.
std::string no_route_reason(std::string_view src_ext, std::string_view dst_ext);

}  // namespace pav
