// Routes that must give the whole picture, through the built pavengine8: STL models from
// assimp and byte by byte, plots checked against hp2xx's drawing of the same file, layered PSD
// from ImageMagick, DXF from ezdxf, a PostScript job stopped by the user and a cut JPEG checked
// before conversion. Outputs are read by independent tools (rsvg-convert, ImageMagick,
// Python's XML parser, xmllint, admesh).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/direct/tests/direct_test_helpers.h"
#include "engine/direct/tests/model_test_helpers.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tests/support/engine_job.h"
#include "tests/support/engine_job_test.h"

namespace routes_mends_e2e_test {

namespace fs = std::filesystem;
using pav::test::get_file;
using pav::test::have_program;
using pav::test::program_output;
using pav::test::put_file;

// Debian's own interpreter, which has ezdxf.
constexpr const char* kPython = "/usr/bin/python3";

#define NEEDS(...)                                                        \
  do {                                                                    \
    for (const char* t : std::initializer_list<const char*>{__VA_ARGS__}) \
      if (!have_program(t)) PAV_SKIP_WITHOUT_TOOL() << "needs " << t;     \
  } while (0)

class RouteMends : public pav::test::EngineJobTest {
 protected:
  fs::path in(const std::string& n) const { return root / "in" / n; }
  fs::path out(const std::string& n) const { return root / "out" / n; }
  // One source to `dest`; the source's log entry.
  std::string convert(const pav::TMainSettings& s, const fs::path& src) {
    fs::remove_all(root / "out");
    fs::create_directories(root / "out");
    return pav::test::log_entry(run_job(s, {src.string()}, 300000), src.string());
  }
};

// --- STL models -------------------------------------------------------------------------------

// The triangles of an X3D scene, counted by Python's XML parser from its IndexedTriangleSet.
int x3d_triangles(const fs::path& x3d, const fs::path& scratch) {
  const char* code =
      "import sys, xml.etree.ElementTree as E\n"
      "n = 0\n"
      "for e in E.parse(sys.argv[1]).iter():\n"
      "  if e.tag.endswith('IndexedTriangleSet'): n += len(e.get('index').split()) // 3\n"
      "print(n)\n";
  return std::atoi(program_output({kPython, "-c", code, x3d.string()}, scratch).c_str());
}

// The faces of an IGES file as its directory section lists them: entity 510 (face) of a boundary
// representation, or 144 (trimmed surface) of a surface model.
int iges_faces(const fs::path& igs) {
  std::ifstream f(igs);
  std::string line;
  int n = 0;
  bool first = true;  // directory entries come in pairs of lines
  while (std::getline(f, line)) {
    if (line.size() < 73 || line[72] != 'D') continue;
    if (first) {
      const int type = std::atoi(line.substr(0, 8).c_str());
      n += type == 510 || type == 144;
    }
    first = !first;
  }
  return n;
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

TEST_F(RouteMends, AsciiAndBinaryStlCubesKeepTheirTwelveFacetsInEveryModelOutput) {
  NEEDS("assimp", "admesh");
  put_file(in("binary.stl"), pav::test::cube_stl());
  // assimp writes its text STL with a blank line after every facet.
  ASSERT_EQ(pav::test::run_argv({"assimp", "export", in("binary.stl").string(), in("text.stl").string(), "-f", "stl"}), 0);
  const std::string text = get_file(in("text.stl"));
  ASSERT_NE(text.find("endfacet\n\n"), std::string::npos) << text.substr(0, 400);
  ASSERT_EQ(pav::test::admesh_box(in("text.stl").string(), root), "0 10 0 20 0 30 /12");
  for (const char* source : {"text.stl", "binary.stl"}) {
    SCOPED_TRACE(source);
    const std::string stem = fs::path(source).stem().string();
    std::string entry = convert(job_settings("x3d"), in(source));
    ASSERT_TRUE(fs::exists(out(stem + ".x3d"))) << entry;
    EXPECT_EQ(x3d_triangles(out(stem + ".x3d"), root), 12) << entry;
    entry = convert(job_settings("igs"), in(source));
    ASSERT_TRUE(fs::exists(out(stem + ".igs"))) << entry;
    EXPECT_EQ(iges_faces(out(stem + ".igs")), 12) << entry;
    entry = convert(job_settings("stp"), in(source));
    ASSERT_TRUE(fs::exists(out(stem + ".stp"))) << entry;
    // A face of the model is an ADVANCED_FACE or a FACE_SURFACE, as the writer chose.
    const std::string step = get_file(out(stem + ".stp"));
    EXPECT_EQ(count_of(step, "ADVANCED_FACE(") + count_of(step, "FACE_SURFACE("), 12) << entry;
    // And back to a mesh through the STEP model: admesh counts the cube's facets.
    fs::copy_file(out(stem + ".stp"), in(stem + ".stp"), fs::copy_options::overwrite_existing);
    entry = convert(job_settings("stl"), in(stem + ".stp"));
    ASSERT_TRUE(fs::exists(out(stem + ".stl"))) << entry;
    EXPECT_EQ(pav::test::admesh_box(out(stem + ".stl").string(), root), "0 10 0 20 0 30 /12");
  }
}

// ".step" is the other name of ".stp": a model is written under it as under ".stp". A document the
// model routes do not take is refused by name, and nothing is written.
TEST_F(RouteMends, ModelsReachTheStepNameAndDocumentsAreRefusedByName) {
  NEEDS("admesh");
  put_file(in("cube.stl"), pav::test::cube_stl());
  std::string entry = convert(job_settings("step"), in("cube.stl"));
  ASSERT_TRUE(fs::exists(out("cube.step"))) << entry;
  EXPECT_NE(entry.find("_done"), std::string::npos) << entry;
  const std::string step = get_file(out("cube.step"));
  EXPECT_EQ(step.rfind("ISO-10303-21;", 0), 0u) << step.substr(0, 80);
  EXPECT_EQ(count_of(step, "ADVANCED_FACE(") + count_of(step, "FACE_SURFACE("), 12) << entry;

  put_file(in("notes.txt"), "a few words\n");
  entry = convert(job_settings("glb"), in("notes.txt"));
  EXPECT_NE(entry.find("Fail (no direct route from .txt to .glb: GLB is written only from"), std::string::npos) << entry;
  EXPECT_FALSE(fs::exists(out("notes.glb")));
}

// --- HPGL plots against hp2xx ------------------------------------------------------------------

// The "0" and "1" of a plain PBM after its magic number and size.
std::string pbm_bits(const std::string& pbm) {
  std::size_t at = 0;
  for (int fields = 0; fields < 3 && at < pbm.size(); ++fields) {
    at = pbm.find_first_not_of(" \t\r\n", at);
    at = pbm.find_first_of(" \t\r\n", at);
  }
  std::string bits;
  for (; at < pbm.size(); ++at)
    if (pbm[at] == '0' || pbm[at] == '1') bits += pbm[at];
  return bits;
}

// The SVG rendered by librsvg at `dpi`: the runs of ink down the picture's middle column, top to
// bottom, in pixels.
std::vector<int> middle_column_runs(const fs::path& svg, int dpi, const fs::path& scratch) {
  const std::string png = (scratch / "column.png").string(), d = std::to_string(dpi);
  if (pav::test::run_argv({"rsvg-convert", "-d", d, "-p", d, "-o", png, svg.string()}) != 0) return {};
  const std::string column = program_output({"convert", png, "-background", "white", "-flatten", "-colorspace", "gray",
                                             "-threshold", "60%", "-gravity", "center", "-crop", "1x0+0+0", "+repage",
                                             "-compress", "none", "pbm:-"},
                                            scratch);
  std::vector<int> runs;
  int run = 0;
  for (char b : pbm_bits(column)) {
    if (b == '1') ++run;
    else if (run) runs.push_back(run), run = 0;
  }
  if (run) runs.push_back(run);
  return runs;
}

// The ink of a picture flattened on white: the size of its box in pixels and a 24 x 24 map of
// the box, "1" where a cell holds ink.
struct Ink {
  int w = 0, h = 0;
  std::string map;
};

Ink ink_of(const fs::path& png, const fs::path& scratch) {
  Ink k;
  const std::vector<std::string> prep = {"convert", png.string(), "-background", "white", "-flatten", "-colorspace",
                                         "gray", "-threshold", "90%", "-negate"};
  std::vector<std::string> a = prep;
  a.insert(a.end(), {"-format", "%@", "info:"});
  int x = 0, y = 0;
  if (std::sscanf(program_output(a, scratch).c_str(), "%dx%d+%d+%d", &k.w, &k.h, &x, &y) != 4) return {};
  a = prep;
  a.insert(a.end(), {"-crop", std::to_string(k.w) + "x" + std::to_string(k.h) + "+" + std::to_string(x) + "+" +
                                 std::to_string(y),
                     "+repage", "-filter", "box", "-resize", "24x24!", "-threshold", "3%", "-compress", "none", "pbm:-"});
  k.map = pbm_bits(program_output(a, scratch));
  return k;
}

int differing_cells(const Ink& a, const Ink& b) {
  if (a.map.size() != b.map.size()) return 1 << 20;
  int n = 0;
  for (std::size_t i = 0; i < a.map.size(); ++i) n += a.map[i] != b.map[i];
  return n;
}

class PlotMends : public RouteMends {
 protected:
  // hp2xx's drawing of the plot at 100 dpi, its true size, pens 0.3 mm.
  Ink reference(const fs::path& plt) {
    const fs::path png = root / "hp2xx.png";
    EXPECT_EQ(pav::test::run_argv({"hp2xx", "-q", "-m", "png", "-t", "-d", "100", "-p", "33333333", "-f", png.string(),
                                   plt.string()}),
              0);
    return ink_of(png, root);
  }
  // The job's settings: plots at 100 dpi where they become pictures.
  pav::TMainSettings plot_job(const std::string& dest) {
    pav::TMainSettings s = job_settings(dest);
    s.adobe_res = 100;
    s.vector_zoom = 100;
    return s;
  }
};

TEST_F(PlotMends, PlotsAreDrawnAsHp2xxDrawsThemAsSvgAndAsPictures) {
  NEEDS("hp2xx", "rsvg-convert", "convert");
  const struct {
    const char* name;
    std::string plot;
    int cells;  // differing cells of the 24 x 24 maps allowed
  } cases[] = {
      // A square of relative moves (drawn as absolute points it was a triangle).
      {"relative", "IN;SP1;PU0,0;PR;PD2000,0,0,2000,-2000,0,0,-2000;PA;PU0,0;PD2000,2000;", 40},
      {"circle", "IN;SP1;PA;PU2000,2000;CI1500;", 40},
      // Half a circle around an absolute centre, a quarter more around a relative one.
      {"arcs", "IN;SP1;PA;PU3500,2000;PD;AA2000,2000,180;AR1500,0,90;PU;", 40},
      {"rectangles", "IN;SP1;PA;PU0,0;EA2000,1000;PU2500,0;RA4500,1000;PU0,1500;ER2000,1000;PU2500,1500;RR2000,1000;",
       40},
      {"wedges", "IN;SP1;PA;PU2000,2000;EW1500,0,90;WG1500,180,90;", 40},
      // A label: its box, the letters differ between a stroke font and a typeface.
      {"label", "IN;SP1;PA;PU0,0;SI0.6,0.9;LBPLOT\x03;", 24 * 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path plt = in(std::string(c.name) + ".plt");
    // The page is the extent of the pen's moves: these keep the drawing off its edges, where
    // half of a line's width would lie outside.
    put_file(plt, c.plot + "PA;PU-400,-400;PU5000,5000;");
    const Ink want = reference(plt);
    ASSERT_GT(want.w, 10);
    // As SVG, rendered by librsvg at the same resolution; as a picture.
    std::string entry = convert(plot_job("svg"), plt);
    const fs::path svg = out(std::string(c.name) + ".svg");
    ASSERT_TRUE(fs::exists(svg)) << entry;
    const fs::path drawn = root / "ours.png";
    ASSERT_EQ(pav::test::run_argv({"rsvg-convert", "-d", "100", "-p", "100", "-o", drawn.string(), svg.string()}), 0);
    entry = convert(plot_job("png"), plt);
    const fs::path picture = out(std::string(c.name) + ".png");
    ASSERT_TRUE(fs::exists(picture)) << entry;
    for (const fs::path& made : {drawn, picture}) {
      SCOPED_TRACE(made.filename().string());
      const Ink got = ink_of(made, root);
      const int tol_w = std::max(5, want.w / 20), tol_h = std::max(5, want.h / 20);
      EXPECT_NEAR(got.w, want.w, c.name == std::string("label") ? want.w / 5 : tol_w);
      EXPECT_NEAR(got.h, want.h, c.name == std::string("label") ? want.h / 3 : tol_h);
      EXPECT_LE(differing_cells(got, want), c.cells) << got.map << "\n" << want.map;
    }
  }
}

// hp2xx draws every pen at the width it is given: the plot's own widths are measured instead.
TEST_F(PlotMends, PenWidthsOfThePlotAreKept) {
  NEEDS("rsvg-convert", "convert");
  // A bar of 2 mm, then a line of 0.25 mm, each 100 mm long and 25 mm apart; the pen moves
  // past them so that neither lies on the page's edge.
  const fs::path plt = in("widths.plt");
  put_file(plt, "IN;SP1;PU0,-400;PW2;PU0,0;PD4000,0;PW0.25;PU0,1000;PD4000,1000;PU0,1400;");
  const std::string entry = convert(plot_job("svg"), plt);
  ASSERT_TRUE(fs::exists(out("widths.svg"))) << entry;
  // At 254 dpi a millimetre is 10 pixels.
  const std::vector<int> runs = middle_column_runs(out("widths.svg"), 254, root);
  ASSERT_EQ(runs.size(), 2u) << entry;
  // The thin line on top, the bar below it.
  EXPECT_NEAR(runs[0], 2.5, 1.5);
  EXPECT_NEAR(runs[1], 20, 2);
}

// --- PSD layers, DXF line weights ------------------------------------------------------------

TEST_F(RouteMends, PsdLayersKeepTheirTransparencyInTheSvg) {
  NEEDS("convert", "rsvg-convert");
  // A red ground and over it, 2 pixels in, a blue frame with a clear middle (which no crop of the
  // layer to its content can take away). ImageMagick's first picture is the composite.
  ASSERT_EQ(pav::test::run_argv({"convert", "-size", "40x20", "xc:red", "(", "-size", "40x20", "xc:red", ")", "(",
                                 "-size", "36x16", "xc:none", "-fill", "none", "-stroke", "blue", "-strokewidth", "4",
                                 "-draw", "rectangle 0,0 35,15", "-repage", "+2+2", ")", "-depth", "8",
                                 in("layers.psd").string()}),
            0);
  // SVG of pictures, the layers kept: each layer an embedded picture of its own.
  pav::TMainSettings s = job_settings("svg");
  s.svg_raster = true;
  s.psd_load_layers = true;
  const std::string entry = convert(s, in("layers.psd"));
  ASSERT_TRUE(fs::exists(out("layers.svg"))) << entry;
  const std::string svg = get_file(out("layers.svg"));
  ASSERT_EQ(count_of(svg, "<image "), 2) << entry;
  const fs::path png = root / "layers.png";
  ASSERT_EQ(pav::test::run_argv({"rsvg-convert", "-o", png.string(), out("layers.svg").string()}), 0);
  const std::string px = program_output(
      {"convert", png.string(), "-background", "white", "-flatten", "-format", "%[pixel:p{3,3}] %[pixel:p{20,10}]", "info:"},
      root);
  EXPECT_EQ(px, "srgb(0,0,255) srgb(255,0,0)");
}

TEST_F(RouteMends, DxfLinesInSvgKeepTheirWeightsOrAVisibleWidth) {
  NEEDS("rsvg-convert", "convert");
  if (program_output({kPython, "-c", "import ezdxf; print('ok')"}, root) != "ok\n")
    PAV_SKIP_WITHOUT_TOOL() << "needs python3-ezdxf";
  // Two 100 mm lines: one of 0.70 mm, one without a weight of its own.
  const fs::path dxf = in("lines.dxf");
  program_output({kPython, "-c",
                  "import ezdxf, sys\nd = ezdxf.new('R2010')\nd.header['$INSUNITS'] = 4\nm = d.modelspace()\n"
                  "m.add_line((0, 0), (100, 0), dxfattribs={'lineweight': 70})\n"
                  "m.add_line((0, 50), (100, 50))\nd.saveas(sys.argv[1])\n",
                  dxf.string()},
                 root);
  ASSERT_TRUE(fs::exists(dxf));
  const std::string entry = convert(job_settings("svg"), dxf);
  ASSERT_TRUE(fs::exists(out("lines.svg"))) << entry;
  // At 300 dpi a 0.70 mm line is about 8 pixels thick.
  const std::vector<int> runs = middle_column_runs(out("lines.svg"), 300, root);
  ASSERT_EQ(runs.size(), 2u) << entry;
  // Below the first line: the weighted one is the lower in the picture.
  EXPECT_GE(runs[1], 5) << runs[1];
  EXPECT_GE(runs[0], 2) << runs[0];
  EXPECT_GT(runs[1], runs[0]);
}

// --- The job's own log ------------------------------------------------------------------------

std::string log_text(const fs::path& log) {
  return pav::platform::utf16le_to_utf8(pav::platform::read_file_bytes(log));
}

// A process below `ancestor` whose command name is `name`.
bool has_descendant(pid_t ancestor, const std::string& name) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream f(e.path() / "stat");
    std::string stat;
    std::getline(f, stat);
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || stat.substr(open + 1, close - open - 1) != name) continue;
    // Up the parent chain.
    for (pid_t p = std::atoi(pid.c_str()); p > 1;) {
      std::ifstream g("/proc/" + std::to_string(p) + "/stat");
      std::string s;
      std::getline(g, s);
      const std::size_t c = s.rfind(')');
      if (c == std::string::npos) break;
      int parent = 0;
      if (std::sscanf(s.c_str() + c + 2, "%*c %d", &parent) != 1) break;
      if (parent == ancestor) return true;
      p = parent;
    }
  }
  return false;
}

