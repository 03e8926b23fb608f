// The drawing pass and the DXF tool's retries, with a stand-in DXF tool that logs its arguments
// and the time of each start, and draws (when asked) an SVG of the size it was given.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/direct/cad_routes.h"
#include "engine/direct/pav_direct.h"
#include "engine/direct/tests/direct_test_helpers.h"
#include "engine/direct/vector_routes.h"
#include "engine/direct/vector_standins.h"
#include "platform/paths.h"
#include "settings/main_settings.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace pav;
using pav::test::get_file;
using pav::test::have_program;
using pav::test::program_output;
using pav::test::put_file;

// An R2000 drawing whose header extents give its size in millimetres.
void sized_dxf(const fs::path& f, int w, int h) {
  std::ostringstream o;
  o << "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  9\n$INSUNITS\n 70\n4\n"
    << "  9\n$EXTMIN\n 10\n0.0\n 20\n0.0\n 30\n0.0\n  9\n$EXTMAX\n 10\n" << w << ".0\n 20\n" << h
    << ".0\n 30\n0.0\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n 10\n0.0\n 20\n0.0\n 11\n"
    << w << ".0\n 21\n" << h << ".0\n  0\nENDSEC\n  0\nEOF\n";
  put_file(f.string(), o.str());
}

class DrawingPass : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = pav::test::unique_temp_dir("pav_drawing_pass");
    // Found on the PATH: nothing lies in the tools folder beside the test programs.
    ASSERT_FALSE(fs::exists(platform::tools_dir() / "pavdxf"));
    fake = dir / "pavdxf";
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
    log = dir / "argv.log";
    // "svg IN OUT W H SCALE": one line per start; the SVG only when DRAW is set ("empty": an SVG
    // with nothing drawn). With DRAW, "version CODE IN OUT" copies the drawing.
    put_file(fake.string(),
             "#!/bin/sh\n"
             "echo \"$(date +%s%3N) $*\" >> \"" + log.string() + "\"\n"
             "[ -n \"$PAV_FAKE_REFUSE\" ] && { echo 'not a drawing' >&2; exit 1; }\n"
             "[ \"$1\" = version ] && [ -n \"$PAV_FAKE_DRAW\" ] && cp \"$3\" \"$4\"\n"
             "if [ \"$1\" = svg ] && [ \"$PAV_FAKE_DRAW\" = empty ]; then\n"
             "  printf '<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%spt\" height=\"%spt\"/>\\n' \"$4\" \"$5\" > \"$3\"\n"
             "elif [ \"$1\" = svg ] && [ -n \"$PAV_FAKE_DRAW\" ]; then\n"
             "  printf '<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%spt\" height=\"%spt\">\\n"
             "<path d=\"M0 0 L10 10\" stroke=\"black\"/>\\n</svg>\\n' \"$4\" \"$5\" > \"$3\"\n"
             "fi\n");
    fs::permissions(fake, fs::perms::owner_all);
    s.SetDefault();
    d.pSettings = &s;
    d.g_ext2 = ".pdf";
  }
  void TearDown() override {
    std::error_code ec;
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("PAV_FAKE_DRAW");
    unsetenv("PAV_FAKE_REFUSE");
    fs::remove_all(dir, ec);
  }
  std::vector<std::string> starts() {
    std::vector<std::string> r;
    std::istringstream in(get_file(log));
    for (std::string l; std::getline(in, l);) r.push_back(l);
    return r;
  }
  fs::path dir, fake, log;
  std::string old_path;
  TMainSettings s;
  TPavDirect d;
};

TEST_F(DrawingPass, LargeDrawingIsDrawnAtThreeHundredAndKeepsItsSizeForPlots) {
  if (!have_program("rsvg-convert") || !have_program("pdfinfo")) PAV_SKIP_WITHOUT_TOOL() << "needs rsvg-convert";
  setenv("PAV_FAKE_DRAW", "1", 1);
  sized_dxf(dir / "big.dxf", 8000, 2000);
  s.pdf_paper = 12;
  s.dxf_dwg_line = 25;
  const std::string out = (dir / "big.pdf").string();
  ASSERT_EQ(convert_one_layer_dwg2pdf(d, (dir / "big.dxf").string(), out, false, true, 1, 25), 0) << d.error_text;
  const std::vector<std::string> argv = starts();
  ASSERT_EQ(argv.size(), 1u);
  EXPECT_NE(argv[0].find(" 850 213 0.00249999994412065"), std::string::npos) << argv[0];
  EXPECT_EQ(d.width_for_plt, 8000.0f);
  EXPECT_EQ(d.height_for_plt, 2000);
  // The page is the SVG's 850 pt widened by 1.02 at the drawing's own paper.
  const std::string info = program_output({"pdfinfo", out}, dir);
  EXPECT_NE(info.find("867 x 217"), std::string::npos) << info;
}

