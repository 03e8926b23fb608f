#include "engine/direct/route_table.h"

#include "settings/main_settings.h"

namespace pav {

const TRoute* route_of(std::string_view src_key, std::string_view dst_key, const TMainSettings& s, std::size_t from) {
  return formats::find_route(src_key, dst_key, s.stp_shapes, from);
}

const TRoute* route_for_pair(std::string_view src_key, std::string_view dst_key, const TMainSettings& s) {
  const TRoute* own = route_of(src_key, dst_key, s);
  if (own && !own->refused()) return own;
  std::string_view repaired;
  if (src_key == ";ai;") repaired = ";pdf;";
  if (src_key == ";pxl;" || src_key == ";prn;") repaired = ";pcl;";
  const TRoute* other = repaired.empty() ? nullptr : route_of(repaired, dst_key, s);
  return other && !other->refused() ? other : own;
}

std::string no_route_reason(std::string_view src_ext, std::string_view dst_ext) {
  return "no direct route from " + (src_ext.empty() ? std::string("files without extension") : std::string(src_ext)) +
         " to " + std::string(dst_ext);
}

}  // namespace pav
