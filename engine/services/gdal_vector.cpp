#include "engine/services/gdal_vector.h"

#include "engine/services/modules/gdal_module.h"
#include "platform/library_modules.h"

namespace pav {

namespace {
const TGdalModule& gdal() { return platform::module_api<TGdalModule>(kGdalModule); }
}  // namespace

std::string gdal_vector(const std::string& destination, const std::string& source,
                        const std::vector<std::string>& options) {
  return gdal().vector(destination, source, options);
}
int dxf_extract_layer(const std::string& source, const std::string& destination, const std::string& layer) {
  return gdal().extract_layer(source, destination, layer);
}
void shp_delete_set(const std::string& shapefile) { gdal().delete_set(shapefile); }
void shp_delete_if_empty(const std::string& shapefile) { gdal().delete_if_empty(shapefile); }
std::optional<VectorExtent> dxf_entities_extent(const std::string& file) { return gdal().entities_extent(file); }
long long vector_feature_count(const std::string& file) { return gdal().feature_count(file); }
bool is_elevation_raster(const std::string& file) { return gdal().is_elevation(file); }
bool read_elevation_raster(const std::string& file, long long max_samples, ElevationGrid& grid, std::string* why) {
  return gdal().read_elevation(file, max_samples, grid, why);
}

}  // namespace pav
