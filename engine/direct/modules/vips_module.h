#pragma once
// The table of the vips module (platform/library_modules.h): the functions of
// large_rasters.h.
#include "engine/direct/large_rasters.h"

namespace pav {

inline constexpr const char* kVipsModule = "pav_vips";

struct TVipsModule {
  decltype(&convert_svs) svs;
  decltype(&convert_scn) scn;
  decltype(&convert_jp2) jp2;
  decltype(&convert_vsi) vsi;
  decltype(&convert_psb) psb;
  decltype(&vsi_tile_file) tile_file;
  decltype(&large_raster_child) child;
};

}  // namespace pav
