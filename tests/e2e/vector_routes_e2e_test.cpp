// Drawing conversions as a user meets them: plots, Gerber boards and DXF drawings through the
// built pavengine8, the outputs read by independent tools (pdfinfo, pdftoppm, ezdxf, xmllint,
// rsvg-convert, qpdf).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/direct/tests/direct_test_helpers.h"
#include "tests/support/engine_job.h"
#include "tests/support/engine_job_test.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pav::test::get_file;
using pav::test::have_program;
using pav::test::program_output;
using pav::test::put_file;

// Debian's own interpreter, which has ezdxf.
constexpr const char* kPython = "/usr/bin/python3";

class VectorJob : public pav::test::EngineJobTest {
 protected:
  void SetUp() override {
    EngineJobTest::SetUp();
    // Found, not imported: the import alone costs a second of CPU, and every check that reads a
    // drawing imports it anyway.
    const char* found = "import importlib.util; print(importlib.util.find_spec('ezdxf') and 'ok')";
    if (program_output({kPython, "-c", found}, root).find("ok") == std::string::npos)
      needs = "python3-ezdxf";
  }
  std::string needs;
  // Runs a Python snippet with ezdxf; its printed text.
  std::string py(const std::string& code) { return program_output({kPython, "-c", code}, root); }
  // Drawings go through several tool starts each: a job gets five minutes.
  std::string run(const pav::TMainSettings& s, const std::vector<std::string>& sources) {
    return run_job(s, sources, 300000);
  }
  std::string entry(const std::string& log, const std::string& src) { return pav::test::log_entry(log, src); }
  // The walls-and-doors drawing: two lines on "Walls", a circle and a text on the second layer.
  std::string drawing(const std::string& name, const std::string& second_layer = "Doors") {
    const std::string f = (root / "in" / name).string();
    py("import ezdxf\n"
       "d = ezdxf.new('R2010')\n"
       "d.layers.add('Walls'); d.layers.add('" + second_layer + "')\n"
       "m = d.modelspace()\n"
       "m.add_line((0, 0), (200, 0), dxfattribs={'layer': 'Walls'})\n"
       "m.add_line((0, 0), (0, 100), dxfattribs={'layer': 'Walls'})\n"
       "m.add_circle((150, 50), 20, dxfattribs={'layer': '" + second_layer + "'})\n"
       "m.add_text('door', dxfattribs={'layer': '" + second_layer + "', 'height': 5}).set_pos((20, 20))\n"
       "d.saveas(r'''" + f + "''')\n");
    return f;
  }
};

#define NEEDS(...)                                                                    \
  do {                                                                                \
    if (!needs.empty()) PAV_SKIP_WITHOUT_TOOL() << "needs " << needs;                 \
    for (const char* t : std::initializer_list<const char*>{__VA_ARGS__})             \
      if (!have_program(t)) PAV_SKIP_WITHOUT_TOOL() << "needs " << t;                 \
  } while (0)

std::pair<double, double> page_size(const fs::path& pdf) {
  const std::string info = program_output({"pdfinfo", pdf.string()}, pdf.parent_path());
  std::smatch m;
  static const std::regex size("Page size:\\s+([0-9.]+) x ([0-9.]+) pts");
  if (!std::regex_search(info, m, size)) return {0, 0};
  return {std::stod(m[1]), std::stod(m[2])};
}

