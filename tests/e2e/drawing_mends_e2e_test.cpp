// Drawings, maps and plots that must come out whole, through the built pavengine8: GIS data to
// DXF, DXF to plots, plots with line types, hatches and windows, drawings split by layer, MTEXT,
// pictures of one colour traced, web pages in folders with awkward names and STL to VRML. Every
// output is read by an independent tool (ogrinfo, hp2xx, rsvg-convert, pdftoppm, pdfinfo,
// pdftotext, pdfimages, ImageMagick).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/direct/tests/direct_test_helpers.h"
#include "tests/support/engine_job.h"
#include "tests/support/engine_job_test.h"
#include "tests/support/temp_dir.h"

namespace drawing_mends_e2e_test {

namespace fs = std::filesystem;
using pav::test::get_file;
using pav::test::have_program;
using pav::test::program_output;
using pav::test::put_file;

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, with ezdxf

#define NEEDS(...)                                                        \
  do {                                                                    \
    for (const char* t : std::initializer_list<const char*>{__VA_ARGS__}) \
      if (!have_program(t)) PAV_SKIP_WITHOUT_TOOL() << "needs " << t;     \
  } while (0)

long long feature_count(const std::string& ogrinfo) {
  static const std::regex count("Feature Count: (\\d+)");
  long long n = 0;
  for (auto it = std::sregex_iterator(ogrinfo.begin(), ogrinfo.end(), count); it != std::sregex_iterator(); ++it)
    n += std::stoll((*it)[1].str());
  return n;
}

// The mean grey (0 black, 1 white) of a picture flattened on white.
double mean_grey(const fs::path& picture, const fs::path& scratch) {
  return std::atof(program_output({"convert", picture.string(), "-background", "white", "-flatten", "-colorspace",
                                   "gray", "-format", "%[fx:mean]", "info:"},
                                  scratch)
                       .c_str());
}

class DrawingMends : public pav::test::EngineJobTest {
 protected:
  // The sources, made once for the suite.
  static void SetUpTestSuite() {
    fixtures = pav::test::unique_temp_dir("pav_e2e_drawings");
    put_file(fixtures / "area.geojson",
             R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"a"},)"
             R"("geometry":{"type":"Polygon","coordinates":[[[9,45],[9.1,45],[9.1,45.1],[9,45.1],[9,45]]]}}]})");
    put_file(fixtures / "road.kml", R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2"><Document><Placemark><name>road</name>
<LineString><coordinates>9,45 9.05,45.08 9.1,45.02</coordinates></LineString></Placemark></Document></kml>
)");
    put_file(fixtures / "two.geojson",
             R"({"type":"FeatureCollection","features":[)"
             R"({"type":"Feature","properties":{"n":1},"geometry":{"type":"LineString","coordinates":[[9,45],[9.1,45.1]]}},)"
             R"({"type":"Feature","properties":{"n":2},"geometry":{"type":"LineString","coordinates":[[9,45.1],[9.1,45]]}}]})");
    // A 200 x 100 mm drawing: a frame and a cross on "LINES", a circle on "RINGS", an 8 mm note
    // on "NOTE" whose MTEXT holds a non-breaking space.
    program_output({kPython, "-c",
                    "import ezdxf, sys\n"
                    "d = ezdxf.new('R2010')\n"
                    "d.header['$INSUNITS'] = 4\n"
                    "m = d.modelspace()\n"
                    "for n in ('LINES', 'RINGS', 'NOTE'): d.layers.add(n)\n"
                    "m.add_lwpolyline([(0, 0), (200, 0), (200, 100), (0, 100)], close=True, dxfattribs={'layer': 'LINES'})\n"
                    "m.add_line((0, 0), (200, 100), dxfattribs={'layer': 'LINES'})\n"
                    "m.add_line((0, 100), (200, 0), dxfattribs={'layer': 'LINES'})\n"
                    "m.add_circle((100, 50), 30, dxfattribs={'layer': 'RINGS'})\n"
                    "m.add_mtext('NOTE\\\\~LAYER', dxfattribs={'layer': 'NOTE', 'char_height': 8, 'insert': (20, 90)})\n"
                    "d.saveas(sys.argv[1])\n",
                    (fixtures / "plan.dxf").string()},
                   fixtures);
    if (have_program("ogr2ogr"))
      pav::test::run_argv({"ogr2ogr", "-f", "ESRI Shapefile", (fixtures / "lines.shp").string(),
                           (fixtures / "two.geojson").string()});
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(fixtures, ec);
  }
  static fs::path fixtures;

  fs::path out(const std::string& n) const { return root / "out" / n; }
  std::string ogr(const fs::path& f) { return program_output({"ogrinfo", "-ro", "-so", "-al", f.string()}, root); }
  // One source to the job's destination; the source's log entry.
  std::string convert(const pav::TMainSettings& s, const fs::path& src) {
    fs::remove_all(root / "out");
    fs::create_directories(root / "out");
    return pav::test::log_entry(run_job(s, {src.string()}, 300000), src.string());
  }
};

fs::path DrawingMends::fixtures;

// --- GIS data to DXF -------------------------------------------------------------------------

TEST_F(DrawingMends, GisDataToDxfKeepsEveryFeature) {
  NEEDS("ogrinfo", "ogr2ogr");
  for (const char* name : {"area.geojson", "road.kml", "lines.shp"}) {
    SCOPED_TRACE(name);
    const fs::path src = fixtures / name;
    const long long want = feature_count(ogr(src));
    ASSERT_GT(want, 0);
    const std::string entry = convert(job_settings("dxf"), src);
    const fs::path dxf = out(fs::path(name).stem().string() + ".dxf");
    ASSERT_TRUE(fs::exists(dxf)) << entry;
    EXPECT_EQ(feature_count(ogr(dxf)), want) << entry;
    EXPECT_NE(entry.find("_done"), std::string::npos) << entry;
  }
}

// --- DXF to plots ----------------------------------------------------------------------------

TEST_F(DrawingMends, DxfToPltDrawsTheLinesOnAWhitePage) {
  NEEDS("hp2xx", "convert");
  ASSERT_TRUE(fs::exists(fixtures / "plan.dxf"));
  // The drawing as ezdxf's own renderer draws it, at its size and 100 dpi.
  const fs::path own = root / "own.png";
  program_output({kPython, "-c",
                  "import ezdxf, sys\nfrom ezdxf.addons.drawing import matplotlib as m\n"
                  "m.qsave(ezdxf.readfile(sys.argv[1]).modelspace(), sys.argv[2], bg='#FFFFFF', dpi=100,\n"
                  "        size_inches=(200 / 25.4, 100 / 25.4))\n",
                  (fixtures / "plan.dxf").string(), own.string()},
                 root);
  ASSERT_TRUE(fs::exists(own));
  const std::string entry = convert(job_settings("plt"), fixtures / "plan.dxf");
  ASSERT_TRUE(fs::exists(out("plan.plt"))) << entry;
  const fs::path drawn = root / "hp2xx.png";
  // Pens of 0.2 mm, about as thin as ezdxf's lines.
  ASSERT_EQ(pav::test::run_argv(
                {"hp2xx", "-q", "-m", "png", "-d", "100", "-p", "2", "-f", drawn.string(), out("plan.plt").string()}),
            0);
  const double want = mean_grey(own, root), got = mean_grey(drawn, root);
  // Lines on white: almost all the page is white, and some of it is ink.
  EXPECT_GT(want, 0.85);
  EXPECT_NEAR(got, want, 0.03) << entry;
  EXPECT_LT(got, 0.999) << entry;
}

}  // namespace drawing_mends_e2e_test
