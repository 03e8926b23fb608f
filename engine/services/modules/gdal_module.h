#pragma once
// The table of the GDAL module (platform/library_modules.h): the functions of gdal_vector.h.
#include "engine/services/gdal_vector.h"

namespace pav {

inline constexpr const char* kGdalModule = "pav_gdal";

struct TGdalModule {
  decltype(&gdal_vector) vector;
  decltype(&dxf_extract_layer) extract_layer;
  decltype(&shp_delete_set) delete_set;
  decltype(&shp_delete_if_empty) delete_if_empty;
  decltype(&dxf_entities_extent) entities_extent;
  decltype(&vector_feature_count) feature_count;
  decltype(&is_elevation_raster) is_elevation;
  decltype(&read_elevation_raster) read_elevation;
};

}  // namespace pav