TEST_F(VectorJob, HpglToPdfKeepsThePlotSizeOrTakesThePaperAndDrawsPensInTheirColours) {
  NEEDS("pdfinfo", "pdftoppm", "convert");
  // 100 x 50 mm (40 plotter units a millimetre): a frame in pen 1, a diagonal in pen 2.
  const std::string plt = (root / "in" / "plot.plt").string();
  put_file(plt, "IN;SP1;PU0,0;PD4000,0,4000,2000,0,2000,0,0;SP2;PU0,0;PD4000,2000;SP0;");
  for (int paper : {12, 4}) {
    SCOPED_TRACE(paper);
    pav::TMainSettings s = job_settings("pdf");
    s.pdf_paper = paper;
    s.plt_pens = {{1, "0.5", "rgb(0,0,0)"}, {2, "0.5", "rgb(255,0,0)"}};
    const std::string log = run(s, {plt});
    const fs::path out = root / "out" / "plot.pdf";
    ASSERT_TRUE(fs::exists(out)) << entry(log, plt);
    const auto [w, h] = page_size(out);
    if (paper == 12) {
      EXPECT_NEAR(w, 100 * 72 / 25.4, 1.0);
      EXPECT_NEAR(h, 50 * 72 / 25.4, 1.0);
      // At 72 dpi: the frame's corners at the page corners, the diagonal red through the middle.
      const std::string png = (root / "p").string();
      ASSERT_EQ(pav::test::run_argv({"pdftoppm", "-r", "72", "-png", "-singlefile", out.string(), png}), 0);
      const std::string mid =
          program_output({"convert", png + ".png", "-format", "%[fx:int(255*p{141,71}.r)] %[fx:int(255*p{141,71}.g)]",
                          "info:"},
                         root);
      int red = 0, green = 255;
      ASSERT_EQ(std::sscanf(mid.c_str(), "%d %d", &red, &green), 2) << mid;
      EXPECT_GT(red, 200) << mid;
      EXPECT_LT(green, 100) << mid;
      const std::string trim =
          program_output({"convert", png + ".png", "-threshold", "60%", "-negate", "-format", "%@", "info:"}, root);
      int tw = 0, th = 0, tx = 0, ty = 0;
      ASSERT_EQ(std::sscanf(trim.c_str(), "%dx%d+%d+%d", &tw, &th, &tx, &ty), 4) << trim;
      EXPECT_NEAR(tw, 283, 2);
      EXPECT_NEAR(th, 142, 2);
      EXPECT_LE(tx, 2);
      EXPECT_LE(ty, 2);
    } else {
      EXPECT_NEAR(w, 595.3, 1.0);
      EXPECT_NEAR(h, 841.9, 1.0);
    }
    fs::remove(out);
  }
}

TEST_F(VectorJob, GerberBoardToPdfAndToDxfAtItsRealSize) {
  NEEDS("gerbv", "pstoedit", "pdfinfo", "pdftoppm", "convert");
  // RS-274X in millimetres: a 10 mm trace along x, and a 2 x 1 mm pad flashed 5 mm above its end.
  const std::string gbr = (root / "in" / "board.gbr").string();
  put_file(gbr,
           "%FSLAX24Y24*%\n%MOMM*%\n%ADD10C,0.200*%\n%ADD11R,2.000X1.000*%\n"
           "D10*\nX0Y0D02*\nX100000Y0D01*\nD11*\nX100000Y50000D03*\nM02*\n");
  std::string log = run(job_settings("pdf"), {gbr});
  const fs::path pdf = root / "out" / "board.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << entry(log, gbr);
  EXPECT_TRUE(std::regex_search(program_output({"pdfinfo", pdf.string()}, root), std::regex("Pages:\\s+1\\n")));
  // At 254 dpi (10 px a millimetre) the pad is the ink of the top rows: 20 x 10 px, its left
  // edge 9 mm from the trace's start.
  const std::string png = (root / "b").string();
  ASSERT_EQ(pav::test::run_argv({"pdftoppm", "-r", "254", "-gray", "-png", "-singlefile", pdf.string(), png}), 0);
  const std::string all =
      program_output({"convert", png + ".png", "-threshold", "50%", "-negate", "-format", "%@", "info:"}, root);
  int aw = 0, ah = 0, ax = 0, ay = 0;
  ASSERT_EQ(std::sscanf(all.c_str(), "%dx%d+%d+%d", &aw, &ah, &ax, &ay), 4) << all;
  const std::string top = program_output({"convert", png + ".png", "-crop", std::to_string(aw + ax + 10) + "x" +
                                              std::to_string(ay + 12) + "+0+0", "+repage", "-threshold", "50%",
                                          "-negate", "-format", "%@", "info:"},
                                         root);
  int padw = 0, padh = 0, px = 0, py_ = 0;
  ASSERT_EQ(std::sscanf(top.c_str(), "%dx%d+%d+%d", &padw, &padh, &px, &py_), 4) << top;
  EXPECT_NEAR(padw, 20, 2) << top;
  EXPECT_NEAR(padh, 10, 2) << top;
  EXPECT_NEAR(px - ax, 90, 2) << top << " in " << all;

  log = run(job_settings("dxf"), {gbr});
  const fs::path dxf = root / "out" / "board.dxf";
  ASSERT_TRUE(fs::exists(dxf)) << entry(log, gbr);
  // The trace keeps its 10 mm, the pad its 2 x 1 mm, 10 mm along and 5 mm above the trace's start.
  const std::string r = py("import ezdxf\n"
                           "d = ezdxf.readfile(r'''" + dxf.string() + "''')\n"
                           "ls = [(e.dxf.start, e.dxf.end) for e in d.modelspace().query('LINE')]\n"
                           "ls.sort(key=lambda l: -(l[1] - l[0]).magnitude)\n"
                           "t = ls[0]; pad = [p for l in ls[1:] for p in l]\n"
                           "xs = [p.x for p in pad]; ys = [p.y for p in pad]\n"
                           "s = min(t, key=lambda p: p.x)\n"
                           "print('%.2f %.2f %.2f %.2f %.2f %s' % ((t[1]-t[0]).magnitude, max(xs)-min(xs), max(ys)-min(ys),"
                           " (max(xs)+min(xs))/2-s.x, (max(ys)+min(ys))/2-s.y, d.header.get('$INSUNITS')))\n");
  double len = 0, pw = 0, ph = 0, dx = 0, dy = 0;
  int units = 0;
  ASSERT_EQ(std::sscanf(r.c_str(), "%lf %lf %lf %lf %lf %d", &len, &pw, &ph, &dx, &dy, &units), 6) << r;
  EXPECT_NEAR(len, 10.0, 0.01) << r;
  EXPECT_NEAR(pw, 2.0, 0.01) << r;
  EXPECT_NEAR(ph, 1.0, 0.01) << r;
  EXPECT_NEAR(dx, 10.0, 0.01) << r;
  EXPECT_NEAR(dy, 5.0, 0.01) << r;
  EXPECT_EQ(units, 4);
}

