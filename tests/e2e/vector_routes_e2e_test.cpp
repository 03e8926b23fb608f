// Drawing conversions as a user meets them: plots, Gerber boards and DXF drawings through the
// built pavengine8, the outputs read by independent tools (pdfinfo, pdftoppm, ezdxf, xmllint,
// rsvg-convert, qpdf).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/direct/tests/direct_test_helpers.h"
#include "tests/support/engine_job.h"
#include "tests/support/engine_job_test.h"
#include "tests/support/temp_dir.h"

namespace vector_routes_e2e_test {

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
  // A pad flashed with an aperture a million kilometres wide: gerbv's page grows with it.
  const std::string huge = (root / "in" / "huge.gbr").string();
  put_file(huge, "%FSLAX24Y24*%\n%MOMM*%\n%ADD10C,1000000000.0*%\nD10*\nX0Y0D03*\nM02*\n");
  const auto refused = [&](const std::string& log) {
    EXPECT_NE(entry(log, huge).find("Fail (the board is larger than the largest PDF page"), std::string::npos)
        << entry(log, huge);
    for (const auto& e : fs::directory_iterator(root / "out")) EXPECT_NE(e.path().stem(), "huge") << e.path();
  };
  std::string log = run(job_settings("pdf"), {gbr, huge});
  refused(log);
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

