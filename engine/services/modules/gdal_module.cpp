// The GDAL module: vector translation, DXF layers and extents, shapefile sets and height rasters
// (gdal_vector.h), loaded on first use.
#include "engine/services/modules/gdal_module.h"

#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_api.h>
#include <cpl_error.h>
#include <cpl_http.h>
#include <cpl_string.h>
#include <cpl_vsi_virtual.h>


#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "engine/services/file_utils.h"
#include "engine/services/gdal_guards.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "platform/atomic_file.h"

namespace pav {
namespace gdal_module {

namespace fs = std::filesystem;

namespace {

// A virtual file system that has nothing: every name is missing. It stands in for GDAL's
// network file systems, so that no name a source holds (a VRT's source, a table's part, a
// member) reaches an address.
class NoFileSystem final : public VSIFilesystemHandler {
 public:
  using VSIFilesystemHandler::Open;
  VSIVirtualHandle* Open(const char*, const char*, bool, CSLConstList) override { return nullptr; }
  int Stat(const char*, VSIStatBufL*, int) override { return -1; }
};

constexpr const char* kNetworkFileSystems[] = {
    "/vsicurl/", "/vsicurl_streaming/", "/vsis3/", "/vsis3_streaming/", "/vsigs/", "/vsigs_streaming/",
    "/vsiaz/", "/vsiaz_streaming/", "/vsiadls/", "/vsioss/", "/vsioss_streaming/", "/vsiswift/",
    "/vsiswift_streaming/", "/vsiwebhdfs/", "/vsihdfs/"};

CPLHTTPResult* refuse_fetch(const char*, CSLConstList, GDALProgressFunc, void*, CPLHTTPFetchWriteFunc, void*, void*) {
  auto* r = static_cast<CPLHTTPResult*>(CPLCalloc(1, sizeof(CPLHTTPResult)));
  r->nStatus = 1;
  r->pszErrBuf = CPLStrdup("addresses are not fetched");
  return r;
}

void register_drivers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const auto& [name, value] : gdal_guard_options()) CPLSetConfigOption(name, value);
    // No HTTP request is made at all (a GeoJSON's "crs" link, say): every fetch fails here.
    CPLHTTPSetFetchCallback(refuse_fetch, nullptr);
    GDALAllRegister();
    static NoFileSystem none;
    // The manager forgets the handler a prefix had when another is installed: the ones replaced
    // here are freed with the module. A prefix this build of GDAL lacks gives the local files'
    // handler, which stays the manager's.
    static std::vector<std::unique_ptr<VSIFilesystemHandler>> replaced;
    VSIFilesystemHandler* const local = VSIFileManager::GetHandler("");
    for (const char* prefix : kNetworkFileSystems) {
      VSIFilesystemHandler* const old = VSIFileManager::GetHandler(prefix);
      VSIFileManager::InstallHandler(prefix, &none);
      const bool kept = std::any_of(replaced.begin(), replaced.end(), [old](const auto& h) { return h.get() == old; });
      if (old && old != local && old != &none && !kept) replaced.emplace_back(old);
    }
    // One still installed under a name of its own stays the manager's too.
    char** const prefixes = VSIFileManager::GetPrefixes();
    for (char** p = prefixes; p && *p; ++p) {
      VSIFilesystemHandler* const h = VSIFileManager::GetHandler(*p);
      for (auto& r : replaced)
        if (r.get() == h) (void)r.release();
    }
    CSLDestroy(prefixes);
  });
}

// The registration first, once for the process.
struct InGdal {
  InGdal() { register_drivers(); }
  InGdal(const InGdal&) = delete;
  InGdal& operator=(const InGdal&) = delete;
};

