// GIS and 3D routes as a user meets them: jobs through the built pavengine8, the outputs read
// by independent tools (ogrinfo, pdfinfo, xmllint, admesh, Python's json, rsvg-convert).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/direct/tests/direct_test_helpers.h"
#include "engine/direct/tests/model_test_helpers.h"
#include "tests/support/engine_job.h"
#include "tests/support/engine_job_test.h"

namespace gis_model_routes_e2e_test {

namespace fs = std::filesystem;
using pav::test::get_file;
using pav::test::have_program;
using pav::test::program_output;
using pav::test::put_file;

// Runs small GIS, track, drawing and mesh inputs through engine jobs, then checks the results with
// outside programs or by looking for text in the files. A test writes its inputs under root/in,
// runs the job through convert or run_job, and reads what appeared under root/out. The log is
// checked as well as the files, since a route that must fail has to say why and leave nothing
// behind. Tests that write the same names twice, or feed an output to the next step, clear or move
// the files in between.
constexpr const char* kPython = "/usr/bin/python3";  // the system's, with ezdxf

// Two points with a text and an integer attribute, in WGS 84 as GeoJSON has it.
const char* const kPoints =
    R"({"type":"FeatureCollection","features":[)"
    R"({"type":"Feature","properties":{"name":"alpha","n":1},"geometry":{"type":"Point","coordinates":[9.1,45.4]}},)"
    R"({"type":"Feature","properties":{"name":"beta","n":2},"geometry":{"type":"Point","coordinates":[9.2,45.5]}}]})";

// One point, one line and one polygon, so that a format holding a single geometry kind per file
// has to split them. The polygon's ring ends on its first vertex, as GeoJSON requires.
const char* const kMixed =
    R"({"type":"FeatureCollection","features":[)"
    R"({"type":"Feature","properties":{"name":"p","n":1},"geometry":{"type":"Point","coordinates":[9,45]}},)"
    R"({"type":"Feature","properties":{"name":"l","n":2},"geometry":{"type":"LineString","coordinates":[[9,45],[9.1,45.1]]}},)"
    R"({"type":"Feature","properties":{"name":"a","n":3},"geometry":{"type":"Polygon","coordinates":[[[9,45],[9.1,45],[9.1,45.1],[9,45]]]}}]})";

// Two waypoints, a route and two tracks.
const char* const kGpx = R"(<?xml version="1.0"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
<wpt lat="45.0" lon="9.0"><name>w1</name></wpt>
<wpt lat="45.1" lon="9.1"><name>w2</name></wpt>
<rte><name>r</name><rtept lat="45.0" lon="9.0"/><rtept lat="45.2" lon="9.2"/></rte>
<trk><name>t1</name><trkseg><trkpt lat="45.0" lon="9.0"><time>2024-01-01T10:00:00Z</time></trkpt>
<trkpt lat="45.01" lon="9.01"><time>2024-01-01T10:01:00Z</time></trkpt>
<trkpt lat="45.02" lon="9.02"><time>2024-01-01T10:02:00Z</time></trkpt></trkseg></trk>
<trk><name>t2</name><trkseg><trkpt lat="46.0" lon="10.0"><time>2024-01-02T10:00:00Z</time></trkpt>
<trkpt lat="46.01" lon="10.01"><time>2024-01-02T10:01:00Z</time></trkpt></trkseg></trk>
</gpx>
)";

using pav::test::cube_stl;

