/*
 * Passes the vector and elevation calls on to the function table of the GDAL module, fetched anew
 * for each call, so no GDAL header is needed here and no state is kept. Arguments and results go
 * through unchanged. Only the elevation question is partly answered here, from the first bytes of
 * the file.
 */
#include "engine/services/gdal_vector.h"

#include <fstream>

#include "engine/services/modules/gdal_module.h"
#include "platform/library_modules.h"

namespace pav {

namespace {
const TGdalModule& gdal() { return platform::module_api<TGdalModule>(kGdalModule); }

// PNG, JPEG, GIF and BMP hold samples of 16 bits at most, so never heights; told by their first
// bytes without loading GDAL, which costs a picture job near half a second.
bool picture_without_heights(const std::string& file) {
  // Four whole bytes are needed: a shorter or unreadable file gives false, which leaves the
  // verdict to GDAL.
  unsigned char b[4] = {};
  std::ifstream in(file, std::ios::binary);
  in.read(reinterpret_cast<char*>(b), sizeof b);
  if (in.gcount() != sizeof b) return false;
  return (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') || (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) ||
         (b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8') || (b[0] == 'B' && b[1] == 'M');
}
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
bool is_elevation_raster(const std::string& file) {
  // The order matters: `&&` stops at a recognised picture, so the module is not even asked for.
  return !picture_without_heights(file) && gdal().is_elevation(file);
}
bool read_elevation_raster(const std::string& file, long long max_samples, ElevationGrid& grid, std::string* why) {
  return gdal().read_elevation(file, max_samples, grid, why);
}

}  // namespace pav
