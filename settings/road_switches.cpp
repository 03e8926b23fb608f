/*
 * Fills one switch set from the job settings, field by field, changing no setting.
 */
#include "settings/road_switches.h"

#include "settings/main_settings.h"

namespace pav {

formats::TRoadSwitches road_switches(const TMainSettings& s, bool has_actions) {
  formats::TRoadSwitches w;
  w.svg_raster = s.svg_raster;
  w.gbr_raster = s.gbr_raster;
  // Only type 1 turns this on; 0 or 2 gives false.
  w.gbr_brush = s.gbr_type == 1;
  w.rasterize_vector = s.rasterize_vector;
  w.searchable_pdf = s.create_searchable_pdf;
  w.actions = has_actions;
  w.stp_shapes = s.stp_shapes;
  w.x3d_html = s.x3d_html;
  return w;
}

}  // namespace pav
