// The GIS and 3D routines called directly: the steps a job does not reach on its own (the
// PDF fallback, shapes with their pages, extrusion heights, views and thumbnails), and hostile
// models. Outputs are read by ogrinfo, pdfinfo, admesh and rsvg-convert.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/direct/gis_routes.h"
#include "engine/direct/model_routes.h"
#include "engine/direct/pav_direct.h"
#include "engine/direct/tests/direct_test_helpers.h"
#include "engine/direct/tests/model_test_helpers.h"

namespace {

namespace fs = std::filesystem;
using pav::test::get_file;
using pav::test::have_program;
using pav::test::program_output;
using pav::test::put_file;

constexpr const char* kPython = "/usr/bin/python3";  // the system's, with ezdxf

// Goes up from PAV_BIN_DIR to its sibling tests folder: /b/bin becomes /b/tests/pavmesh_fixture.
// PAV_BIN_DIR must carry no trailing slash, since parent_path would then strip only the slash and
// stay inside the folder.
std::string fixture_program() {
  return (fs::path(PAV_BIN_DIR).parent_path() / "tests" / "pavmesh_fixture").string();
}

// Shared ground for the tests below. The engine object holds a pointer to the settings, so a test
// that assigns to s between two conversions changes the next one without handing anything over
// again.
class GisModelRoutes : public pav::test::DirectFolder {
 protected:
  GisModelRoutes() : DirectFolder("pav_gis_model") {}
  void SetUp() override {
    DirectFolder::SetUp();
    d.pSettings = &s;
    // pavmesh stands in the build's utl/ folder, where the engine looks first.
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The PATH was copied into a string first because setenv may invalidate what getenv returned.
    // The change holds for the whole process, hence the restore in TearDown.
    setenv("PATH", (std::string(PAV_BIN_DIR) + "/utl:" + old_path).c_str(), 1);
  }
  // Puts back the PATH saved in SetUp, which also drops whatever a test has put in front of it
  // since.
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    DirectFolder::TearDown();
  }
  std::string old_path;
  // For the 10 x 20 x 30 box this gives "0 10 0 20 0 30 /12". The volume is written only when
  // admesh reports one, so callers initialise it.
  std::string box(const std::string& stl, double* volume = nullptr) { return pav::test::admesh_box(stl, dir, volume); }
  pav::TPavDirect d;
};

TEST_F(GisModelRoutes, GisToPdfDrawsThePageOrFallsBackThroughDxf) {
  if (!have_program("pdfinfo")) PAV_SKIP_WITHOUT_TOOL() << "needs pdfinfo";
  put_file(path("a.geojson"),
           R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"x"},)"
           R"("geometry":{"type":"LineString","coordinates":[[9,45],[9.5,45.5]]}}]})");
  ASSERT_TRUE(pav::test::succeeded(pav::convert_gis2pdf(d, path("a.geojson"), path("a.pdf"))));
  EXPECT_TRUE(std::regex_search(program_output({"pdfinfo", path("a.pdf")}, dir), std::regex("Pages: +1\n")));

  // A GDAL that cannot write PDF: the data goes to DXF, and the drawing route makes the PDF.
  std::string handed;
  // The source is read inside the stub, while the intermediate drawing is certain to exist, and
  // the output is written because the test looks for b.pdf afterwards.
  pav::TDirectRoutines stubs = {{"convert_dwg2pdf", [&](pav::TPavDirect&, const std::string& src, const std::string& out, int) {
                                   handed = get_file(src);
                                   put_file(out, "%PDF-1.4 stand-in");
                                   return pav::TResult{};
                                 }}};
  // Only the address is stored: later edits to stubs take effect at once, and stubs has to outlive
  // the conversions that use it.
  d.routines = &stubs;
  const pav::TVectorTranslate no_pdf = [](const std::string& dst, const std::string& src,
                                          const std::vector<std::string>& o) -> std::string {
    // Writing the bound as i + 1 < size keeps o[i + 1] in range and also holds for an empty list,
    // where size - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < o.size(); ++i)
      if (o[i] == "-f" && o[i + 1] == "PDF") return "no PDF driver";
    // Formats other than PDF go through the real translator, so the ENTITIES found below come from
    // an actual DXF of the GeoJSON.
    return pav::isolated_vector_translate(dst, src, o);
  };
  EXPECT_TRUE(pav::test::succeeded(pav::convert_gis2pdf(d, path("a.geojson"), path("b.pdf"), no_pdf)));
  EXPECT_NE(handed.find("ENTITIES"), std::string::npos) << "the drawing route got no DXF";
  EXPECT_TRUE(fs::exists(path("b.pdf")));

  // Without the drawing route nothing is written and the reason is its absence.
  stubs.clear();
  // The translator still refuses PDF and the emptied table offers no drawing route, so both ways
  // are closed. The outcome must be Unsupported, not Failed.
  EXPECT_EQ(pav::convert_gis2pdf(d, path("a.geojson"), path("c.pdf"), no_pdf).outcome, pav::TOutcome::Unsupported);
  EXPECT_FALSE(fs::exists(path("c.pdf")));
  put_file(path("plan.crd"), "CRD");
  const pav::TResult crd = pav::convert_gis2pdf(d, path("plan.crd"), path("d.pdf"));
  EXPECT_EQ(crd.outcome, pav::TOutcome::Unsupported);
  EXPECT_NE(crd.reason.find("missing module: CRDConverter"), std::string::npos) << crd.reason;
}