  log = run(job_settings("dxf"), {gbr, huge});
  refused(log);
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

// "Create preview" puts a 160-pixel JPEG thumbnail into the AI file's XMP.
TEST_F(VectorJob, DxfToAiCarriesItsPreviewWhenAsked) {
  NEEDS("exiftool", "gs", "pdf2svg");
  const std::string src = drawing("plan.dxf");
  for (const bool preview : {false, true}) {
    SCOPED_TRACE(preview ? "with preview" : "without");
    fs::remove_all(root / "out");
    pav::TMainSettings s = job_settings("ai");
    s.ai_preview = preview;
    const std::string log = run(s, {src});
    const fs::path ai = root / "out" / "plan.ai";
    ASSERT_TRUE(fs::exists(ai)) << entry(log, src);
    const std::string tags = program_output(
        {"exiftool", "-q", "-q", "-s3", "-XMP-xmp:ThumbnailFormat", "-XMP-xmp:ThumbnailWidth", ai.string()}, root);
    EXPECT_EQ(tags, preview ? "JPEG\n160\n" : "") << entry(log, src);
    if (!preview) continue;
    // The thumbnail is a whole JPEG of that width.
    const fs::path jpg = root / "thumb.jpg";
    ASSERT_EQ(pav::test::run_argv({"sh", "-c", "exiftool -b -XMP-xmp:ThumbnailImage \"$0\" > \"$1\"", ai.string(),
                                   jpg.string()}),
              0);
    EXPECT_EQ(program_output({"identify", "-format", "%m %w", jpg.string()}, root), "JPEG 160");
  }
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
  const std::string plt = (root / "in" / "c.plt").string();
  put_file(plt, "IN;SP1;PU0,0;PD400,0;SP0;");
  const std::string skp = (root / "in" / "d.skp").string();
  put_file(skp, "SketchUp Model");
  const std::string svg = (root / "in" / "e.svg").string();
  put_file(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>");
  // A DGN of version 8 is an OLE compound file.
  const std::string dgn = (root / "in" / "f.dgn").string();
  put_file(dgn, std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8) + std::string(504, '\0'));
  // DXF to WPG is a picture to a raster writer, so this empty drawing fails as it is read.
  const struct {
    std::string src, dest, module;
  } cases[] = {{dwg, "dxf", "dwg"}, {dxf, "dwg", "dwg"},     {dxf, "dwf", "dwf"},
               {plt, "dwf", "dwf"}, {skp, "dxf", "skp"},     {dgn, "dxf", "DGN v8 reader"},
               {svg, "swf", ""},          {dxf, "wpg", ""}};  // "": any reason
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src + " to " + c.dest);
    const std::string log = run(job_settings(c.dest), {c.src});
    const std::string e = entry(log, c.src);
    EXPECT_NE(e.find(c.module.empty() ? std::string("Fail (") : "Fail (missing module: " + c.module + " ("),
              std::string::npos)
        << e;
    EXPECT_NE(e.find("_fail"), std::string::npos) << e;
    // An empty drawing says so, not that paper layouts are missing.
    EXPECT_EQ(e.find("paper layouts"), std::string::npos) << e;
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



// A chain of 100,000 blocks, each inserting the next, written as text (ezdxf would take minutes
// to build it): the drawing routes refuse it from its tags, well before ezdxf could load it.
TEST_F(VectorJob, InsertsNestedAHundredThousandDeepFailWithinBoundedTime) {
  NEEDS();
  constexpr int kDepth = 100000;
  std::string t = "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  0\nENDSEC\n  0\nSECTION\n  2\nBLOCKS\n";
  for (int i = 0; i < kDepth; ++i) {
    const std::string name = "B" + std::to_string(i);
    t += "  0\nBLOCK\n  8\n0\n  2\n" + name + "\n 70\n0\n 10\n0\n 20\n0\n 30\n0\n  3\n" + name + "\n";
    t += i + 1 < kDepth ? "  0\nINSERT\n  8\n0\n  2\nB" + std::to_string(i + 1) + "\n 10\n0\n 20\n0\n"
                        : std::string("  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n");
    t += "  0\nENDBLK\n  8\n0\n";
  }
  t += "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nINSERT\n  8\n0\n  2\nB0\n 10\n0\n 20\n0\n"
       "  0\nENDSEC\n  0\nEOF\n";
  const std::string deep = (root / "in" / "deep.dxf").string();
  put_file(deep, t);
  for (const char* dest : {"pdf", "dxf"}) {
    SCOPED_TRACE(dest);
    const auto t0 = std::chrono::steady_clock::now();
    const std::string log = run(job_settings(dest), {deep});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_NE(entry(log, deep).find("_fail"), std::string::npos) << entry(log, deep);
    // A job takes about ten seconds here at a load of 20; ezdxf alone took over half a minute
    // to load the chain for each of the job's drawing steps, then failed on its own recursion.
    EXPECT_LT(seconds, 60.0);
  }
  EXPECT_TRUE(fs::is_empty(root / "out"));
}

// A Python walk over a binary CGM's elements: prints the number of POLYLINE elements (class 4,
// id 1), or -1 when the file does not start as a metafile or an element runs past its end.
std::string cgm_polylines(const std::string& file) {
  return "import struct\n"
         "d = open(r'''" + file + "''', 'rb').read()\n"
         "p, n, ok = 0, 0, True\n"
         "while p + 2 <= len(d):\n"
         "  h = struct.unpack('>H', d[p:p+2])[0]; p += 2\n"
         "  c, i, l = h >> 12, (h >> 5) & 127, h & 31\n"
         "  if l == 31:\n"
         "    l = struct.unpack('>H', d[p:p+2])[0] & 0x7fff; p += 2\n"
         "  if p == 2 and (c, i) != (0, 1): ok = False; break\n"
         "  if c == 4 and i == 1: n += 1\n"
         "  p += l + (l & 1)\n"
         "  if p > len(d): ok = False; break\n"
         "  if (c, i) == (0, 2): break\n"
         "print(n if ok else -1)\n";
}

TEST_F(VectorJob, PdfPagesBecomeOneDrawingEach) {
  NEEDS("gs", "pstoedit", "hp2xx");
  // Three pages, page n with n strokes, from PostScript by the interpreter.
  const std::string ps = (root / "pages.ps").string();
  put_file(ps,
           "%!PS\n/page { /n exch def 0 1 n 1 sub { /i exch def newpath 72 72 i 20 mul add moveto 300 0 rlineto "
           "stroke } for showpage } def\n1 page 2 page 3 page\n");
  const std::string pdf = (root / "in" / "three.pdf").string();
  ASSERT_EQ(pav::test::run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                 "-sOutputFile=" + pdf, ps}),
            0);
  // Strokes of each kind of drawing, read by tools of their own: ezdxf, hp2xx for the plot, and a
  // walk over the CGM's binary elements. With a page limit of 2 the third page is left out.
  const struct {
    std::string dest;
    int limit;
  } cases[] = {{"dxf", 0}, {"plt", 0}, {"cgm", 0}, {"plt", 2}};
  for (const auto& [dest, limit] : cases) {
    SCOPED_TRACE(dest + " " + std::to_string(limit));
    for (const auto& e : fs::directory_iterator(root / "out")) fs::remove(e.path());
    pav::TMainSettings s = job_settings(dest);
    if (limit) s.pages_limit = limit;
    const std::string log = run(s, {pdf});
    std::vector<fs::path> outs;
    for (const auto& e : fs::directory_iterator(root / "out")) outs.push_back(e.path());
    std::sort(outs.begin(), outs.end());
    ASSERT_EQ(outs.size(), limit ? std::size_t(limit) : 3u) << entry(log, pdf);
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
      } else if (dest == "cgm") {
        strokes.push_back(std::atoi(py(cgm_polylines(o.string())).c_str()));
      } else {
        const std::string t = get_file(o);
        const std::string hpgl = (root / "plot.hpgl").string();
        put_file(hpgl, t);
        EXPECT_EQ(pav::test::run_argv({"hp2xx", "-q", "-m", "png", "-f", (root / "plot.png").string(), hpgl}), 0)
            << o;
        int n = 0;
        for (std::size_t p = t.find("PD"); p != std::string::npos; p = t.find("PD", p + 2)) ++n;
        strokes.push_back(n);
      }
    }
    std::sort(strokes.begin(), strokes.end());
    EXPECT_GE(strokes[0], 1);
    for (std::size_t i = 1; i < strokes.size(); ++i) EXPECT_LT(strokes[i - 1], strokes[i]);
  }
}

