#include "engine/direct/gis_routes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "engine/direct/direct_capabilities.h"
#include "engine/direct/pav_direct.h"
#include "engine/direct/route_table.h"
#include "engine/services/file_utils.h"
#include "engine/services/engine_work.h"
#include "engine/services/gdal_vector.h"
#include "engine/services/temp_names.h"
#include "engine/services/text_utils.h"
#include "engine/services/tool_runner.h"
#include "formats/format_sets.h"
#include "settings/main_settings.h"

namespace pav {

namespace {

// A translation that takes longer than this is taken for a loop inside the library.
constexpr unsigned kTranslateSeconds = 600;
constexpr int kGpsbabelMs = 600 * 1000;


bool is_folder(const std::string& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The source as GDAL gets it: a Garmin FIT activity is first turned into GPX (the
// intermediate goes with the object); CRD sources and DGN v8 drawings have no reader here.
struct GisSource {
  std::string path, ext;
  std::string intermediate;
  ~GisSource() { remove_quiet(intermediate); }
};

bool is_ole_file(const std::string& path) {
  static constexpr unsigned char kOle[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::ifstream f(path, std::ios::binary);
  char head[8] = {};
  f.read(head, 8);
  return f.gcount() == 8 && std::equal(std::begin(kOle), std::end(kOle), reinterpret_cast<unsigned char*>(head));
}

// Unsupported when this build cannot read the source; Failed (and the source as it is) when the
// FIT file gave no GPX.
TResult prepare(const std::string& source, GisSource& g) {
  g.path = source;
  g.ext = own_extension(source);
  if (g.ext == ".crd" || (g.ext == ".dgn" && is_ole_file(source)))
    return TResult::fail(routine_unavailable_reason(g.ext == ".crd" ? "CRDConverter" : "dgn_v8"), TOutcome::Unsupported);
  if (g.ext == ".fit") {
    g.intermediate = make_temp_name() + ".gpx";
    exec_cmd_timeout(ToolCommand("utl\\g_fit\\gpsbabel.exe", {"-i", "garmin_fit", "-f", source, "-o", "gpx", "-F",
                                                              g.intermediate}),
                     kGpsbabelMs);
    if (!exists_file(g.intermediate)) return TResult::fail("gpsbabel could not read the FIT file");
    g.path = g.intermediate;
    g.ext = ".gpx";
  }
  return {};
}

// The driver and, for GPX, the tracks query that comes before every other option.
std::vector<std::string> options_for(const GisSource& g, const char* driver) {
  std::vector<std::string> o;
  if (g.ext == ".gpx") o = {"-sql", "SELECT * FROM tracks"};
  o.insert(o.end(), {"-f", driver});
  return o;
}

// One translation; a failure removes what the library wrote of a single-file destination and
// keeps its reason.
TResult translate(const TVectorTranslate& ogr, const std::string& dst, const std::string& src,
                  const std::vector<std::string>& options) {
  const std::string why = ogr(dst, src, options);
  if (why.empty() && exists_file(dst)) return {};
  if (!is_folder(dst)) {
    if (own_extension(dst) == ".shp") shp_delete_set(dst);
    else remove_quiet(dst);
  }
  return TResult::fail(why.empty() ? "GDAL wrote nothing" : why);
}

// The projection option of the job: one item "EPSG:n".
std::vector<std::string> projection(const TMainSettings& s) {
  if (s.shp_prj < 0) return {};
  return {"-a_srs", "EPSG:" + std::to_string(s.shp_prj)};
}

// The drawing as a folder of shapefile sets, one per kind of geometry; the sets without a
// feature go. The folder's files then become the outputs, in name order.
void split_into_sets(TPavDirect& d, const TVectorTranslate& ogr, const GisSource& g, const std::string& folder,
                     const std::vector<std::string>& proj) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  static const struct {
    const char* name;
    const char* type;
    const char* const* where;
  } kSets[] = {{"lines", "MULTILINESTRING", &kLinesWhere},
               {"polygons", "MULTIPOLYGON", &kPolygonsWhere},
               {"points", "MULTIPOINT", &kPointsWhere}};
  for (const auto& set : kSets) {
    std::vector<std::string> o = options_for(g, "ESRI Shapefile");
    o.insert(o.end(), proj.begin(), proj.end());
    o.insert(o.end(), {"-nlt", set.type, "-skipfailures", "-where", *set.where});
    const std::string shp = folder + "/" + set.name + ".shp";
    if (!ogr(shp, g.path, o).empty() && !exists_file(shp) && !proj.empty()) {
      // A projection GDAL does not know writes nothing: this set once more without it.
      o = options_for(g, "ESRI Shapefile");
      o.insert(o.end(), {"-nlt", set.type, "-skipfailures", "-where", *set.where});
      ogr(shp, g.path, o);
    }
    shp_delete_if_empty(shp);
  }
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  // One page number per set: the files of a set keep one stem when they are named for saving.
  std::string stem;
  int page = -1;
  for (const fs::path& f : files) {
    if (f.stem().string() != stem) {
      stem = f.stem().string();
      ++page;
    }
    d.TempFiles.push_back({f.string(), page, stem});
  }
  if (files.empty()) delete_tree(folder);
}

// A single shapefile's set as the outputs, in name order: the .shp alone is no shapefile.
void list_set(TPavDirect& d, const std::string& shp) {
  const fs::path p(shp);
  const std::string stem = p.stem().string();
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(p.parent_path(), ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && it->path().stem().string() == stem && it->path().extension() != ".shp.xml")
      files.push_back(it->path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) d.TempFiles.push_back({f.string(), 0, {}});
}

}  // namespace

const char* const kLinesWhere =
    "OGR_GEOMETRY IN ('LINESTRING','MULTILINESTRING','CIRCULARSTRING','COMPOUNDCURVE','MULTICURVE')";
const char* const kPolygonsWhere = "OGR_GEOMETRY IN ('POLYGON','MULTIPOLYGON','CURVEPOLYGON','MULTISURFACE')";
const char* const kPointsWhere = "OGR_GEOMETRY IN ('POINT','MULTIPOINT')";

std::string isolated_vector_translate(const std::string& dst, const std::string& src,
                                      const std::vector<std::string>& options) {
  std::vector<std::string> args{dst, src};
  args.insert(args.end(), options.begin(), options.end());
  return run_engine_work(kVectorTranslateWork, args, kTranslateSeconds);
}

int vector_translate_child(const std::vector<std::string>& args) {
  if (args.size() < 2) return reply_engine_work("the converter was called with unknown arguments");
  std::string why;
  try {
    why = gdal_vector(args[0], args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  } catch (const std::exception& e) {
    why = e.what();  // GDAL's module could not be loaded
  }
  return reply_engine_work(why);
}

TResult convert_dgn_shp2dxf(TPavDirect& d, const std::string& source, const std::string& output,
                            const TVectorTranslate& ogr) {
  const std::string ext = own_extension(source);
  if (ext == ".dgn" && is_ole_file(source)) return TResult::fail(routine_unavailable_reason("dgn_v8"), TOutcome::Unsupported);
  TSaid said;
  if (ext == ".dgn" && d.has("convert_dgn2dwgdxf")) said(d.call("convert_dgn2dwgdxf", source, output));
  else said(translate(ogr, output, source, {"-f", "DXF"}));
  // Rewritten in the job's DXF version where this build has the DXF writer for it.
  if (exists_file(output) && d.has("convert_dwg_dxf")) {
    ScopedFolder f;
    const std::string again = f / "qvp123.dxf";
    if (said(d.call("convert_dwg_dxf", output, again, d.pSettings->dxf_version)).ok() && exists_file(again)) {
      remove_quiet(output);
      std::error_code ec;
      fs::copy_file(again, output, ec);
    }
  }
  return exists_file(output) ? TResult{} : said.fail();
}

TResult convert_dxf_shp2dgn(TPavDirect& d, const std::string& source, const std::string& output,
                            const TVectorTranslate& ogr) {
  GisSource g;
  if (const TResult p = prepare(source, g); p.outcome == TOutcome::Unsupported) return p;
  return translate(ogr, output, g.path, options_for(g, "DGN"));
}

TResult convert_dgn_dxf2shp(TPavDirect& d, const std::string& source, const std::string& output,
                            const TVectorTranslate& ogr) {
  const TMainSettings& s = *d.pSettings;
  const std::vector<std::string> proj = projection(s);
  GisSource g;
  TSaid said;
  if (const TResult p = said(prepare(source, g)); p.outcome == TOutcome::Unsupported) return p;
  const std::string key = extension_key(g.path);
  if (key_in_list(key, formats::set_list(formats::TFormatSet::GisDrawings)) || g.ext == ".tab") {
    std::vector<std::string> o = options_for(g, "ESRI Shapefile");
    o.insert(o.end(), proj.begin(), proj.end());
    std::string why = ogr(output, g.path, o);
    bool used_proj = !proj.empty();
    // A projection GDAL does not know writes nothing: once more without it.
    if (!why.empty() && !exists_file(output) && used_proj) {
      why = ogr(output, g.path, options_for(g, "ESRI Shapefile"));
      used_proj = false;
    }
    if (why.empty() && exists_file(output)) {
      list_set(d, output);
      return {};
    }
    // The translation stopped part way (a layer of mixed geometry stops at the first feature
    // of another type): what it wrote goes, and the source is split by geometry instead. Its
    // reason (none when it only wrote nothing) is the one that stands.
    said = TSaid{};
    said(TResult::fail(why));
    shp_delete_set(output);
    split_into_sets(d, ogr, g, output, used_proj ? proj : std::vector<std::string>{});
  } else {
    // DXF, DGN: the drawing (as DXF) split by geometry.
    std::string dxf = g.path;
    ScopedFile converted(g.ext == ".dgn" ? make_temp_name() + ".dxf" : std::string());
    if (g.ext == ".dgn") {
      if (d.has("convert_dgn2dwgdxf")) said(d.call("convert_dgn2dwgdxf", g.path, converted));
      else said(translate(ogr, converted, g.path, {"-f", "DXF"}));
      dxf = converted;
    }
    if (exists_file(dxf)) {
      GisSource drawing;
      drawing.path = dxf;
      drawing.ext = ".dxf";
      split_into_sets(d, ogr, drawing, output, proj);
    }
  }
  if (exists_file(output) || !d.TempFiles.empty()) return {};
  return said.fail("the drawing holds no feature GDAL can write as a shapefile");
}

TResult convert_gis2pdf(TPavDirect& d, const std::string& source, const std::string& output,
                        const TVectorTranslate& ogr) {
  GisSource g;
  if (const TResult p = prepare(source, g); p.outcome == TOutcome::Unsupported) return p;
  TSaid said;
  if (said(translate(ogr, output, g.path, options_for(g, "PDF"))).ok()) return {};
  // Through DXF and the drawing-to-PDF route when GDAL cannot draw the data as PDF itself.
  const ScopedFile dxf(make_temp_name() + ".dxf");
  TResult r = TResult::fail("");
  if (said(translate(ogr, dxf, g.path, options_for(g, "DXF"))).ok()) r = said(d.call("convert_dwg2pdf", dxf, output, 1));
  if (exists_file(output)) return {};
  return r.outcome == TOutcome::Unsupported ? r : said.fail();
}

}  // namespace pav
