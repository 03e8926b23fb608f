/*
 * Thin wrappers that pass the job's stp_shapes setting to the shared routing table, so callers
 * hand over their settings object whole.
 */
#include "engine/direct/route_table.h"

#include "settings/main_settings.h"

namespace pav {

const TRoute* route_of(std::string_view src_key, std::string_view dst_key, const TMainSettings& s, std::size_t from) {
  return formats::find_route(src_key, dst_key, s.stp_shapes, from);
}

const TRoute* route_for_pair(std::string_view src_key, std::string_view dst_key, const TMainSettings& s) {
  return formats::pair_route(src_key, dst_key, s.stp_shapes);
}

}  // namespace pav
