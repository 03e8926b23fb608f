#pragma once
// The vector routines that run inside GDAL/OGR: the translation of one vector file into
// another (ogr2ogr's work), one DXF layer cut out into a new DXF, the extent of a drawing's
// entities, the removal of a shapefile set without features, and the heights of an elevation
// raster. Only the GDAL module (modules/gdal_module.cpp, loaded on first use) includes GDAL;
// a module that cannot be loaded makes these calls throw with the reason.
#include <optional>
#include <string>
#include <vector>

namespace pav {

// ogr2ogr in this process: the source translated into the destination with ogr2ogr's options,
// one item each ({"-f", "ESRI Shapefile", "-a_srs", "EPSG:32632", "-sql", "SELECT ..."}).
// "" when GDAL finished the translation; else the reason. A failed translation may leave a
// partial destination: the caller decides what to do with it. Hostile sources can crash or
// loop inside the library, so callers run this in an engine process of its own with a time
// limit (engine_work.h).
std::string gdal_vector(const std::string& destination, const std::string& source,
                        const std::vector<std::string>& options);

// The features of `layer` (any name, quotes too) as a new DXF; 0 when the destination exists
// afterwards, else 1. A failed conversion leaves no destination behind.
int dxf_extract_layer(const std::string& source, const std::string& destination, const std::string& layer);
// Deletes the shapefile's set (stem + .shp .shx .dbf .prj .cpg .qix .sbn .sbx .shp.xml, any
// case), whatever it holds.
void shp_delete_set(const std::string& shapefile);
// Deletes the shapefile's set (stem + .shp .shx .dbf .prj .cpg .qix .sbn .sbx .shp.xml, any
// case) when the shapefile opens and holds no feature.
void shp_delete_if_empty(const std::string& shapefile);

struct VectorExtent {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};
// The extent of every feature of a DXF drawing's entities; nullopt when it cannot be read.
std::optional<VectorExtent> dxf_entities_extent(const std::string& file);
// The feature count of the first layer of a vector file; -1 when it cannot be read.
long long vector_feature_count(const std::string& file);

// An elevation raster: one band of 32-bit samples (floating point or integer), as GIS tools
// write heights. False when the file is no such raster; `why` says what it is then.
struct ElevationGrid {
  int width = 0, height = 0;
  std::vector<float> values;  // row by row from the top; samples that are no number are the lowest value
};
bool is_elevation_raster(const std::string& file);
// Reads it when it holds at most `max_samples` samples.
bool read_elevation_raster(const std::string& file, long long max_samples, ElevationGrid& grid, std::string* why);

}  // namespace pav
