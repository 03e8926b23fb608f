#include "engine/direct/route_table.h"

#include "settings/main_settings.h"

namespace pav {

int find_route(std::string_view src_key, std::string_view dst_key, const TMainSettings& s, int from) {
  const std::vector<TRouteRow>& rows = route_rows();
  for (std::size_t i = from > 1 ? std::size_t(from - 1) : 0; i < rows.size(); ++i) {
    const TRouteRow& r = rows[i];
    const bool src = r.src.find(src_key) != std::string_view::npos ||
                     (!r.src2.empty() && r.src2.find(src_key) != std::string_view::npos);
    if (!src || (!r.dst.empty() && r.dst.find(dst_key) == std::string_view::npos)) continue;
    if (r.needs_stp_shapes && !s.stp_shapes) continue;
    return int(i + 1);
  }
  return 0;
}

int route_for_pair(std::string_view src_key, std::string_view dst_key, const TMainSettings& s) {
  if (const int row = find_route(src_key, dst_key, s)) return row;
  if (src_key == ";ai;") return find_route(";pdf;", dst_key, s);
  if (src_key == ";pxl;" || src_key == ";prn;") return find_route(";pcl;", dst_key, s);
  return 0;
}

std::string no_route_reason(std::string_view src_ext, std::string_view dst_ext) {
  return "no direct route from " + (src_ext.empty() ? std::string("files without extension") : std::string(src_ext)) +
         " to " + std::string(dst_ext);
}

}  // namespace pav