// Adds to the engine job fixture short paths into root/in and root/out, readers for ogrinfo and
// admesh, and a convert step that checks the log.
class GisModelJob : public pav::test::EngineJobTest {
 protected:
  std::string in(const std::string& name) const { return (root / "in" / name).string(); }
  fs::path out(const std::string& name) const { return root / "out" / name; }
  // The options open the file read-only, take all layers and print summaries without the features,
  // so the text has one Feature Count line per layer.
  std::string ogr(const fs::path& f) { return program_output({"ogrinfo", "-ro", "-so", "-al", f.string()}, root); }
  // Adds up the counts of all layers: two layers with 2 and 1 features give 3. Text without a
  // count gives 0, so a file that ogrinfo cannot read fails the caller's comparison.
  static long long count_of(const std::string& ogrinfo) {
    static const std::regex count("Feature Count: (\\d+)");
    long long n = 0;
    for (auto it = std::sregex_iterator(ogrinfo.begin(), ogrinfo.end(), count);
         it != std::sregex_iterator(); ++it)
      n += std::stoll((*it)[1].str());
    return n;
  }
  std::set<std::string> out_names() {
    std::set<std::string> r;
    for (const auto& e : fs::directory_iterator(root / "out")) r.insert(e.path().filename().string());
    return r;
  }
  // Runs the job and expects its entry to end as said.
  std::string convert(const pav::TMainSettings& s, const std::string& src, bool done = true) {
    const std::string log = run_job(s, {src});
    const std::string entry = pav::test::log_entry(log, src);
    // Does not end the test on a mismatch, so the caller still runs its own checks on the returned
    // entry. With done false the entry must say _fail, and a conversion that succeeds is then the
    // error.
    EXPECT_NE(entry.find(done ? "_done" : "_fail"), std::string::npos) << entry;
    return entry;
  }
  std::string admesh_box(const fs::path& stl) { return pav::test::admesh_box(stl.string(), root); }
  static bool gis_tools() { return have_program("ogrinfo"); }
  // The job as the GUI writes it: some 3D keys reach the engine only from there.
  pav::TMainSettings gui_job(const std::string& dest) const {
    // The destination, file name and save place fields are copied one by one from the usual job;
    // all other settings keep the defaults of the Gui build. A test that depends on another field
    // of job_settings needs it added here.
    const pav::TMainSettings e = job_settings(dest);
    pav::TMainSettings g(pav::SettingsBuild::Gui);
    g.SetDefault();
    g.dest_ext = e.dest_ext;
    g.mask_prefix = e.mask_prefix;
    g.mask_suffix = e.mask_suffix;
    g.mask = e.mask;
    g.lower_case_ext = e.lower_case_ext;
    g.copy_if_same = e.copy_if_same;
    g.save_places = e.save_places;
    return g;
  }
};

