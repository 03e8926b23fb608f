#pragma once
// The job's switches the routing table's road rules ask (formats::road_bars_direct), from its
// settings: the engine's road choice and the GUI's output picker take them from here alike.
#include "formats/route_rows.h"

namespace pav {

class TMainSettings;

// `has_actions`: the job has an action list.
formats::TRoadSwitches road_switches(const TMainSettings& s, bool has_actions);

}  // namespace pav