int pen_downs(const std::string& hpgl) {
  int n = 0;
  for (std::size_t p = hpgl.find("PD"); p != std::string::npos; p = hpgl.find("PD", p + 2)) ++n;
  return n;
}

// The share of dark pixels hp2xx draws inside the middle quarter of a plot's ink.
double plot_core_ink(const fs::path& plt, const fs::path& dir) {
  const std::string png = (dir / "core.png").string();
  if (pav::test::run_argv({"hp2xx", "-q", "-m", "png", "-f", png, plt.string()}) != 0) return -1;
  const std::string box =
      program_output({"convert", png, "-threshold", "50%", "-negate", "-format", "%@", "info:"}, dir);
  int w = 0, h = 0, x = 0, y = 0;
  if (std::sscanf(box.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y) != 4 || w < 8 || h < 8) return -1;
  const std::string crop = std::to_string(w / 2) + "x" + std::to_string(h / 2) + "+" + std::to_string(x + w / 4) +
                           "+" + std::to_string(y + h / 4);
  return std::atof(program_output({"convert", png, "-crop", crop, "+repage", "-threshold", "50%", "-negate",
                                   "-format", "%[fx:mean]", "info:"},
                                  dir)
                       .c_str());
}

TEST_F(VectorJob, RasterPagesBecomePlotsWithOutlinesOrFilledAreas) {
  NEEDS("convert", "potrace", "pstoedit", "hp2xx", "gs");
  // A black square on white at 300 dpi: traced, it plots as its outline; with the fill strokes
  // its inside is drawn too.
  const std::string png = (root / "in" / "square.png").string();
  ASSERT_EQ(pav::test::run_argv({"convert", "-size", "300x300", "xc:white", "-fill", "black", "-draw",
                                 "rectangle 75,75 224,224", "-units", "PixelsPerInch", "-density", "300", png}),
            0);
  const fs::path plt = root / "out" / "square.plt";
  int strokes[2] = {};
  for (int option : {2, 3}) {
    SCOPED_TRACE(option);
    pav::TMainSettings s = job_settings("plt");
    s.ras2vec_option = option;
    const std::string log = run(s, {png});
    ASSERT_TRUE(fs::exists(plt)) << entry(log, png);
    EXPECT_GT(plot_core_ink(plt, root), 0.5) << get_file(plt).substr(0, 400);
    strokes[option - 2] = pen_downs(get_file(plt));
    fs::remove(plt);
  }
  // The fill strokes: a pen-down run for each dark row, about 150 more.
  EXPECT_GT(strokes[1], strokes[0] + 100) << strokes[0] << " " << strokes[1];

  // A PDF page holding the picture (an image the interpreter writes): the picture is traced, so
  // the plot draws the square.
  const std::string ps = (root / "picture.ps").string();
  std::string samples;  // 64 x 64 grey, large enough to be an image object, not inline
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) samples += (x >= 16 && x < 48 && y >= 16 && y < 48) ? "00" : "ff";
  put_file(ps, "%!PS\n72 72 translate 144 144 scale\n64 64 8 [64 0 0 -64 0 64]\n{<" + samples +
                   ">} image showpage\n");
  const std::string pdf = (root / "in" / "picture.pdf").string();
  ASSERT_EQ(pav::test::run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                 "-sOutputFile=" + pdf, ps}),
            0);
  const std::string log = run(job_settings("plt"), {pdf});
  const fs::path traced = root / "out" / "picture.plt";
  ASSERT_TRUE(fs::exists(traced)) << entry(log, pdf);
  EXPECT_GT(plot_core_ink(traced, root), 0.5) << get_file(traced).substr(0, 400);
}