// GDAL's messages stay out of the engine's output for the calls of this thread.
struct QuietErrors {
  QuietErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
  ~QuietErrors() { CPLPopErrorHandler(); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;
};

// DXF from version 2007 (AC1021) on holds UTF-8 whatever its code page entry says; OGR would
// decode it by that entry and turn "Tür" into "TÃ¼r".
bool dxf_is_utf8(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(8192, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  const std::size_t v = head.find("$ACADVER");
  if (v == std::string::npos) return false;
  const std::size_t ac = head.find("AC1", v);
  if (ac == std::string::npos || ac + 6 > head.size()) return false;
  return std::atoi(head.substr(ac + 2, 4).c_str()) >= 1021;
}

struct Dataset {
  GDALDatasetH h = nullptr;
  explicit Dataset(const std::string& path) {
    register_drivers();
    const bool utf8 = dxf_is_utf8(path);
    if (utf8) CPLSetThreadLocalConfigOption("DXF_ENCODING", "UTF-8");
    h = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, gdal_drivers_for(path), nullptr, nullptr);
    if (utf8) CPLSetThreadLocalConfigOption("DXF_ENCODING", nullptr);
  }
  ~Dataset() {
    if (h) GDALClose(h);
  }
  Dataset(const Dataset&) = delete;
  Dataset& operator=(const Dataset&) = delete;
  explicit operator bool() const { return h != nullptr; }
};

// A literal of OGR's SQL: in single quotes, a quote or backslash inside doubled or escaped.
std::string sql_literal(const std::string& text) {
  std::string r = "'";
  for (char c : text) {
    if (c == '\'') r += "''";
    else if (c == '\\') r += "\\\\";
    else r += c;
  }
  return r + "'";
}

}  // namespace

std::string gdal_vector(const std::string& destination, const std::string& source,
                        const std::vector<std::string>& options) {
  InGdal in;
  QuietErrors quiet;
  CPLErrorReset();
  Dataset src(source);
  if (!src) return "GDAL cannot read the source as vector data";
  CPLStringList args;
  for (const std::string& o : options) args.AddString(o.c_str());
  GDALVectorTranslateOptions* opts = GDALVectorTranslateOptionsNew(args.List(), nullptr);
  if (!opts) return "GDAL refused the translation's options";
  GDALDatasetH sources[] = {src.h};
  int usage_error = 0;
  GDALDatasetH out = GDALVectorTranslate(destination.c_str(), nullptr, 1, sources, opts, &usage_error);
  GDALVectorTranslateOptionsFree(opts);
  std::string why;
  if (!out || usage_error) {
    const char* msg = CPLGetLastErrorMsg();
    why = msg && *msg ? std::string("GDAL: ") + msg : "GDAL could not translate the source";
  }
  if (out) GDALClose(out);  // drivers complete their files on close
  return why;
}

int dxf_extract_layer(const std::string& source, const std::string& destination, const std::string& layer) {
  InGdal in;
  QuietErrors quiet;
  Dataset src(source);
  if (!src) return 1;
  // Written under a temporary name first, then put in place whole.
  const fs::path part = make_temp_name() + ".dxf";
  std::error_code ec;
  const std::string sql = "SELECT * FROM entities WHERE Layer = " + sql_literal(layer);
  CPLStringList args;
  args.AddString("-f");
  args.AddString("DXF");
  args.AddString("-sql");
  args.AddString(sql.c_str());
  GDALVectorTranslateOptions* opts = GDALVectorTranslateOptionsNew(args.List(), nullptr);
  if (!opts) return 1;
  GDALDatasetH sources[] = {src.h};
  int usage_error = 0;
  GDALDatasetH out = GDALVectorTranslate(part.c_str(), nullptr, 1, sources, opts, &usage_error);
  GDALVectorTranslateOptionsFree(opts);
  const bool ok = out != nullptr && !usage_error;
  if (out) GDALClose(out);  // the DXF writer completes the file on close
  bool placed = false;
  if (ok && exists_file(part.string())) {
    platform::AtomicFile dest(destination);
    placed = dest.ok() && !dest.copy_from(part.string()) && !dest.commit();
  }
  fs::remove(part, ec);
  return placed ? 0 : 1;
}

long long vector_feature_count(const std::string& file) {
  InGdal in;
  QuietErrors quiet;
  Dataset ds(file);
  if (!ds || GDALDatasetGetLayerCount(ds.h) < 1) return -1;
  OGRLayerH layer = GDALDatasetGetLayer(ds.h, 0);
  return layer ? static_cast<long long>(OGR_L_GetFeatureCount(layer, TRUE)) : -1;
}

