#pragma once
// The direct converter's route table: ordered rows of (source lists, destination list,
// handler). A key is ";" + the lower-case extension without its dot + ";" (";;" for a name
// without one) and matches a list that holds it as a plain substring, so the lists' empty
// entries take extensionless files. The first matching row runs.
#include <string>
#include <string_view>
#include <vector>

namespace pav {

class TMainSettings;

struct TRouteRow {
  std::string_view src;   // the source key must be in src or in src2
  std::string_view src2;  // empty: none
  std::string_view dst;   // empty: any destination
  // A routine of the routine set run as handler(source, output), or the name of one of the
  // row procedures of the direct converter (names starting with "row:").
  std::string_view handler;
  bool needs_stp_shapes = false;  // the row applies only when the job splits STEP shapes
};

// Source lists the road choice tests as well: the two lists of 3D model formats and the camera
// formats that become DNG.
extern const std::string_view kModelSourcesA, kModelSourcesB, kCameraToDng;

// The rows in table order; row n is element n - 1.
const std::vector<TRouteRow>& route_rows();

// The first row from `from` (1-based) on that takes the pair; 0 when none does.
int find_route(std::string_view src_key, std::string_view dst_key, const TMainSettings& s, int from = 1);

}  // namespace pav