TEST_F(VectorJob, DxfToSvgIsValidAndPlacesTheCircle) {
  NEEDS("xmllint", "rsvg-convert", "convert", "pdf2svg");
  const std::string src = drawing("plan.dxf");
  const std::string log = run(job_settings("svg"), {src});
  const fs::path svg = root / "out" / "plan.svg";
  ASSERT_TRUE(fs::exists(svg)) << entry(log, src);
  EXPECT_EQ(pav::test::run_argv({"xmllint", "--noout", svg.string()}), 0);
  const std::string png = (root / "plan.png").string();
  ASSERT_EQ(pav::test::run_argv({"rsvg-convert", "-b", "white", "-o", png, svg.string()}), 0);
  // The circle spans x 130..170 of 0..200 and y 30..70 of 0..100: its centre column holds ink at
  // both rims and none in the middle.
  const std::string size = program_output({"identify", "-format", "%w %h", png}, root);
  int W = 0, H = 0;
  ASSERT_EQ(std::sscanf(size.c_str(), "%d %d", &W, &H), 2);
  const std::string trim =
      program_output({"convert", png, "-crop", std::to_string(W / 4) + "x" + std::to_string(H) + "+" +
                                           std::to_string(W * 5 / 8) + "+0", "+repage", "-threshold", "97%",
                      "-negate", "-format", "%@", "info:"},
                     root);
  int tw = 0, th = 0, tx = 0, ty = 0;
  ASSERT_EQ(std::sscanf(trim.c_str(), "%dx%d+%d+%d", &tw, &th, &tx, &ty), 4) << trim;
  const double cx = (W * 5 / 8 + tx + tw / 2.0) / W;
  EXPECT_NEAR(cx, 0.75, 0.02) << trim << " of " << size;
}