// A known code, 32632, must show up in the .prj as UTM zone 32N. The codes -1 and 999999 must both
// leave the WGS 84 of the GeoJSON input.
TEST_F(GisModelJob, GeoJsonToShapefileKeepsFeaturesAndTakesTheProjection) {
  if (!gis_tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ogrinfo";
  put_file(in("sites.geojson"), kPoints);
  const struct {
    int prj;
    const char* in_prj;
  } cases[] = {{32632, "UTM_Zone_32N"}, {-1, "WGS_1984"}, {999999, "WGS_1984"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prj);
    // The three rounds write the same file names, so without this a leftover from one round could
    // satisfy the checks of the next.
    fs::remove_all(root / "out");
    fs::create_directories(root / "out");
    pav::TMainSettings s = job_settings("shp");
    s.shp_prj = c.prj;
    convert(s, in("sites.geojson"));
    const std::string info = ogr(out("sites.shp"));
    EXPECT_NE(info.find("Feature Count: 2"), std::string::npos) << info << ::testing::PrintToString(out_names());
    EXPECT_NE(info.find("Geometry: Point"), std::string::npos) << info;
    EXPECT_NE(info.find("name: String"), std::string::npos) << info;
    EXPECT_NE(info.find("n: Integer"), std::string::npos) << info;
    EXPECT_NE(get_file(out("sites.prj")).find(c.in_prj), std::string::npos) << get_file(out("sites.prj"));
  }
}

// Covers both sides of the split: three kinds give three sets of files, and a drawing with one
// kind gives one set with no empty companions.
TEST_F(GisModelJob, MixedGeometriesAndDrawingsSplitIntoOneSetPerKind) {
  if (!gis_tools() || !have_program("python3")) PAV_SKIP_WITHOUT_TOOL() << "needs ogrinfo, python3-ezdxf";
  put_file(in("mixed.geojson"), kMixed);
  convert(job_settings("shp"), in("mixed.geojson"));
  // Each set keeps one stem, so that GDAL reads the set; each holds its one feature.
  int sets = 0;
  for (const char* kind : {"lines", "points", "polygons"}) {
    for (const std::string& n : out_names())
      if (n.find("_" + std::string(kind) + ".shp") != std::string::npos) {
        ++sets;
        const std::string info = ogr(out(n));
        EXPECT_EQ(count_of(info), 1) << n << "\n" << info;
        // Taking .shp off leaves the stem that the other parts must share, such as a name ending
        // in _points, to which .dbf and .shx are then added.
        const fs::path stem = out(n).replace_extension();
        for (const char* part : {".dbf", ".shx"}) EXPECT_TRUE(fs::exists(stem.string() + part)) << stem << part;
      }
  }
  // The loop above checks nothing for a kind that has no file, so this count is what catches a
  // missing set.
  EXPECT_EQ(sets, 3) << ::testing::PrintToString(out_names());

  // A drawing of lines only gives the lines set alone.
  fs::remove_all(root / "out");
  fs::create_directories(root / "out");
  ASSERT_EQ(pav::test::run_argv({kPython, "-c",
                                 "import ezdxf,sys\nd=ezdxf.new()\nm=d.modelspace()\n"
                                 "m.add_line((0,0),(10,0))\nm.add_line((10,0),(10,5))\nm.add_line((0,5),(3,9))\n"
                                 "d.saveas(sys.argv[1])",
                                 in("lines.dxf")}),
            0);
  convert(job_settings("shp"), in("lines.dxf"));
  std::set<std::string> exts;
  for (const std::string& n : out_names()) {
    EXPECT_NE(n.find("_lines."), std::string::npos) << n;
    exts.insert(fs::path(n).extension().string());
    // The drawing has three separate lines, two of which touch at (10,0); a count of 3 shows that
    // they were not joined.
    if (fs::path(n).extension() == ".shp") EXPECT_EQ(count_of(ogr(out(n))), 3);
  }
  EXPECT_TRUE(exts.count(".shp") && exts.count(".shx") && exts.count(".dbf")) << ::testing::PrintToString(exts);
}

// The GPX input has two waypoints, a route and two tracks. A count of 2 therefore means that the
// tracks came through alone, where taking everything would give at least 5.
TEST_F(GisModelJob, GpxAndFitGiveTheirTracksOnly) {
  if (!gis_tools() || !have_program("gpsbabel")) PAV_SKIP_WITHOUT_TOOL() << "needs ogrinfo, gpsbabel";
  put_file(in("walk.gpx"), kGpx);
  for (const char* dest : {"shp", "dgn"}) {
    SCOPED_TRACE(dest);
    convert(job_settings(dest), in("walk.gpx"));
    const std::string info = ogr(out(std::string("walk.") + dest));
    EXPECT_EQ(count_of(info), 2) << info;
  }
  // gpsbabel makes the FIT input from the same GPX file. How it lays out the two tracks is left
  // open, so the check below asks for at least one feature.
  ASSERT_EQ(pav::test::run_argv({"gpsbabel", "-i", "gpx", "-f", in("walk.gpx"), "-o", "garmin_fit", "-F", in("ride.fit")}), 0);
  convert(job_settings("dgn"), in("ride.fit"));
  EXPECT_GE(count_of(ogr(out("ride.dgn"))), 1) << ogr(out("ride.dgn"));
}

TEST_F(GisModelJob, DrawingsBetweenCadFormatsKeepTheirFeatures) {
  if (!gis_tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ogrinfo";
  // SHP -> DXF -> DGN -> DXF -> SHP, each step read back by GDAL.
  put_file(in("walk.gpx"), kGpx);
  convert(job_settings("shp"), in("walk.gpx"));
  const std::string chain[][2] = {{"walk.shp", "dxf"}, {"walk.dxf", "dgn"}, {"walk.dgn", "dxf"}};
  for (const auto& step : chain) {
    SCOPED_TRACE(step[0]);
    // Moved rather than copied: the chain writes walk.dxf twice, and the first must be gone from
    // root/out before the third step is checked.
    fs::rename(out(step[0]), in(step[0]));
    // A shapefile is a set of files that share a stem, so its index, attributes and projection
    // must move along with the .shp.
    if (fs::path(step[0]).extension() == ".shp")
      for (const char* p : {".shx", ".dbf", ".prj"}) fs::rename(out(std::string("walk") + p), in(std::string("walk") + p));
    convert(job_settings(step[1]), in(step[0]));
    EXPECT_EQ(count_of(ogr(out(std::string("walk.") + step[1]))), 2) << ogr(out(std::string("walk.") + step[1]));
  }
  // Takes a new name because root/in still holds the walk.dxf that was the second step's input.
  fs::rename(out("walk.dxf"), in("again.dxf"));
  convert(job_settings("shp"), in("again.dxf"));
  long long lines = 0;
  // A drawing may be split into one set per geometry kind, so the lines are summed over all .shp
  // files. The first walk.shp was moved away above and is not counted again.
  for (const std::string& n : out_names())
    if (fs::path(n).extension() == ".shp") lines += count_of(ogr(out(n)));
  EXPECT_EQ(lines, 2) << ::testing::PrintToString(out_names());
}

// The .crd and .skp inputs hold only a few words of text, yet the log must name the missing module
// and not complain of bad contents. The single check after the loop covers the outputs of all four
// routes.
TEST_F(GisModelJob, RoutesWithoutAConverterSayWhichAndWriteNothing) {
  put_file(in("plan.crd"), "CRD data");
  put_file(in("house.skp"), "SketchUp");
  put_file(in("cube.stl"), cube_stl());
  const struct {
    const char* src;
    const char* dest;
    const char* module;
  } cases[] = {{"plan.crd", "shp", "CRDConverter"},
               {"plan.crd", "pdf", "CRDConverter"},
               {"house.skp", "stl", "skp"},
               {"cube.stl", "dwg", "DWG writer"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.src) + " -> " + c.dest);
    const std::string entry = convert(job_settings(c.dest), in(c.src), false);
    EXPECT_NE(entry.find(std::string("missing module: ") + c.module), std::string::npos) << entry;
  }
  EXPECT_TRUE(out_names().empty()) << ::testing::PrintToString(out_names());
}

TEST_F(GisModelJob, StlCubeBecomesGltfGlbX3dAndDxf) {
  if (!have_program("assimp") || !have_program("xmllint") || !gis_tools())
    PAV_SKIP_WITHOUT_TOOL() << "needs assimp, xmllint, ogrinfo";
  put_file(in("cube.stl"), cube_stl());
  // The glTF scene's positions, read by Python's json: version, count and extent of the cube.
  const char* const check =
      "import json,struct,sys\np=sys.argv[1]\n"
      "if p.endswith('.glb'):\n"
      "  b=open(p,'rb').read()\n  assert b[:4]==b'glTF'\n  n=struct.unpack('<I',b[12:16])[0]\n"
      "  g=json.loads(b[20:20+n])\n"
      "else:\n  g=json.load(open(p))\n"
      "a=g['accessors'][g['meshes'][0]['primitives'][0]['attributes']['POSITION']]\n"
      "print(g['asset']['version'], a['count'] > 0 and a['count'] <= 36, [round(x) for x in a['min']],"
      " [round(x) for x in a['max']])\n";
  for (const char* dest : {"gltf", "glb"}) {
    SCOPED_TRACE(dest);
    convert(job_settings(dest), in("cube.stl"));
    // In a .glb the script reads the JSON's length at byte 12 and its text from byte 20, after the
    // file header and the chunk header. Twelve triangles with three corners each make at most 36
    // positions, fewer when corners are shared. The extent must be that of the 10 x 20 x 30 box.
    EXPECT_EQ(program_output({kPython, "-c", check, out(std::string("cube.") + dest).string()}, root),
              "2.0 True [0, 0, 0] [10, 20, 30]\n");
  }
  convert(job_settings("x3d"), in("cube.stl"));
  EXPECT_EQ(pav::test::run_argv({"xmllint", "--noout", out("cube.x3d").string()}), 0);
  EXPECT_NE(get_file(out("cube.x3d")).find("content='Pictavo'"), std::string::npos);

  pav::TMainSettings page = job_settings("html");
  page.x3d_html = true;
  convert(page, in("cube.stl"));
  const std::string html = get_file(out("cube.html"));
  EXPECT_NE(html.find("<x3d"), std::string::npos);
  EXPECT_NE(html.find("IndexedTriangleSet"), std::string::npos);

  // Uses gui_job because this route depends on stp_2d, which is turned off here to get the mesh as
  // 3D faces.
  pav::TMainSettings mesh = gui_job("dxf");
  mesh.stp_2d = false;
  convert(mesh, in("cube.stl"));
  // Run without -so, unlike ogr(), so that the features themselves are listed and can be shown
  // when the count is wrong.
  const std::string faces = program_output({"ogrinfo", "-ro", "-al", out("cube.dxf").string()}, root);
  EXPECT_EQ(count_of(faces), 12) << faces.substr(0, 2000);
  // Every entity of the drawing is a 3D face.
  const std::string dxf = get_file(out("cube.dxf"));
  std::size_t n = 0;
  for (std::size_t at = dxf.find("\n3DFACE"); at != std::string::npos; at = dxf.find("\n3DFACE", at + 1)) ++n;
  // Six sides of two triangles make 12. ogrinfo also counted 12 features in total, so the two
  // numbers together leave no room for entities of another type.
  EXPECT_EQ(n, 12u);
}

TEST_F(GisModelJob, GisDataBecomesAOnePagePdfWithItsFeaturesDrawn) {
  if (!gis_tools() || !have_program("pdfinfo") || !have_program("pdftoppm"))
    PAV_SKIP_WITHOUT_TOOL() << "needs ogrinfo, pdfinfo, pdftoppm";
  put_file(in("mixed.geojson"), kMixed);
  put_file(in("trip.gpx"), kGpx);
  for (const char* src : {"mixed.geojson", "trip.gpx"}) {
    SCOPED_TRACE(src);
    convert(job_settings("pdf"), in(src));
    fs::path pdf = out(src);
    pdf.replace_extension(".pdf");
    ASSERT_TRUE(fs::exists(pdf)) << ::testing::PrintToString(out_names());
    EXPECT_TRUE(std::regex_search(program_output({"pdfinfo", pdf.string()}, root), std::regex("Pages:\\s+1\\n")));
    // The features are drawn: the page is not blank.
    const std::string png = (root / "gis").string();
    // With -singlefile no page number is added to the name, so the picture is gis.png, and the
    // second source overwrites the first one's.
    ASSERT_EQ(pav::test::run_argv({"pdftoppm", "-r", "36", "-gray", "-png", "-singlefile", pdf.string(), png}), 0);
    // Pixels lighter than 90% turn white and the rest black; after -negate the drawn pixels are 1
    // and the paper 0, so mean*w*h is the number of drawn pixels. If convert prints no number,
    // atof gives 0 and the check fails.
    const std::string ink = program_output({"convert", png + ".png", "-threshold", "90%", "-negate", "-format",
                                            "%[fx:mean*w*h]", "info:"},
                                           root);
    EXPECT_GT(std::atof(ink.c_str()), 3) << ink;
    fs::remove(pdf);
  }
}

TEST_F(GisModelJob, ThreeMfMadeByAssimpComesBackAsTheSameMesh) {
  if (!have_program("assimp") || !have_program("admesh")) PAV_SKIP_WITHOUT_TOOL() << "needs assimp, admesh";
  put_file(in("cube.stl"), cube_stl());
  ASSERT_EQ(pav::test::run_argv({"assimp", "export", in("cube.stl"), in("part.3mf")}), 0);
  convert(job_settings("stl"), in("part.3mf"));
  // The ranges along x, y and z, then the number of facets: the mesh must keep both its size and
  // its 12 triangles on the way through 3MF.
  EXPECT_EQ(admesh_box(out("part.stl")), "0 10 0 20 0 30 /12");
}

TEST_F(GisModelJob, ThreeMfPackagesThatUnpackBadlyFailBeforeAnyTool) {
  // A member climbing out of the package, and one that inflates past the limit (600 MiB of blanks
  // in a few hundred kilobytes).
  ASSERT_EQ(pav::test::run_argv({kPython, "-c",
                                 "import zipfile\n"
                                 "with zipfile.ZipFile(r'''" + in("climb.3mf") + "''', 'w') as z:\n"
                                 "  z.writestr('../../escaped.model', '<model/>')\n"
                                 "with zipfile.ZipFile(r'''" + in("bomb.3mf") + "''', 'w', zipfile.ZIP_DEFLATED, "
                                 "compresslevel=1) as z:\n"
                                 "  with z.open('3D/3dmodel.model', 'w', force_zip64=True) as f:\n"
                                 "    b = b' ' * (1 << 20)\n"
                                 "    for i in range(600): f.write(b)\n"}),
            0);
  // Shows that the package is small on disk, under 4 MiB, while its one member unpacks to 600
  // blocks of 1 MiB. The refusal below must then come from the unpacked size, 600 against a limit
  // of 512 MiB.
  ASSERT_LT(fs::file_size(in("bomb.3mf")), 4u << 20);
  const std::string log = run_job(job_settings("stl"), {in("climb.3mf"), in("bomb.3mf")});
  EXPECT_NE(pav::test::log_entry(log, in("climb.3mf")).find("may not be unpacked"), std::string::npos) << log;
  EXPECT_NE(pav::test::log_entry(log, in("bomb.3mf")).find("unpacks to more than 512 MiB"), std::string::npos) << log;
  EXPECT_TRUE(out_names().empty()) << ::testing::PrintToString(out_names());
  EXPECT_FALSE(fs::exists(root / "escaped.model"));
}

// Puts five damaged inputs into one job, so that it also shows that one failure does not keep the
// later sources from being tried.
TEST_F(GisModelJob, HostileGisAndModelFilesFailAloneAndTheJobEnds) {
  if (!gis_tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ogrinfo";
  // GeoJSON nested 100 000 deep.
  put_file(in("deep.geojson"), std::string(100000, '[') + std::string(100000, ']'));
  // Entities that expand to gigabytes.
  std::string gpx = "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
  // First writes a placeholder for each entity from b to k, which the next loop finds by its exact
  // text. The two loops must build the same string, or find fails and replace throws.
  for (char c = 'b'; c <= 'k'; ++c)
    gpx += std::string("<!ENTITY ") + c + " \"" + std::string(10, '&') + "\">";
  for (char c = 'b'; c <= 'k'; ++c) {
    std::string refs;
    // Each entity refers ten times to the one before it: b is ten copies of a, c a hundred, and k,
    // ten levels up, 10^10 copies.
    for (int i = 0; i < 10; ++i) refs += std::string("&") + char(c - 1) + ";";
    const std::string decl = std::string("<!ENTITY ") + c + " \"" + std::string(10, '&') + "\">";
    gpx.replace(gpx.find(decl), decl.size(), std::string("<!ENTITY ") + c + " \"" + refs + "\">");
  }
  gpx += "]>\n<gpx version=\"1.1\"><trk><name>&k;</name><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg></trk></gpx>\n";
  put_file(in("bomb.gpx"), gpx);
  // A shapefile whose index points past the end of its geometry file.
  put_file(in("sites.geojson"), kPoints);
  ASSERT_EQ(pav::test::run_argv({"ogr2ogr", "-f", "ESRI Shapefile", in("broken.shp"), in("sites.geojson")}), 0);
  std::string shx = get_file(in("broken.shx"));
  // The index has a 100-byte header and 8 bytes per record, so two points give 116 bytes and the
  // first record is there to be overwritten.
  ASSERT_GT(shx.size(), 108u);
  // The offset is counted in 16-bit words, so 0x7f7f7f7f points about 4 GB into a geometry file
  // that holds two points.
  for (int i = 0; i < 4; ++i) shx[100 + i] = char(0x7f);  // the first record's offset
  put_file(in("broken.shx"), shx);
  // An STL whose count asks for four billion facets, and one cut short.
  std::string huge(80, '\0');
  // A binary STL has an 80-byte header, a 4-byte count and 50 bytes per facet. This one claims
  // 4294967295 facets and has the data of one.
  huge += std::string("\xff\xff\xff\xff", 4) + std::string(50, '\x01');
  put_file(in("huge.stl"), huge);
  std::string cut = cube_stl();
  put_file(in("cut.stl"), cut.substr(0, cut.size() - 70));
  const std::vector<std::string> sources = {in("deep.geojson"), in("bomb.gpx"), in("broken.shp"), in("huge.stl"), in("cut.stl")};
  pav::TMainSettings s = job_settings("dgn");
  const std::string log = run_job(s, sources);
  for (const std::string& src : sources) {
    SCOPED_TRACE(src);
    const std::string entry = pav::test::log_entry(log, src);
    EXPECT_NE(entry.find("_fail"), std::string::npos) << entry;
  }
  // The closing summary shows that the engine reached the end of the job after five failed
  // sources, instead of stopping at one of them.
  EXPECT_NE(log.find("_total_done"), std::string::npos) << log;
  // The shapefile whose index is broken may give some features; the others give nothing.
  for (const std::string& n : out_names()) EXPECT_EQ(n.rfind("broken", 0), 0u) << n;
}

}  // namespace gis_model_routes_e2e_test
