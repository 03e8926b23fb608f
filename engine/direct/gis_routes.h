#pragma once
// The GIS routes of the direct converter: drawings moved between DXF, DGN (v7), ESRI
// shapefiles and the GIS formats GDAL/OGR reads, and GIS data drawn as PDF. GDAL runs in an
// engine process of its own with a time limit (engine_work.h); Garmin FIT activities become
// GPX through gpsbabel first. A GPX source gives its tracks only.
//
// All take (converter, source, output) and are done when the output exists (a file, or for
// shapefiles a folder whose files are listed in TempFiles), else fail with the reason; a source
// this build cannot read (CRD, DGN version 8) is Unsupported.
#include <functional>
#include <string>
#include <vector>

#include "platform/outcome.h"

namespace pav {

class TPavDirect;

// One ogr2ogr run: (destination, source, options one item each) -> "" or the reason.
using TVectorTranslate =
    std::function<std::string(const std::string& dst, const std::string& src, const std::vector<std::string>& options)>;
// GDAL's translation in an engine process of its own, stopped with the job or after a time limit.
std::string isolated_vector_translate(const std::string& dst, const std::string& src,
                                      const std::vector<std::string>& options);
inline constexpr const char* kVectorTranslateWork = "vector-translate";
// That process's side: `args` are the destination, the source and the options.
int vector_translate_child(const std::vector<std::string>& args);

// Geometry filters that put every feature into exactly one set of a split: an OGR SQL
// condition on the geometry's type.
extern const char* const kLinesWhere;
extern const char* const kPolygonsWhere;
extern const char* const kPointsWhere;

TResult convert_dgn_shp2dxf(TPavDirect& d, const std::string& source, const std::string& output,
                            const TVectorTranslate& ogr = isolated_vector_translate);
TResult convert_dgn_dxf2shp(TPavDirect& d, const std::string& source, const std::string& output,
                            const TVectorTranslate& ogr = isolated_vector_translate);
TResult convert_dxf_shp2dgn(TPavDirect& d, const std::string& source, const std::string& output,
                            const TVectorTranslate& ogr = isolated_vector_translate);
TResult convert_gis2pdf(TPavDirect& d, const std::string& source, const std::string& output,
                        const TVectorTranslate& ogr = isolated_vector_translate);

}  // namespace pav