TEST_F(GisModelRoutes, StepShapesAreListedFileByFileWithTheirPages) {
  if (!have_program("admesh")) PAV_SKIP_WITHOUT_TOOL() << "needs admesh";
  ASSERT_EQ(pav::test::run_argv({fixture_program(), path("boxes.stp"), "boxes"}), 0);
  ASSERT_TRUE(pav::test::succeeded(pav::convert_stp2stl_shapes(d, path("boxes.stp"), path("a.stl"))));
  // An assertion that stops the test, because the loop below indexes three entries.
  ASSERT_EQ(d.TempFiles.size(), 3u);
  // The boxes differ in position and size, so a swapped order would show. Each has 12 facets: six
  // faces of two triangles.
  const char* const boxes[] = {"0 10 0 20 0 30 /12", "50 55 0 5 0 5 /12", "100 140 0 10 0 2 /12"};
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(d.TempFiles[n].name, path("a.stl_" + std::to_string(n + 1) + ".stl"));
    // Pages count from 0 while the file names count from 1: the first shape is a.stl_1.stl with
    // page 0.
    EXPECT_EQ(d.TempFiles[n].page, n);
    EXPECT_EQ(box(d.TempFiles[n].name), boxes[n]);
  }
  // A model without shapes is a failure, not an empty success.
  put_file(path("bad.stp"), "ISO-10303-21;\nDATA;\n#1=GARBAGE(\n");
  // The list still holds the three shapes of the first conversion and would make the emptiness
  // check below fail.
  d.TempFiles.clear();
  EXPECT_EQ(pav::convert_stp2stl_shapes(d, path("bad.stp"), path("b.stl")).outcome, pav::TOutcome::Failed);
  EXPECT_TRUE(d.TempFiles.empty());

  // The level of detail reaches the mesher: a finer cylinder has more facets.
  ASSERT_EQ(pav::test::run_argv({fixture_program(), path("cyl.stp")}), 0);
  int facets[2] = {};
  for (int i = 0; i < 2; ++i) {
    // These two levels are far apart in tolerance: 1 reaches the mesher as 0.1 and 7 as 0.001, as
    // the last test in this file checks.
    s.lod_3d = i == 0 ? 1 : 7;
    const std::string out = path("cyl" + std::to_string(i) + ".stl");
    ASSERT_TRUE(pav::test::succeeded(pav::convert_3d_stl(d, path("cyl.stp"), out)));
    // Takes the number behind the slash, so "0 10 0 20 0 30 /12" would give 12.
    facets[i] = std::stoi(box(out).substr(box(out).find('/') + 1));
  }
  EXPECT_GT(facets[1], facets[0]);
}

TEST_F(GisModelRoutes, DrawingsAreExtrudedWithTheirHoles) {
  if (!have_program("admesh") || !have_program("python3")) PAV_SKIP_WITHOUT_TOOL() << "needs admesh, python3-ezdxf";
  // Draws a closed 100 x 50 rectangle with a circle of radius 10 at its centre. The path after the
  // script arrives as sys.argv[1].
  ASSERT_EQ(pav::test::run_argv({kPython, "-c",
                                 "import ezdxf,sys\nd=ezdxf.new()\nm=d.modelspace()\n"
                                 "m.add_lwpolyline([(0,0),(100,0),(100,50),(0,50)],close=True)\n"
                                 "m.add_circle((50,25),10)\nd.saveas(sys.argv[1])",
                                 path("plate.dxf")}),
            0);
  s.extrusion = 0;  // the default height for models
  ASSERT_TRUE(pav::test::succeeded(pav::dxf_to_3d(d, path("plate.dxf"), path("plate.stl"))));
  // The full plate holds 100 * 50 * 25 = 125000 and the hole about 7854, leaving about 117146. The
  // margin of 250 allows for a circle made of straight edges, yet a plate without its hole would
  // miss by far more.
  double volume = 0;
  // The first 17 characters end at the slash. The facet count is left out because it depends on
  // how finely the circle is divided.
  EXPECT_EQ(box(path("plate.stl"), &volume).substr(0, 17), "0 100 0 50 0 25 /");
  // The hole goes through: the plate lacks the cylinder of radius 10.
  EXPECT_NEAR(volume, 100 * 50 * 25 - M_PI * 100 * 25, 250);

  // An IGES keeps the flat faces: height 0.
  ASSERT_TRUE(pav::test::succeeded(pav::dxf_to_3d(d, path("plate.dxf"), path("plate.igs"))));
  s.lod_3d = 4;
  // admesh reads STL, so the IGES is meshed first to make its bounds measurable.
  ASSERT_TRUE(pav::test::succeeded(pav::convert_3d_stl(d, path("plate.igs"), path("flat.stl"))));
  EXPECT_EQ(box(path("flat.stl")).substr(0, 16), "0 100 0 50 0 0 /");

  // A well-formed drawing with an empty ENTITIES section: there is no outline to extrude, so the
  // conversion must fail and leave no file.
  put_file(path("open.dxf"), "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n");
  EXPECT_FALSE(pav::dxf_to_3d(d, path("open.dxf"), path("none.stl")).ok());
  EXPECT_FALSE(fs::exists(path("none.stl")));
}