TEST_F(RouteMends, AStoppedInterpreterIsLoggedAsStoppedNotAsTimedOut) {
  NEEDS("gs");
  const fs::path ps = in("forever.ps");
  put_file(ps, "%!PS\n{ 1 pop } loop\nshowpage\n");
  pav::TMainSettings s = job_settings("png");
  s.use_file_list = (temp / "qvpjob.txt").string();
  pav::platform::write_text_file(temp / "qvpjob.txt", {ps.string()}, pav::platform::TextEncoding::Utf16LE);
  const fs::path cfg = temp / "qvpjob.cfg", log = root / "job.log";
  pav::test::write_job_settings(s, cfg);
  std::error_code ec;
  pav::platform::SpawnOptions o;
  o.out = pav::platform::Redirect::null();
  o.err = pav::platform::Redirect::null();
  auto child = pav::platform::ChildProcess::spawn({std::string(PAV_BIN_DIR) + "/pavengine8", "1", cfg.string(), log.string()},
                                                  o, ec);
  ASSERT_TRUE(child.valid()) << ec.message();
  // The stop comes once the interpreter runs.
  bool running = false;
  for (int i = 0; i < 6000 && !running; ++i) {
    running = has_descendant(child.pid(), "gs");
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(running) << log_text(log);
  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  const auto r = child.wait(std::chrono::milliseconds(20), nullptr, std::chrono::milliseconds(60000));
  ASSERT_EQ(r.end, pav::platform::WaitEnd::Exited);
  const std::string entry = pav::test::log_entry(log_text(log), ps.string());
  EXPECT_NE(entry.find("was stopped (the job was stopped)"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("did not finish within"), std::string::npos) << entry;
  EXPECT_NE(entry.find("_fail"), std::string::npos) << entry;
}

TEST_F(RouteMends, CheckingACutJpegSaysWhyItFails) {
  NEEDS("convert");
  const fs::path whole = root / "whole.jpg", cut = in("cut.jpg");
  ASSERT_EQ(pav::test::run_argv({"convert", "-size", "200x150", "plasma:", "-seed", "3", "-quality", "90", whole.string()}), 0);
  const std::string bytes = get_file(whole);
  put_file(cut, bytes.substr(0, bytes.size() / 2));
  pav::TMainSettings s = job_settings("png");
  s.check_files = true;
  const std::string entry = convert(s, cut);
  const std::size_t check = entry.find("Checking file...");
  ASSERT_NE(check, std::string::npos) << entry;
  // The reading line of the check fails with the decoder's reason in brackets, not empty; the
  // check then fails.
  const std::size_t fail = entry.find("Reading file... Error: Could not read file (", check);
  ASSERT_NE(fail, std::string::npos) << entry;
  EXPECT_GT(entry.find(')', fail) - fail, std::string("Reading file... Error: Could not read file (").size() + 8) << entry;
  EXPECT_NE(entry.find("#Fail", fail), std::string::npos) << entry;
  EXPECT_NE(entry.find("_fail"), std::string::npos) << entry;
  EXPECT_TRUE(fs::is_empty(root / "out")) << entry;
}

}  // namespace routes_mends_e2e_test