void shp_delete_set(const std::string& shapefile) {
  const fs::path p(shapefile);
  const std::string stem = lower_ascii(p.stem().string());
  const fs::path folder = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  static constexpr std::string_view kSetParts[] = {".shp", ".shx", ".dbf", ".prj", ".cpg",
                                                   ".qix", ".sbn", ".sbx", ".shp.xml"};
  std::error_code ec;
  std::vector<fs::path> doomed;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string name = lower_ascii(it->path().filename().string());
    for (std::string_view part : kSetParts)
      if (name == stem + std::string(part)) doomed.push_back(it->path());
  }
  for (const fs::path& d : doomed) fs::remove(d, ec);
}

void shp_delete_if_empty(const std::string& shapefile) {
  if (vector_feature_count(shapefile) == 0) shp_delete_set(shapefile);
}

std::optional<VectorExtent> dxf_entities_extent(const std::string& file) {
  InGdal in;
  QuietErrors quiet;
  Dataset ds(file);
  if (!ds) return std::nullopt;
  OGRLayerH layer = GDALDatasetGetLayerByName(ds.h, "entities");
  if (!layer) return std::nullopt;
  OGREnvelope env;
  if (OGR_L_GetExtent(layer, &env, TRUE) != OGRERR_NONE) return std::nullopt;
  return VectorExtent{env.MinX, env.MinY, env.MaxX, env.MaxY};
}

namespace {

struct Raster {
  GDALDatasetH h = nullptr;
  explicit Raster(const std::string& path) {
    register_drivers();
    // Only TIFF: no other format is guessed from what a file holds.
    static const char* const tiff_only[] = {"GTiff", nullptr};
    h = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, tiff_only, nullptr, nullptr);
  }
  ~Raster() {
    if (h) GDALClose(h);
  }
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;
  // Band 1 when the raster is one band of 32-bit samples.
  GDALRasterBandH elevation_band() const {
    if (!h || GDALGetRasterCount(h) != 1) return nullptr;
    GDALRasterBandH b = GDALGetRasterBand(h, 1);
    const GDALDataType t = b ? GDALGetRasterDataType(b) : GDT_Unknown;
    return t == GDT_Float32 || t == GDT_Int32 || t == GDT_UInt32 ? b : nullptr;
  }
};

}  // namespace

bool is_elevation_raster(const std::string& file) {
  QuietErrors quiet;
  return Raster(file).elevation_band() != nullptr;
}

bool read_elevation_raster(const std::string& file, long long max_samples, ElevationGrid& grid, std::string* why) {
  QuietErrors quiet;
  Raster r(file);
  GDALRasterBandH band = r.elevation_band();
  if (!band) {
    *why = "not a raster of one band of 32-bit heights";
    return false;
  }
  const int w = GDALGetRasterXSize(r.h), h = GDALGetRasterYSize(r.h);
  if (w < 1 || h < 1 || static_cast<long long>(w) * h > max_samples) {
    *why = "the height raster is too large (" + std::to_string(w) + " x " + std::to_string(h) + " samples)";
    return false;
  }
  grid.width = w;
  grid.height = h;
  grid.values.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0.0f);
  if (GDALRasterIO(band, GF_Read, 0, 0, w, h, grid.values.data(), w, h, GDT_Float32, 0, 0) != CE_None) {
    *why = "the heights could not be read";
    return false;
  }
  int has_nodata = 0;
  const double nodata = GDALGetRasterNoDataValue(band, &has_nodata);
  float low = std::numeric_limits<float>::max();
  for (float& v : grid.values) {
    if (!std::isfinite(v) || (has_nodata && v == static_cast<float>(nodata))) v = std::numeric_limits<float>::quiet_NaN();
    else low = std::min(low, v);
  }
  if (low == std::numeric_limits<float>::max()) low = 0;
  for (float& v : grid.values)
    if (std::isnan(v)) v = low;
  return true;
}

}  // namespace gdal_module
}  // namespace pav

extern "C" const void* pav_gdal_table() {
  namespace m = pav::gdal_module;
  static const pav::TGdalModule table{m::gdal_vector,         m::dxf_extract_layer,   m::shp_delete_set,
                                      m::shp_delete_if_empty, m::dxf_entities_extent, m::vector_feature_count,
                                      m::is_elevation_raster, m::read_elevation_raster};
  return &table;
}
