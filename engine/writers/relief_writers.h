#pragma once
// Relief destinations: the picture's brightness, or the heights of an elevation raster, as a
// closed solid (STL, and STEP or X3D through the direct converter), or as a CAD drawing of the
// solid's faces.
#include <string>

#include "engine/writers/pav_convert.h"

namespace pav {

// stl_write.
void add_relief_writers(TWriterSet& set);

// The elevation raster `source` as the CAD file `destination` (DXF, or DWG through the direct
// converter): the relief's facets as 3D faces. Ok when written, else the reason.
TResult convert_tif2dxfdwg(TPavConvert& c, const std::string& source, const std::string& destination);

}  // namespace pav