TEST_F(VectorJob, CompressedSvgIsUnpackedOrRefusedWhenItWouldFillTheDisk) {
  NEEDS("gzip");
  const std::string svg = "<?xml version=\"1.0\"?>\n<!-- plan -->\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                          "width=\"10\" height=\"10\"><rect width=\"5\" height=\"5\"/></svg>\n";
  put_file((root / "in" / "plan.svg").string(), svg);
  ASSERT_EQ(pav::test::run_argv({"gzip", "-S", "z", (root / "in" / "plan.svg").string()}), 0);
  const std::string svgz = (root / "in" / "plan.svgz").string();
  ASSERT_TRUE(fs::exists(svgz));
  // 300 MiB of blanks inside an SVG, packed into well under a megabyte.
  const std::string bomb = (root / "in" / "bomb.svgz").string();
  py("import gzip\nwith gzip.open(r'''" + bomb + "''', 'wb', compresslevel=1) as f:\n"
     "  f.write(b'<svg xmlns=\"http://www.w3.org/2000/svg\">')\n"
     "  b = b' ' * (1 << 20)\n"
     "  for i in range(300): f.write(b)\n"
     "  f.write(b'</svg>')\n");
  ASSERT_LT(fs::file_size(bomb), 2u << 20);
  const std::string log = run(job_settings("svg"), {svgz, bomb});
  EXPECT_EQ(get_file(root / "out" / "plan.svg"), svg) << entry(log, svgz);
  EXPECT_NE(entry(log, bomb).find("larger than 256 MiB"), std::string::npos) << entry(log, bomb);
  EXPECT_FALSE(fs::exists(root / "out" / "bomb.svg"));
}

