#include "engine/services/gdal_guards.h"

#include "engine/services/file_utils.h"
#include "engine/services/text_utils.h"

namespace pav {

const char* const* gdal_drivers_for(const std::string& path) {
  static const std::pair<const char*, std::vector<const char*>> kByExtension[] = {
      {".dxf", {"DXF", nullptr}},
      {".dgn", {"DGN", nullptr}},
      {".shp", {"ESRI Shapefile", nullptr}},
      {".dbf", {"ESRI Shapefile", nullptr}},
      {".tab", {"MapInfo File", nullptr}},
      {".mif", {"MapInfo File", nullptr}},
      {".e00", {"AVCE00", nullptr}},
      {".bna", {"BNA", nullptr}},
      {".geojson", {"GeoJSON", "GeoJSONSeq", nullptr}},
      {".json", {"GeoJSON", "ESRIJSON", "TopoJSON", nullptr}},
      {".gxt", {"Geoconcept", nullptr}},
      {".gmt", {"OGR_GMT", nullptr}},
      {".gtm", {"GPSTrackMaker", nullptr}},
      {".gtz", {"GPSTrackMaker", nullptr}},
      {".rec", {"REC", nullptr}},
      {".000", {"S57", nullptr}},
      {".ntf", {"UK .NTF", nullptr}},
      {".gpx", {"GPX", nullptr}},
      {".kml", {"KML", "LIBKML", nullptr}},
      {".kmz", {"LIBKML", nullptr}},
      {".gml", {"GML", nullptr}},
      {".csv", {"CSV", nullptr}},
  };
  const std::string ext = own_extension(path);
  for (const auto& [e, drivers] : kByExtension)
    if (ext == e) return drivers.data();
  return nullptr;
}

const std::vector<std::pair<const char*, const char*>>& gdal_guard_options() {
  // Virtual datasets copy what other files, or addresses, hold into the output. No address is
  // fetched: the network file systems allow no name, and what would go over HTTP goes to a
  // proxy that refuses it at once, never retried.
  static const std::vector<std::pair<const char*, const char*>> options = {
      {"GDAL_SKIP", "VRT OGR_VRT"},
      {"CPL_VSIL_CURL_ALLOWED_EXTENSIONS", ".pav-none"},
      {"CPL_VSIL_CURL_ALLOWED_FILENAME", "/vsicurl/none"},
      {"CPL_VSIL_CURL_USE_HEAD", "NO"},
      {"GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR"},
      {"GDAL_HTTP_PROXY", "127.0.0.1:9"},
      {"GDAL_HTTPS_PROXY", "127.0.0.1:9"},
      {"GDAL_HTTP_TIMEOUT", "1"},
      {"GDAL_HTTP_CONNECTTIMEOUT", "1"},
      {"GDAL_HTTP_MAX_RETRY", "0"},
      {"GDAL_HTTP_RETRY_DELAY", "0"},
      {"OGR_SQLITE_ALLOW_EXTERNAL_ACCESS", "NO"},
  };
  return options;
}

}  // namespace pav