TEST_F(VectorJob, DxfToDxfWritesTheChosenVersionAndSplitsLayers) {
  NEEDS();
  const std::string src = drawing("plan.dxf");
  const struct {
    int code;
    const char* version;
  } cases[] = {{1, "AC1009"}, {4, "AC1015"}, {8, "AC1027"}};
  // Each version's drawing is kept aside, and ezdxf reads them all in one run at the end.
  const fs::path kept = root / "versions";
  fs::create_directories(kept);
  std::vector<std::string> logs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    pav::TMainSettings s = job_settings("dxf");
    s.dxf_version = c.code;
    const std::string log = run(s, {src});
    const fs::path out = root / "out" / "plan.dxf";
    ASSERT_TRUE(fs::exists(out)) << entry(log, src);
    fs::rename(out, kept / (std::to_string(c.code) + ".dxf"));
    logs.push_back(entry(log, src));
  }
  pav::TMainSettings s = job_settings("dxf");
  s.dxf_dwg_extract_layers = true;
  const std::string log = run(s, {src});
  std::string files;
  for (const auto& c : cases) files += "r'''" + (kept / (std::to_string(c.code) + ".dxf")).string() + "''', ";
  const std::string versions = py("import ezdxf\nfor f in [" + files + "]:\n"
                                  "  d = ezdxf.readfile(f)\n"
                                  "  print(d.dxfversion, sorted(e.dxftype() for e in d.modelspace()))\n");
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = versions.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(versions.substr(at, end - at));
  ASSERT_EQ(lines.size(), std::size(cases)) << versions;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(cases[i].code);
    EXPECT_EQ(lines[i].substr(0, 6), cases[i].version) << lines[i] << "\n" << logs[i];
    EXPECT_NE(lines[i].find("'CIRCLE', 'LINE', 'LINE', 'TEXT'"), std::string::npos) << lines[i];
  }
  // A file per layer that holds entities, each with only its own.
  std::string layer_files;
  for (const auto& e : fs::directory_iterator(root / "out")) layer_files += "r'''" + e.path().string() + "''', ";
  const std::string found = py("import ezdxf\nfor f in [" + layer_files + "]:\n"
                               "  d = ezdxf.readfile(f)\n"
                               "  print(' '.join(sorted({e.dxf.layer for e in d.modelspace()})))\n");
  std::vector<std::string> layers;
  for (std::size_t at = 0, end; (end = found.find('\n', at)) != std::string::npos; at = end + 1)
    layers.push_back(found.substr(at, end - at + 1));
  std::sort(layers.begin(), layers.end());
  EXPECT_EQ(layers, (std::vector<std::string>{"Doors\n", "Walls\n"})) << entry(log, src);
}

TEST_F(VectorJob, DxfToPdfPerLayerHasOnePageAndOneBookmarkEach) {
  NEEDS("qpdf", "pdfinfo", "ogr2ogr");
  const std::string src = drawing("plan.dxf", "Tür");
  pav::TMainSettings s = job_settings("pdf");
  s.dxf_dwg_extract_layers = true;
  s.pdf_paper = 12;
  const std::string log = run(s, {src});
  const fs::path pdf = root / "out" / "plan.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << entry(log, src);
  EXPECT_TRUE(std::regex_search(program_output({"pdfinfo", pdf.string()}, root), std::regex("Pages:\\s+2\\n")));
  const std::string json = program_output({"qpdf", "--json", "--json-key=outlines", pdf.string()}, root);
  const std::regex title("\"title\": \"([^\"]*)\"");
  std::vector<std::string> titles;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), title); it != std::sregex_iterator(); ++it)
    titles.push_back((*it)[1]);
  EXPECT_EQ(titles, (std::vector<std::string>{"Walls", "Tür"})) << json;
  const std::regex page("\"destpageposfrom1\": (\\d+)");
  std::vector<std::string> pages;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), page); it != std::sregex_iterator(); ++it)
    pages.push_back((*it)[1]);
  EXPECT_EQ(pages, (std::vector<std::string>{"1", "2"})) << json;
}