TEST_F(GisModelRoutes, ModelsAreDrawnAsProjectedViewsWithOneThumbnail) {
  if (!have_program("rsvg-convert") || !have_program("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs rsvg-convert, ImageMagick";
  put_file(path("box.stl"), pav::test::cube_stl());
  s.stl_x = 30;
  s.stl_y = 30;
  ASSERT_TRUE(pav::test::succeeded(pav::convert_3d_vec(d, path("box.stl"), path("box.svg"))));
  ASSERT_EQ(pav::test::run_argv({"rsvg-convert", "-o", path("box.png"), path("box.svg")}), 0);
  // Some of the picture is the shaded box, some the white around it.
  const std::string mean = program_output({"convert", path("box.png"), "-colorspace", "gray", "-format", "%[fx:mean]", "info:"}, dir);
  // The mean runs from 0 for black to 1 for white, so the two bounds rule out both a blank page
  // and a picture filled with dark.
  EXPECT_GT(std::stod(mean), 0.3);
  EXPECT_LT(std::stod(mean), 0.95);

  // A PDF view through the vector-to-PDF route, with the thumbnail written once.
  int pdfs = 0;
  pav::TDirectRoutines stubs = {{"vec2adobe", [&](pav::TPavDirect&, const std::string& src, const std::string& out, int) {
                                   ++pdfs;
                                   EXPECT_NE(get_file(src).find("<polygon"), std::string::npos);
                                   put_file(out, "%PDF-1.4 stand-in");
                                   return pav::TResult{};
                                 }}};
  d.routines = &stubs;
  s.create_any_thumb = true;
  d.thumb_file = path("thumb.png");
  ASSERT_TRUE(pav::test::succeeded(pav::convert_3d_vec(d, path("box.stl"), path("box.pdf"))));
  EXPECT_EQ(program_output({"identify", "-format", "%m", path("thumb.png")}, dir), "PNG");
  // Replaces the thumbnail with a marker text. If the second conversion drew the thumbnail again,
  // the marker would be gone.
  put_file(path("thumb.png"), "kept");
  ASSERT_TRUE(pav::test::succeeded(pav::convert_3d_vec(d, path("box.stl"), path("box2.pdf"))));
  EXPECT_EQ(get_file(path("thumb.png")), "kept");
  // Shows that the second conversion did run the PDF route, so the kept thumbnail is not the
  // result of a skipped job.
  EXPECT_EQ(pdfs, 2);

  // DXF: the flat mesh, or with the projection setting the view's lines.
  std::vector<std::string> steps;
  // Assigning replaces the whole table, and d sees it through the same pointer. The steps are
  // recorded to check their order as well as their presence.
  stubs = {{"convert_svg2pdf_for_dxf", [&](pav::TPavDirect&, const std::string&, const std::string& out, int) {
              steps.push_back("pdf");
              put_file(out, "%PDF");
              return pav::TResult{};
            }},
           {"convert_pdf2dxf", [&](pav::TPavDirect&, const std::string&, const std::string& out, int) {
              steps.push_back("dxf");
              put_file(out, "0\nSECTION\n2\nENTITIES\n0\nLINE\n0\nENDSEC\n0\nEOF\n");
              return pav::TResult{};
            }}};
  s.stp_2d = true;
  ASSERT_TRUE(pav::test::succeeded(pav::convert_3d_vec(d, path("box.stl"), path("view.dxf"))));
  EXPECT_EQ(steps, (std::vector<std::string>{"pdf", "dxf"}));
  EXPECT_NE(get_file(path("view.dxf")).find("LINE"), std::string::npos);
  if (have_program("admesh")) {
    s.stp_2d = false;
    ASSERT_TRUE(pav::test::succeeded(pav::convert_3d_vec(d, path("box.stl"), path("mesh.dxf"))));
    // The stub's drawing contains only a LINE, so 3DFACE can come only from the mesh route.
    EXPECT_NE(get_file(path("mesh.dxf")).find("3DFACE"), std::string::npos);
  }
}

TEST_F(GisModelRoutes, HostileModelsFailWithoutOutput) {
  // A binary STL is an 80-byte header, a 4-byte little-endian count and 50 bytes for each facet.
  // Here the count is 4294967295 while the data has room for two facets.
  std::string huge(80, '\0');
  huge += std::string("\xff\xff\xff\xff", 4) + std::string(100, '\x01');
  put_file(path("huge.stl"), huge);
  std::string cut(80, '\0');
  // The explicit length of 4 keeps the zero bytes, since a plain literal would end at the first
  // one. The count is 12, which needs 600 bytes, but only 120 follow.
  cut += std::string("\x0c\0\0\0", 4) + std::string(120, '\x01');
  put_file(path("cut.stl"), cut);
  put_file(path("bad.stp"), "ISO-10303-21;\nHEADER;\n#1=(((((\n");
  put_file(path("bad.igs"), std::string(200, 'S') + "\n");
  for (const char* src : {"huge.stl", "cut.stl", "bad.stp", "bad.igs"})
    for (const char* dest : {".glb", ".x3d", ".igs", ".dxf"}) {
      // Names the failing pair in the output, as the checks below are shared by all 16
      // combinations.
      SCOPED_TRACE(std::string(src) + " -> " + dest);
      const std::string out = path(std::string("out") + dest);
      pav::TResult r;
      if (std::string(dest) == ".x3d") r = pav::convert_3d_x3d(d, path(src), out);
      else if (std::string(dest) == ".igs") r = pav::convert_3d_igs(d, path(src), out);
      else if (std::string(dest) == ".dxf") r = pav::convert_3d_vec(d, path(src), out);
      else r = pav::convert_3d_stl(d, path(src), out);
      EXPECT_FALSE(r.ok());
      EXPECT_FALSE(fs::exists(out));
    }
  // The STL count is checked before any tool reads the file.
  EXPECT_EQ(pav::convert_3d_stl(d, path("huge.stl"), path("x.glb")).reason, "the STL's facet count does not fit its size");
}

}  // namespace

namespace {

// The mesher's tolerance as the tool receives it: a stand-in pavmesh first on the PATH logs its
// argument vector and writes nothing.
TEST_F(GisModelRoutes, TheLevelOfDetailReachesTheMesherAsItsTolerance) {
  const std::string log = path("argv.log");
  // Each argument is logged in brackets and each run ends its own line, so the checks can tell
  // where an argument starts and stops. The exit status 1 makes the conversion fail.
  put_file(path("pavmesh"), "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> \"" + log +
                                "\"\necho >> \"" + log + "\"\nexit 1\n");
  // Without the execute permission the PATH search would pass over the script and find the real
  // mesher.
  fs::permissions(path("pavmesh"), fs::perms::owner_all);
  setenv("PATH", (dir.string() + ":" + std::getenv("PATH")).c_str(), 1);
  // Spaces and quotes in the name show whether it arrives as one argument; a shell command line
  // would split or alter it.
  put_file(path("-part 'a'.stp"), "ISO-10303-21;\nDATA;\n#1=PLANE('',#2);\nENDSEC;\n");
  const struct {
    int lod;
    const char* tolerance;
  } cases[] = {{1, "0.1"}, {0, "0.01"}, {9, "0.01"}, {7, "0.001"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lod);
    // The script appends, so the log is removed before each run; otherwise a line from an earlier
    // case could satisfy the search.
    fs::remove(log);
    s.lod_3d = c.lod;
    EXPECT_FALSE(pav::convert_3d_stl(d, path("-part 'a'.stp"), path("o.stl")).ok());
    const std::string argv = get_file(log);
    // For level 1 the line must end in .stp][, the output path and ][0.1]. The newline in the
    // pattern pins the tolerance as the last argument.
    EXPECT_NE(argv.find(std::string(".stp][") + path("o.stl") + "][" + c.tolerance + "]\n"), std::string::npos)
        << argv;
    fs::remove(log);
    EXPECT_FALSE(pav::convert_stp2stl_shapes(d, path("-part 'a'.stp"), path("s.stl")).ok());
    // The shape listing passes one more argument, 1, after the tolerance: level 7 ends in
    // ][0.001][1].
    EXPECT_NE(get_file(log).find(std::string("][") + c.tolerance + "][1]\n"), std::string::npos) << get_file(log);
  }
  EXPECT_FALSE(fs::exists(path("o.stl")));
}

}  // namespace
