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
    // A DGN drawing of 100 x 50 units: a frame and its diagonal.
    put_file(fixtures / "box.geojson",
             R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)"
             R"("geometry":{"type":"LineString","coordinates":[[0,0],[100,0],[100,50],[0,50],[0,0],[100,50]]}}]})");
    if (have_program("ogr2ogr")) {
      pav::test::run_argv({"ogr2ogr", "-f", "ESRI Shapefile", (fixtures / "lines.shp").string(),
                           (fixtures / "two.geojson").string()});
      pav::test::run_argv({"ogr2ogr", "-f", "DGN", (fixtures / "box.dgn").string(), (fixtures / "box.geojson").string()});
    }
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

// --- Plots with line types, hatches and windows ----------------------------------------------

// The peak signal-to-noise ratio of two pictures in grey, on white, each cut to its ink and a
// little blurred (a line a pixel off is no fault); the second is brought to the first's size.
double psnr(const fs::path& want, const fs::path& got, const fs::path& scratch) {
  const std::vector<std::string> cut = {"-background", "white", "-flatten", "-trim", "+repage"};
  std::vector<std::string> c = {"convert", want.string()};
  c.insert(c.end(), cut.begin(), cut.end());
  c.insert(c.end(), {"-format", "%wx%h", "info:"});
  const std::string size = program_output(c, scratch);
  const fs::path a = scratch / "psnr_a.png", b = scratch / "psnr_b.png";
  for (const auto& [from, to] : {std::pair{want, a}, {got, b}}) {
    c = {"convert", from.string()};
    c.insert(c.end(), cut.begin(), cut.end());
    c.insert(c.end(), {"-resize", size + "!", "-colorspace", "gray", "-blur", "0x1", to.string()});
    pav::test::run_argv(c);
  }
  // compare writes its measure to the error output.
  const std::string r = program_output({"compare", "-metric", "PSNR", a.string(), b.string(), "null:"}, scratch, true);
  return r.rfind("inf", 0) == 0 ? 100 : std::atof(r.c_str());
}