TEST_F(VectorJob, PairsWithoutAConverterFailWithTheMissingModule) {
  const std::string dxf = (root / "in" / "a.dxf").string();
  put_file(dxf, "0\nEOF\n");
  const std::string dwg = (root / "in" / "b.dwg").string();
  put_file(dwg, "AC1015");
  const struct {
    std::string src, dest, module;
  } cases[] = {{dwg, "dxf", "dwg"}, {dxf, "dwg", "dwg"}, {dxf, "dwf", "dwf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src + " to " + c.dest);
    const std::string log = run(job_settings(c.dest), {c.src});
    EXPECT_NE(entry(log, c.src).find("Fail (missing module: " + c.module + " ("), std::string::npos)
        << entry(log, c.src);
  }
  EXPECT_TRUE(fs::is_empty(root / "out"));
}

TEST_F(VectorJob, HostileDrawingsFailCleanly) {
  NEEDS();
  const std::string truncated = (root / "in" / "-cut $(touch x).dxf").string();
  put_file(truncated, "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\n");
  const std::string binary = (root / "in" / "bin 'q'.dxf").string();
  put_file(binary, std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + std::string(64, '\xff'));
  const std::string nested = (root / "in" / "nested.dxf").string();
  py("import ezdxf\nd = ezdxf.new('R2010')\nprev = None\n"
     "for i in range(300):\n"
     "  b = d.blocks.new('B%d' % i)\n"
     "  if prev: b.add_blockref(prev, (0, 0))\n"
     "  else: b.add_line((0, 0), (1, 1))\n"
     "  prev = 'B%d' % i\n"
     "d.modelspace().add_blockref(prev, (0, 0))\n"
     "d.saveas(r'''" + nested + "''')\n");
  for (const std::string& dest : {"svg", "pdf"}) {
    const std::string log = run(job_settings(dest), {truncated, binary, nested});
    for (const std::string& f : {truncated, binary, nested})
      EXPECT_NE(entry(log, f).find("_fail"), std::string::npos) << entry(log, f);
  }
  EXPECT_TRUE(fs::is_empty(root / "out"));
  EXPECT_FALSE(fs::exists(root / "x"));
  EXPECT_FALSE(fs::exists("x"));
}

}  // namespace

namespace {

TEST_F(VectorJob, PdfPagesBecomeOneDrawingEach) {
  NEEDS("gs", "pstoedit");
  // Three pages, page n with n strokes, from PostScript by the interpreter.
  const std::string ps = (root / "pages.ps").string();
  put_file(ps,
           "%!PS\n/page { /n exch def 0 1 n 1 sub { /i exch def newpath 72 72 i 20 mul add moveto 300 0 rlineto "
           "stroke } for showpage } def\n1 page 2 page 3 page\n");
  const std::string pdf = (root / "in" / "three.pdf").string();
  ASSERT_EQ(pav::test::run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                 "-sOutputFile=" + pdf, ps}),
            0);
  for (const std::string dest : {"dxf", "plt"}) {
    SCOPED_TRACE(dest);
    for (const auto& e : fs::directory_iterator(root / "out")) fs::remove(e.path());
    const std::string log = run(job_settings(dest), {pdf});
    std::vector<fs::path> outs;
    for (const auto& e : fs::directory_iterator(root / "out")) outs.push_back(e.path());
    std::sort(outs.begin(), outs.end());
    ASSERT_EQ(outs.size(), 3u) << entry(log, pdf);
    std::vector<int> strokes;
    std::string counts;  // the drawings' stroke counts, a line each, read by one ezdxf run
    if (dest == "dxf") {
      std::string files;
      for (const fs::path& o : outs) files += "r'''" + o.string() + "''', ";
      counts = py("import ezdxf\nfor f in [" + files + "]:\n"
                  "  m = ezdxf.readfile(f).modelspace()\n"
                  "  print(len(m.query('LINE')) + len(m.query('LWPOLYLINE POLYLINE')))\n");
    }
    std::size_t at = 0;
    for (const fs::path& o : outs) {
      if (dest == "dxf") {
        const std::size_t end = counts.find('\n', at);
        strokes.push_back(end == std::string::npos ? 0 : std::atoi(counts.substr(at, end - at).c_str()));
        at = end == std::string::npos ? counts.size() : end + 1;
      } else {
        const std::string t = get_file(o);
        int n = 0;
        for (std::size_t p = t.find("PD"); p != std::string::npos; p = t.find("PD", p + 2)) ++n;
        strokes.push_back(n);
      }
    }
    std::sort(strokes.begin(), strokes.end());
    EXPECT_GE(strokes[0], 1);
    EXPECT_LT(strokes[0], strokes[1]);
    EXPECT_LT(strokes[1], strokes[2]);
  }
}

}  // namespace