TEST_F(DrawingPass, LineScalesOfTheIntermediatePass) {
  setenv("PAV_FAKE_DRAW", "1", 1);
  sized_dxf(dir / "a.dxf", 100, 50);
  const struct {
    const char* dest;
    int line;
    const char* expected;
    const char* size;
  } cases[] = {{"wmf", 5, " 0.15", " 4252 2126 "}, {"pdf", 25, " 0.00249999994412065", " 283 142 "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest);
    fs::remove(log);
    s.dest_ext = c.dest;
    convert_one_layer_dwg2pdf(d, (dir / "a.dxf").string(), (dir / "a.pdf").string(), true, false, 1, c.line);
    const std::vector<std::string> argv = starts();
    ASSERT_FALSE(argv.empty());
    const std::string& a = argv[0];
    EXPECT_EQ(a.substr(a.size() - std::string(c.expected).size()), c.expected) << a;
    // Metafiles are drawn with the longer side at 1500 mm (4252 pt), others at their own size.
    EXPECT_NE(a.find(c.size), std::string::npos) << a;
  }
  EXPECT_EQ(metafile_line_scale(35), "1.05");
}

TEST_F(DrawingPass, ToolThatWritesNothingIsStartedFiveTimesHundredMillisecondsApart) {
  sized_dxf(dir / "a.dxf", 100, 50);
  EXPECT_NE(convert_one_layer_dwg2pdf(d, (dir / "a.dxf").string(), (dir / "a.pdf").string(), false, true, 1, 25), 0);
  const std::vector<std::string> argv = starts();
  ASSERT_EQ(argv.size(), 5u);
  for (std::size_t i = 1; i < argv.size(); ++i)
    EXPECT_GE(std::stoll(argv[i]) - std::stoll(argv[i - 1]), 100) << argv[i - 1] << " / " << argv[i];
  EXPECT_FALSE(fs::exists(dir / "a.pdf"));
}