TEST_F(VectorJob, PagesDocumentsGoThroughTheirPreviewToPdfAndDrawings) {
  NEEDS("gs", "pstoedit", "pdfinfo");
  const std::string ps = (root / "two.ps").string();
  put_file(ps, "%!PS\nnewpath 72 72 moveto 300 0 rlineto stroke showpage\n"
               "newpath 72 72 moveto 300 0 rlineto 0 200 rlineto stroke showpage\n");
  const std::string preview = (root / "preview.pdf").string();
  ASSERT_EQ(pav::test::run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                 "-sOutputFile=" + preview, ps}),
            0);
  const std::string doc = (root / "in" / "report.pages").string();
  py("import zipfile\nwith zipfile.ZipFile(r'''" + doc + "''', 'w') as z:\n"
     "  z.writestr('index.xml', '<sl:document/>')\n"
     "  z.write(r'''" + preview + "''', 'QuickLook/Preview.pdf')\n");
  std::string log = run(job_settings("pdf"), {doc});
  const fs::path pdf = root / "out" / "report.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << entry(log, doc);
  EXPECT_TRUE(std::regex_search(program_output({"pdfinfo", pdf.string()}, root), std::regex("Pages:\\s+2\\n")));
  log = run(job_settings("dxf"), {doc});
  std::vector<std::string> lines;
  for (const auto& e : fs::directory_iterator(root / "out"))
    if (e.path().extension() == ".dxf")
      lines.push_back(py("import ezdxf\nm = ezdxf.readfile(r'''" + e.path().string() +
                         "''').modelspace()\nprint(len(m.query('LINE')) + sum(len(list(p.vertices())) - 1 for p in "
                         "m.query('LWPOLYLINE')) + sum(len(list(p.vertices)) - 1 for p in m.query('POLYLINE')))\n"));
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"1\n", "2\n"})) << entry(log, doc);
}

TEST_F(VectorJob, PlotToDxfInMillimetresOrInInches) {
  NEEDS("pstoedit");
  // The 100 x 50 mm frame of a plot.
  const std::string plt = (root / "in" / "frame.plt").string();
  put_file(plt, "IN;SP1;PU0,0;PD4000,0,4000,2000,0,2000,0,0;SP0;");
  const struct {
    int units;
    double w, h;
    int insunits;
  } cases[] = {{0, 100, 50, 0}, {2, 100 / 25.4, 50 / 25.4, 1}};  // 0: whatever the writer declares
  for (const auto& c : cases) {
    SCOPED_TRACE(c.units);
    pav::TMainSettings s = job_settings("dxf");
    s.dxf_units = c.units;
    const std::string log = run(s, {plt});
    const fs::path dxf = root / "out" / "frame.dxf";
    ASSERT_TRUE(fs::exists(dxf)) << entry(log, plt);
    const std::string r = py("import ezdxf\nfrom ezdxf import bbox\nd = ezdxf.readfile(r'''" + dxf.string() +
                             "''')\nb = bbox.extents(d.modelspace())\n"
                             "print('%.3f %.3f %s' % (b.size.x, b.size.y, d.header.get('$INSUNITS', 0)))\n");
    double w = 0, h = 0;
    int units = -1;
    ASSERT_EQ(std::sscanf(r.c_str(), "%lf %lf %d", &w, &h, &units), 3) << r;
    EXPECT_NEAR(w, c.w, c.w * 0.01) << r;
    EXPECT_NEAR(h, c.h, c.h * 0.01) << r;
    if (c.insunits) EXPECT_EQ(units, c.insunits) << r;
    fs::remove(dxf);
  }
}

TEST_F(VectorJob, ADocumentWithAPageThatGivesNoDrawingFailsNamingThePage) {
  NEEDS("gs", "pstoedit");
  // Page 2 is blank: the plotter converter makes nothing of it.
  const std::string ps = (root / "gap.ps").string();
  put_file(ps, "%!PS\nnewpath 72 72 moveto 300 0 rlineto stroke showpage\nshowpage\n"
               "newpath 72 72 moveto 0 300 rlineto stroke showpage\n");
  const std::string pdf = (root / "in" / "gap.pdf").string();
  ASSERT_EQ(pav::test::run_argv({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                 "-sOutputFile=" + pdf, ps}),
            0);
  const std::string log = run(job_settings("plt"), {pdf});
  EXPECT_NE(entry(log, pdf).find("page 2 of the document could not be converted"), std::string::npos)
      << entry(log, pdf);
  EXPECT_TRUE(fs::is_empty(root / "out"));
}

}  // namespace vector_routes_e2e_test