TEST_F(DrawingMends, LineTypesHatchesAndWindowsAreDrawnAsHp2xxDrawsThem) {
  NEEDS("hp2xx", "rsvg-convert", "convert", "compare");
  const struct {
    const char* name;
    std::string plot;
    // hp2xx's pen width, which draws as many pixels as the plot's own PW (hp2xx draws its
    // hatch lines thin whatever the pen).
    const char* hp2xx_pen;
    double min_psnr;
  } cases[] = {
      // Every pattern, fixed and adaptive, in lengths of its own, in millimetres and carried on
      // round a corner.
      {"dashes", "IN;SP1;PW0.75;PA;LT2;PU0,0;PD4000,0;LT3,3;PU0,250;PD4000,250;LT4,5;PU0,500;PD4000,500;LT5;PU0,750;"
                 "PD4000,750;LT6,6;PU0,1000;PD4000,1000;LT-2;PU0,1250;PD4000,1250;LT-4,3;PU0,1500;PD4000,1500;LT1,2,1;"
                 "PU0,1750;PD4000,1750;LT3,6;PU0,2000;PD4000,2000;LT-6,4;PU0,2250;PD4000,2250;LT2;PU0,2500;PD4000,2500;"
                 "LT3,3;PU0,2750;PD4000,2750;LT4,5;PU0,3000;PD4000,3000;LT5;PU0,3250;PD4000,3250;LT6,6;PU0,3500;"
                 "PD4000,3500;LT-2;PU0,3750;PD4000,3750;LT-4,3;PU0,4000;PD4000,4000;LT4,5;PU0,4250;PD4000,4250,4000,4700;",
       "3", 20},
      // Parallel and crossed hatching of a rectangle, a wedge and a polygon with a hole.
      {"hatches", "IN;SP1;PW0.25;PA;FT3,100,45;PU0,0;RA2000,2000;FT4,150;PU3500,1000;WG1000,0,270;"
                  "FT3,80,0;PU0,2500;PM0;PD4000,2500,4000,4500,0,4500,0,2500;PM1;PU1000,3000;PD3000,3000,3000,4000,1000,4000;"
                  "PM2;FP;", "2", 20},
      // A window that cuts lines and a circle (hp2xx leaves fills uncut: the model tests cover
      // those).
      {"window", "IN;SP1;PW0.75;PA;IW1000,1000,3500,3500;PU0,0;PD4500,4500;PU4500,0;PD0,4500;PU0,2000;PD4500,2600;"
                 "PU3500,3500;CI1200;IW;", "3", 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path plt = root / (std::string(c.name) + ".plt");
    // Ticks at two corners beyond the drawing, which both pictures are cut to.
    put_file(plt, c.plot + "LT;IW;PA;PU-400,-400;PD-300,-400;PU4900,4900;PD4800,4900;PU;");
    const fs::path want = root / "hp2xx.png";
    ASSERT_EQ(pav::test::run_argv({"hp2xx", "-q", "-m", "png", "-t", "-d", "100", "-p", c.hp2xx_pen, "-f", want.string(),
                                   plt.string()}),
              0);
    pav::TMainSettings s = job_settings("svg");
    std::string entry = convert(s, plt);
    const fs::path svg = out(std::string(c.name) + ".svg");
    ASSERT_TRUE(fs::exists(svg)) << entry;
    const fs::path drawn = root / "ours.png";
    ASSERT_EQ(pav::test::run_argv({"rsvg-convert", "-d", "100", "-p", "100", "-o", drawn.string(), svg.string()}), 0);
    EXPECT_GE(psnr(want, drawn, root), c.min_psnr) << entry;
    s = job_settings("png");
    s.adobe_res = s.vector_zoom = 100;
    entry = convert(s, plt);
    const fs::path picture = out(std::string(c.name) + ".png");
    ASSERT_TRUE(fs::exists(picture)) << entry;
    EXPECT_GE(psnr(want, picture, root), c.min_psnr) << entry;
  }
}

// A command that is not drawn is passed over, named in the log; the rest of the plot is drawn.
TEST_F(DrawingMends, APlotCommandThatIsNotDrawnIsNamedAndTheRestIsDrawn) {
  NEEDS("rsvg-convert", "convert");
  const fs::path plt = root / "encoded.plt";
  // An encoded polyline (its data holds letters) between two plain lines, away from the edges.
  put_file(plt, "IN;SP1;PU-400,-400;PU0,0;PD2000,0;PE7<=_p;PU0,1000;PD2000,1000;RO90;PU2400,1400;");
  const std::string entry = convert(job_settings("svg"), plt);
  ASSERT_TRUE(fs::exists(out("encoded.svg"))) << entry;
  EXPECT_NE(entry.find("HPGL command PE"), std::string::npos) << entry;
  EXPECT_NE(entry.find("HPGL command RO"), std::string::npos) << entry;
  EXPECT_NE(entry.find("_done"), std::string::npos) << entry;
  // Both lines are there.
  const fs::path png = root / "encoded.png";
  ASSERT_EQ(pav::test::run_argv({"rsvg-convert", "-d", "100", "-p", "100", "-b", "white", "-o", png.string(),
                                 out("encoded.svg").string()}),
            0);
  const std::string rows = program_output({"convert", png.string(), "-colorspace", "gray", "-threshold", "90%",
                                           "-negate", "-gravity", "center", "-crop", "1x0+0+0", "+repage", "-format",
                                           "%[fx:mean*h]", "info:"},
                                          root);
  EXPECT_GE(std::atof(rows.c_str()), 2) << rows;
  // A plot of nothing but moves and commands passed over draws nothing: no empty drawing is
  // passed off as done.
  put_file(plt, "IN;SP1;PU0,0;PE7<=_p;PU2000,1000;");
  for (const char* dest : {"svg", "pdf", "png"}) {
    SCOPED_TRACE(dest);
    const std::string none = convert(job_settings(dest), plt);
    EXPECT_NE(none.find("the plot draws nothing"), std::string::npos) << none;
    EXPECT_NE(none.find("_fail"), std::string::npos) << none;
    EXPECT_TRUE(fs::is_empty(root / "out")) << none;
  }
}

// --- DXF to PDF, per layer; MTEXT codes ---------------------------------------------------------

// Each page's size in millimetres, as pdfinfo reads it.
std::vector<std::pair<double, double>> page_sizes_mm(const fs::path& pdf, const fs::path& scratch) {
  const std::string info = program_output({"pdfinfo", pdf.string()}, scratch);
  const int pages = std::atoi(info.c_str() + std::min(info.size(), info.find("Pages:") + 6));
  const std::string sized = program_output({"pdfinfo", "-f", "1", "-l", std::to_string(pages), pdf.string()}, scratch);
  static const std::regex size("Page +\\d+ size: +([0-9.]+) x ([0-9.]+) pts");
  std::vector<std::pair<double, double>> r;
  for (auto it = std::sregex_iterator(sized.begin(), sized.end(), size); it != std::sregex_iterator(); ++it)
    r.push_back({std::stod((*it)[1].str()) * 25.4 / 72, std::stod((*it)[2].str()) * 25.4 / 72});
  return r;
}

// The box of a picture's ink (flattened on white): width and height in pixels.
std::pair<int, int> ink_box(const fs::path& picture, const fs::path& scratch) {
  int w = 0, h = 0, x = 0, y = 0;
  std::sscanf(program_output({"convert", picture.string(), "-background", "white", "-flatten", "-colorspace", "gray",
                              "-threshold", "80%", "-format", "%@", "info:"},
                             scratch)
                  .c_str(),
              "%dx%d+%d+%d", &w, &h, &x, &y);
  return {w, h};
}

TEST_F(DrawingMends, DxfToPdfPerLayerKeepsTheDrawingsSizeAndItsNotesShape) {
  NEEDS("pdfinfo", "pdftoppm", "convert");
  ASSERT_TRUE(fs::exists(fixtures / "plan.dxf"));
  // The note alone as ezdxf's own renderer draws it with a plain space, on the drawing's
  // 200 x 100 mm at 100 dpi.
  const fs::path own = root / "own.png";
  program_output({kPython, "-c",
                  "import ezdxf, sys, matplotlib\nmatplotlib.use('Agg')\nimport matplotlib.pyplot as plt\n"
                  "from ezdxf.addons.drawing import Frontend, RenderContext\n"
                  "from ezdxf.addons.drawing.matplotlib import MatplotlibBackend\n"
                  "d = ezdxf.readfile(sys.argv[1])\nmsp = d.modelspace()\n"
                  "for e in list(msp):\n"
                  "  if e.dxf.layer != 'NOTE': msp.delete_entity(e)\n"
                  "  else: e.text = 'NOTE LAYER'\n"
                  "f = plt.figure(figsize=(200 / 25.4, 100 / 25.4))\nax = f.add_axes([0, 0, 1, 1])\n"
                  "from ezdxf.addons.drawing.properties import LayoutProperties\n"
                  "paper = LayoutProperties.from_layout(msp)\npaper.set_colors('#ffffff')\n"
                  "Frontend(RenderContext(d), MatplotlibBackend(ax, adjust_figure=False)).draw_layout(\n"
                  "    msp, layout_properties=paper)\n"
                  "ax.set_xlim(0, 200)\nax.set_ylim(0, 100)\nax.set_axis_off()\n"
                  "f.savefig(sys.argv[2], dpi=100, facecolor='white')\n",
                  (fixtures / "plan.dxf").string(), own.string()},
                 root);
  const auto [ow, oh] = ink_box(own, root);
  ASSERT_GT(ow, 20);
  pav::TMainSettings s = job_settings("pdf");
  s.dxf_dwg_extract_layers = true;
  const std::string entry = convert(s, fixtures / "plan.dxf");
  ASSERT_TRUE(fs::exists(out("plan.pdf"))) << entry;
  // A page for each layer, each the drawing's 200 x 100 mm with the pass's 2 % margin.
  const auto sizes = page_sizes_mm(out("plan.pdf"), root);
  ASSERT_EQ(sizes.size(), 3u) << entry;
  for (const auto& [w, h] : sizes) {
    EXPECT_NEAR(w, 204, 2.04) << entry;
    EXPECT_NEAR(h, 102, 1.02) << entry;
  }
  // The note's page, in the layers' order: its ink has the note's own shape (not stretched to
  // the page) and the code between its words is a space, not a backslash and a tilde.
  const fs::path note = root / "note";
  ASSERT_EQ(pav::test::run_argv({"pdftoppm", "-f", "3", "-l", "3", "-r", "100", "-png", "-singlefile",
                                 out("plan.pdf").string(), note.string()}),
            0);
  const auto [nw, nh] = ink_box(note.string() + ".png", root);
  ASSERT_GT(nw, 0) << entry;
  EXPECT_NEAR(double(nh) / nw, double(oh) / ow, 0.05 * oh / ow) << nw << "x" << nh << " " << ow << "x" << oh;
  EXPECT_NEAR(nw, 1.02 * ow, 0.04 * ow) << nw << "x" << nh << " " << ow << "x" << oh;
}

// GDAL writes the DGN's DXF with a header in inches: the drawing's 100 units stay 100 (plus the
// pass's margin), not 100 inches.
TEST_F(DrawingMends, DgnToPdfKeepsTheDrawingsOwnUnits) {
  NEEDS("pdfinfo", "ogr2ogr");
  ASSERT_TRUE(fs::exists(fixtures / "box.dgn"));
  const std::string entry = convert(job_settings("pdf"), fixtures / "box.dgn");
  ASSERT_TRUE(fs::exists(out("box.pdf"))) << entry;
  const auto sizes = page_sizes_mm(out("box.pdf"), root);
  ASSERT_EQ(sizes.size(), 1u) << entry;
  EXPECT_NEAR(sizes[0].first, 102, 1.02) << entry;
  EXPECT_NEAR(sizes[0].second, 51, 0.51) << entry;
}

// --- Tracing a picture of one colour ----------------------------------------------------------

// The outline tracers find nothing in it, whatever the drawing format.
TEST_F(DrawingMends, APictureOfOneColourHasNothingToTraceOrIsItsRectangle) {
  NEEDS("convert");
  const fs::path flat = root / "flat.png";
  ASSERT_EQ(pav::test::run_argv({"convert", "-size", "120x80", "xc:#3366cc", flat.string()}), 0);
  for (const char* dest : {"plt", "shp", "dxf"}) {
    SCOPED_TRACE(dest);
    const std::string entry = convert(job_settings(dest), flat);
    EXPECT_NE(entry.find("nothing to trace: the picture is one colour"), std::string::npos) << entry;
    EXPECT_NE(entry.find("_fail"), std::string::npos) << entry;
    EXPECT_TRUE(fs::is_empty(root / "out")) << entry;
  }
  // Specks of one pixel, which the tracer passes over as noise: no empty drawing either.
  const fs::path light = root / "specks.png";
  ASSERT_EQ(pav::test::run_argv({"convert", "-size", "120x80", "xc:white", "-fill", "black", "-draw", "point 10,10",
                                 "-draw", "point 60,40", light.string()}),
            0);
  for (const char* dest : {"dxf", "plt"}) {
    SCOPED_TRACE(dest);
    const std::string entry = convert(job_settings(dest), light);
    EXPECT_NE(entry.find("nothing to trace"), std::string::npos) << entry;
    EXPECT_TRUE(fs::is_empty(root / "out")) << entry;
  }
  // The colour tracer of SVG draws the page's rectangle in its colour.
  NEEDS("rsvg-convert");
  const std::string entry = convert(job_settings("svg"), flat);
  ASSERT_TRUE(fs::exists(out("flat.svg"))) << entry;
  const fs::path png = root / "flat_svg.png";
  ASSERT_EQ(pav::test::run_argv({"rsvg-convert", "-b", "white", "-o", png.string(), out("flat.svg").string()}), 0);
  EXPECT_EQ(program_output({"convert", png.string(), "-format", "%[pixel:p{5,5}] %[pixel:p{60,40}] %wx%h", "info:"}, root),
            "srgb(51,102,204) srgb(51,102,204) 120x80");
}

// --- Web pages in folders whose names hold "-" ------------------------------------------------

TEST_F(DrawingMends, AWebPageInAFolderWithADashKeepsItsPictures) {
  NEEDS("chromium", "convert", "pdfimages", "pdftoppm");
  const fs::path folder = root / "a-b";
  fs::create_directories(folder);
  ASSERT_EQ(pav::test::run_argv({"convert", "-size", "200x150", "xc:#ff0000", (folder / "pic.png").string()}), 0);
  put_file(folder / "page.html",
           "<!DOCTYPE html><html><body style=\"margin:0\"><img src=\"pic.png\" width=\"400\" height=\"300\"></body></html>\n");
  const std::string entry = convert(job_settings("pdf"), folder / "page.html");
  ASSERT_TRUE(fs::exists(out("page.pdf"))) << entry;
  // The picture is in the PDF, and on its page where the page puts it.
  const std::string images = program_output({"pdfimages", "-list", out("page.pdf").string()}, root);
  EXPECT_NE(images.find("200   150"), std::string::npos) << images;
  const fs::path png = root / "page";
  ASSERT_EQ(pav::test::run_argv({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-png", "-singlefile",
                                 out("page.pdf").string(), png.string()}),
            0);
  EXPECT_EQ(program_output({"convert", png.string() + ".png", "-format", "%[pixel:p{100,100}]", "info:"}, root),
            "srgb(255,0,0)");
}

// --- STL to VRML ------------------------------------------------------------------------------

TEST_F(DrawingMends, StlToWrlWritesTwoDecimalsAndNamesItsSource) {
  // A name the engine copies to a safe one before the tools see it.
  const fs::path stl = root / "my-part.stl";
  put_file(stl, "solid p\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 12.3456 0 -0.001\n"
                "   vertex 0 0.125 7\n  endloop\n endfacet\nendsolid p\n");
  const std::string entry = convert(job_settings("wrl"), stl);
  ASSERT_TRUE(fs::exists(out("my-part.wrl"))) << entry;
  const std::string wrl = get_file(out("my-part.wrl"));
  EXPECT_NE(wrl.find("\n# Converted from STL: my-part.stl\r\n"), std::string::npos) << wrl.substr(0, 120);
  // The points as a VRML reader takes them: numbers of two decimals at most.
  const std::size_t from = wrl.find("point ["), to = wrl.find(']', from);
  ASSERT_NE(to, std::string::npos) << wrl;
  std::string points = wrl.substr(from + 7, to - from - 7);
  for (char& c : points)
    if (c == ',' || c == '\r' || c == '\n') c = ' ';
  EXPECT_EQ(std::regex_replace(points, std::regex(" +"), " "), " 0 0 0 12.35 0 0 0 0.13 7 ");
}

}  // namespace drawing_mends_e2e_test