// DXF to SVG: a drawing whose SVG comes out next to empty is drawn again through CGM (the PDF's
// CGM, that CGM back to PDF by the office suite, here a stand-in that logs its source and hands
// back a page with a drawing), and the SVG is made once more from that page.
TEST_F(DrawingPass, NextToEmptySvgIsDrawnAgainThroughCgm) {
  for (const char* t : {"rsvg-convert", "pdf2svg", "gs", "pstoedit"})
    if (!have_program(t)) PAV_SKIP_WITHOUT_TOOL() << "needs " << t;
  std::string paths;
  for (int i = 0; i < 20; ++i)
    paths += "<path d=\"M" + std::to_string(10 + 4 * i) + " 10 L" + std::to_string(30 + 4 * i) + " 90\" stroke=\"red\"/>\n";
  put_file(dir / "redrawn.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">\n" + paths + "</svg>\n");
  const fs::path redrawn = dir / "redrawn.pdf";
  ASSERT_EQ(program_output({"rsvg-convert", "-f", "pdf", "-o", redrawn.string(), (dir / "redrawn.svg").string()}, dir), "");
  TDirectRoutines routines = direct_routines();
  std::vector<std::string> office;
  routines["libre_office_to_pdf"] = [&](TPavDirect&, const std::string& in, const std::string& out, int) {
    office.push_back(fs::path(in).extension().string());
    fs::copy_file(redrawn, out, fs::copy_options::overwrite_existing);
    return 0;
  };
  d.routines = &routines;
  s.dest_ext = "svg";
  d.g_ext1 = ".dxf";
  d.g_ext2 = ".svg";
  sized_dxf(dir / "a.dxf", 100, 50);
  const struct {
    const char* draw;
    std::vector<std::string> office;
  } cases[] = {{"empty", {".cgm"}}, {"1", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.draw);
    setenv("PAV_FAKE_DRAW", c.draw, 1);
    office.clear();
    const fs::path out = dir / (std::string(c.draw) + ".svg");
    ASSERT_EQ(vec2vec(d, (dir / "a.dxf").string(), out.string()), 0) << d.error_text;
    EXPECT_EQ(office, c.office);
    const std::string svg = get_file(out);
    // The redrawn page's twenty red strokes, or the drawing's own one.
    EXPECT_EQ(svg.find("rgb(100%,0%,0%)") != std::string::npos, !c.office.empty()) << svg;
  }
}

TEST_F(DrawingPass, ToolThatRefusesTheDrawingIsStartedOnce) {
  setenv("PAV_FAKE_REFUSE", "1", 1);
  sized_dxf(dir / "a.dxf", 100, 50);
  EXPECT_NE(convert_one_layer_dwg2pdf(d, (dir / "a.dxf").string(), (dir / "a.pdf").string(), false, true, 1, 25), 0);
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_FALSE(fs::exists(dir / "a.pdf"));
}

// The real DXF tool of the build: codes outside the table, and the codes that have no writer of
// their own, give the versions next to them. The version is read from the header as written.
TEST_F(DrawingPass, DxfToolWritesTheVersionOfEachCode) {
  const fs::path real = fs::path(PAV_BIN_DIR) / "utl";
  ASSERT_TRUE(fs::exists(real / "pavdxf"));
  setenv("PATH", (real.string() + ":" + old_path).c_str(), 1);
  sized_dxf(dir / "a.dxf", 100, 50);
  const struct {
    int code;
    const char* version;
  } cases[] = {{0, "AC1024"}, {3, "AC1015"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const fs::path out = dir / ("v" + std::to_string(c.code) + ".dxf");
    EXPECT_EQ(pavdxf_version((dir / "a.dxf").string(), out.string(), c.code), 0);
    const std::string text = get_file(out);
    const std::size_t at = text.find("$ACADVER");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(text.substr(at, 40).find(c.version), std::string::npos) << text.substr(at, 40);
    EXPECT_NE(text.find("\nLINE\n"), std::string::npos);
  }
}

// The tracer's own drawing (closed polylines of bulged vertices) is read by pattern, not by
// ezdxf's entity loader: it must come out with every outline, in the same places, whatever its
// line ends. GDAL reads source and result.
TEST_F(DrawingPass, DxfToolKeepsEveryOutlineOfATracedDrawing) {
  for (const char* t : {"potrace", "ogrinfo"})
    if (!have_program(t)) PAV_SKIP_WITHOUT_TOOL() << "needs " << t;
  const fs::path real = fs::path(PAV_BIN_DIR) / "utl";
  setenv("PATH", (real.string() + ":" + old_path).c_str(), 1);
  // A ring with a dot inside and a bar: outlines, a hole and curves.
  std::string pbm = "P1\n40 24\n";
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 40; ++x) {
      const int dx = x - 12, dy = y - 12, r2 = dx * dx + dy * dy;
      pbm += (r2 <= 100 && r2 >= 36) || r2 <= 4 || (x >= 28 && x <= 36 && y >= 4 && y <= 20) ? "1 " : "0 ";
    }
    pbm += "\n";
  }
  put_file(dir / "shapes.pbm", pbm);
  ASSERT_EQ(program_output({"potrace", "-n", "-x", "0.0846", "-b", "dxf", "-o", (dir / "lf.dxf").string(),
                            (dir / "shapes.pbm").string()}, dir), "");
  std::string crlf;
  for (char ch : get_file(dir / "lf.dxf")) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  put_file(dir / "crlf.dxf", crlf);
  // The feature count, the extent and every outline's points as GDAL reads them.
  const auto summary = [&](const fs::path& f) {
    std::istringstream info(program_output({"ogrinfo", "-al", f.string()}, dir));
    std::string kept;
    for (std::string l; std::getline(info, l);)
      if (l.find("Feature Count") != std::string::npos || l.find("Extent") != std::string::npos ||
          l.find("LINESTRING") != std::string::npos)
        kept += l + "\n";
    return kept;
  };
  const std::string source = summary(dir / "lf.dxf");
  ASSERT_NE(source.find("Feature Count: 4"), std::string::npos) << source;
  for (const char* name : {"lf", "crlf"}) {
    SCOPED_TRACE(name);
    const fs::path out = dir / (std::string(name) + "_2013.dxf");
    ASSERT_EQ(pavdxf_version((dir / (std::string(name) + ".dxf")).string(), out.string(), 8), 0);
    EXPECT_EQ(summary(out), source);
    const std::string text = get_file(out);
    EXPECT_NE(text.find("AC1027"), std::string::npos);
    EXPECT_NE(text.find("\nLWPOLYLINE"), std::string::npos);
    EXPECT_EQ(text.find("\nVERTEX"), std::string::npos);
  }
}

TEST(VectorStandins, ChainsByKindAndMissingModules) {
  EXPECT_EQ(vec_kind_of("a.HPGL"), VecKind::Hpgl);
  EXPECT_EQ(vec_kind_of("a.gtl"), VecKind::Gerber);
  EXPECT_EQ(vec_kind_of_name("pdfraster"), VecKind::PdfRaster);
  ASSERT_NE(find_standin(VecKind::Pdf, VecKind::Dxf), nullptr);
  // pstoedit reads only what the interpreter wrote from the PDF.
  EXPECT_EQ(find_standin(VecKind::Pdf, VecKind::Dxf)->steps.front().label, "ps2write");
  EXPECT_EQ(find_standin(VecKind::Hpgl, VecKind::Dxf), nullptr);
  EXPECT_EQ(missing_vector_module("x.dwg"), "missing module: dwg (Debian 12 has no library that reads or writes DWG)");
  EXPECT_EQ(drawing_line_scale(25), "0.00249999994412065");
}

}  // namespace
