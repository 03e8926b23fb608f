// HPGL command lines, the clean-ups, the source repairs and the PLT finishing pass.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/direct/dxf_plt_edits.h"
#include "engine/direct/hpgl_plot.h"
#include "engine/direct/pav_direct.h"
#include "engine/direct/plt_lines.h"
#include "engine/direct/plt_repairs.h"
#include "engine/direct/tests/direct_test_helpers.h"
#include "engine/services/temp_names.h"
#include "platform/text.h"
#include "settings/main_settings.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using test::crlf;
using test::get_file;
using test::put_file;
using Lines = std::vector<std::string>;

class Plt : public test::DirectFolder {
 protected:
  Plt() : DirectFolder("pav_plt") {}
  std::string file(const std::string& name, const Lines& lines) {
    const std::string p = (dir / name).string();
    put_file(p, crlf(lines));
    return p;
  }
};

TEST(PltLine, PointsAndScaling) {
  // Coordinates count in pairs: PD1,2,3 keeps 1,2 and drops the odd 3. Halves round to even, so
  // 10.5 gives 10 and 7.5 gives 8. A number that is unreadable or does not fit 32 bits, such as
  // 99999999999, leaves the line without points.
  struct {
    const char* line;
    std::vector<TPltPoint> points;
  } parsed[] = {
      {"PU100,200;", {{100, 200}}},
      {"PU100 200;", {{100, 200}}},
      {"PD1,2,3,4;", {{1, 2}, {3, 4}}},
      {"PD1,2,3;", {{1, 2}}},
      {"PD10.5,2.5;", {{10, 2}}},  // the decimals plt_fix_aa writes, halves to even
      {"PD-0.4,7.5;", {{0, 8}}},
      {"PU;", {}},
      {"PUabc,1;", {}},
      {"PD99999999999,1;", {}},
      {"SP1;", {}},
  };
  for (const auto& c : parsed) {
    EXPECT_EQ(parse_plt_points(c.line), c.points) << c.line;
    // The single-point variant must agree with the list on success. Starting from 0 shows that on
    // failure it sets x to -1 itself.
    std::int32_t x = 0, y = 0;
    EXPECT_EQ(parse_plt_point(c.line, x, y), !c.points.empty()) << c.line;
    if (c.points.empty()) {
      EXPECT_EQ(x, -1);
    }
  }
  // The same rounding follows scaling: 3 and 5 by 0.5 are 1.5 and 2.5, both written as 2. A line
  // whose result would overflow stays whole: 2000000000 by 2 is past the 32-bit limit, so the
  // second coordinate 1 is not doubled either.
  struct {
    const char* line;
    double factor;
    const char* scaled;
  } scaled[] = {
      {"PU100,200;", 1.5, "PU150,300;"}, {"PU3,5;", 0.5, "PU2,2;"},           {"IP0,0,1000,1000;", 2, "IP0,0,2000,2000;"},
      {"PD1,2,3,4;", 2, "PD2,4,6,8;"},   {"SP1;", 2, "SP1;"},                 {"PU;", 2, "PU;"},
      {"PAx,1;", 2, "PAx,1;"},           {"PU2000000000,1;", 2, "PU2000000000,1;"},
  };
  for (const auto& c : scaled) EXPECT_EQ(scale_plt_line(c.line, c.factor), c.scaled) << c.line;
}

TEST_F(Plt, FileStepsKeepNonPathLinesInPlace) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> step;
    Lines in, out;
  };
  // Compares whole groups, a pen-up with the pen-downs after it. Exact repeats under the same pen
  // go: 10,0 against 10,1 keeps both groups, and the group repeated after SP2 stays.
  const auto dedup = [](const std::string& f) { plt_remove_dublicated(f); };
  // Reorders strokes between pen changes: from the origin, the stroke at 0,0 comes before the one
  // at 50,0. A stroke may be turned round: with the pen at 10,0, the stroke from 20,0 to 10,0
  // becomes PD20,0 and needs no pen-up. The position before a label is kept, since the label
  // starts there.
  const auto optimize = [](const std::string& f) { plt_optimize(f); };
  // In the quarter turns the extent 100 x 50 becomes 50 x 100 and stays at the origin. Option 1
  // maps x,y to y,100-x, so 0,0 lands on 0,100 and 100,50 on 50,0; option 2 maps it to 50-y,x,
  // giving 50,0 and 0,100.
  const std::vector<Case> cases = {
      {"equal groups: the last stays", dedup, {"IN;", "PU0,0;", "PD10,0;", "PU0,0;", "PD10,0;"}, {"IN;", "PU0,0;", "PD10,0;"}},
      {"a group one coordinate apart stays", dedup, {"PU0,0;", "PD10,0;", "PU0,0;", "PD10,1;"},
       {"PU0,0;", "PD10,0;", "PU0,0;", "PD10,1;"}},
      {"equal groups of two pens both stay", dedup, {"SP1;", "PU0,0;", "PD1,1;", "SP2;", "PU0,0;", "PD1,1;", "PU;", "SP0;"},
       {"SP1;", "PU0,0;", "PD1,1;", "SP2;", "PU0,0;", "PD1,1;", "PU;", "SP0;"}},
      {"a reversed stroke follows", optimize, {"PU0,0;", "PD10,0;", "PU20,0;", "PD10,0;"}, {"PU0,0;", "PD10,0;", "PD20,0;"}},
      {"strokes of several pairs", optimize, {"PU0,0;", "PD10,0,10,10;"}, {"PU0,0;", "PD10,0;", "PD10,10;"}},
      {"pen changes stay between their strokes", optimize,
       {"SP1;", "PU50,0;", "PD60,0;", "PU0,0;", "PD10,0;", "SP2;", "PU5,5;", "PD6,6;", "PU;", "SP0;"},
       {"SP1;", "PU0,0;", "PD10,0;", "PU50,0;", "PD60,0;", "SP2;", "PU5,5;", "PD6,6;", "PU;", "SP0;"}},
      {"the pen is put back where the next command expects it", optimize,
       {"PU50,0;", "PD60,0;", "PU0,0;", "PD10,0;", "PU70,70;", "LB;"},
       {"PU0,0;", "PD10,0;", "PU50,0;", "PD60,0;", "PU70,70;", "LB;"}},
      {"pen-up moves alone disappear", optimize, {"IN;", "PU5,5;"}, {"IN;"}},
      {"turned right inside the extent", [](const std::string& f) { plt_rotate(f, 1); },
       {"SP1;", "PU0,0;", "PD100,50;", "SP0;"}, {"SP1;", "PU0,100;", "PD50,0;", "SP0;"}},
      {"turned left", [](const std::string& f) { plt_rotate(f, 2); }, {"PU0,0;", "PD100,50;"}, {"PU50,0;", "PD0,100;"}},
      {"one command per line", [](const std::string& f) { plt_fix_one_line(f); }, {"IN;SP1;PU0,0;"},
       {"IN;", "SP1;", "PU0,0;", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string f = file("a.plt", c.in);
    c.step(f);
    EXPECT_EQ(get_file(f), crlf(c.out));
  }
}

// Repairs read one file and write another. A step with nothing to repair may write no output at
// all, which a row states with an empty out list.
TEST_F(Plt, SourceRepairs) {
  struct Case {
    const char* name;
    std::string source;
    Lines in;
    std::function<void(const std::string&, const std::string&)> step;
    Lines out;  // empty: no output written
  };
  // Binds the scale into a two-argument step. For SI character sizes it is a percentage: 150 turns
  // 0.2 into 0.300000, while 0 keeps the value and rewrites it with six decimals.
  const auto aa = [](int scale) {
    return [scale](const std::string& a, const std::string& b) { plt_fix_aa(a, b, scale); };
  };
  const auto sp = [](const std::string& a, const std::string& b) { plt_fix_sp(a, b); };
  // The expected arc is computed here: radius 10 about the origin, a point every 10 degrees from 0
  // to 90. That is ten pen-downs, the first on the pen's own position; k = 3 gives
  // PD8.66025,5.00000.
  Lines quarter = {"IN;", "PU10,0;"};
  for (int k = 0; k <= 9; ++k) {
    const double t = k * 3.141592653589793 / 18;
    char buf[64];
    std::snprintf(buf, sizeof buf, "PD%.5f,%.5f;", 10 * std::cos(t), 10 * std::sin(t));
    quarter.push_back(buf);
  }
  // The computed cosine at 90 degrees is not exactly zero, and a tiny negative remainder would
  // print as -0.00000. Fixed text does not depend on that sign.
  quarter.back() = "PD0.00000,10.00000;";
  // AA gives centre and sweep; the radius comes from the pen. From 10,0 a sweep of 5 degrees ends
  // at 10 cos 5, 10 sin 5 = 9.96195,0.87156. From 10.5 it ends at 10.46004,0.91514, so the pen's
  // decimals must not be rounded away. In the frame rows ten lines come out unchanged and eleven
  // are edited: dots at 0,0 and 200,100 replace the frame and keep its extent.
  const std::vector<Case> cases = {
      {"a quarter arc", "a.plt", {"IN;", "PU10,0;", "AA0,0,90;"}, aa(0), quarter},
      {"a short arc is its two ends", "a.plt", {"IN;", "PU10,0;", "AA0,0,5;"}, aa(0),
       {"IN;", "PU10,0;", "PD10.00000,0.00000;", "PD9.96195,0.87156;"}},
      {"the pen of a decimal position", "a.plt", {"IN;", "PU10.5,0;", "AA0,0,5;"}, aa(0),
       {"IN;", "PU10.5,0;", "PD10.50000,0.00000;", "PD10.46004,0.91514;"}},
      {"the last pair of a line is the pen", "a.plt", {"IN;", "PD0,0,10,0;", "AA0,0,5;"}, aa(0),
       {"IN;", "PD0,0,10,0;", "PD10.00000,0.00000;", "PD9.96195,0.87156;"}},
      {"character sizes scaled", "a.plt", {"IN;", "SI0.2,0.3;"}, aa(150), {"IN;", "SI0.300000,0.450000;"}},
      {"character sizes reformatted", "a.plt", {"IN;", "SI0.2,0.3;"}, aa(0), {"IN;", "SI0.200000,0.300000;"}},
      {"nothing to repair", "a.plt", {"IN;SP1;PU0,0;PD10,10;"}, aa(0), {}},
      {"not an IN file", "a.plt", {"SP1;", "AA0,0,90;"}, aa(0), {}},
      {"comments cut", "a.plt", {"IN;", "SP1; // pen one"}, aa(0), {"IN;", "SP1;"}},
      {"pen numbers of one producer", "a.plt", {"hpgl A", "SP 0", "PD", "SP 1"}, sp, {"hpgl A", "pu", "SP 0", "pu", "pd", "SP 1"}},
      {"another producer's file", "a.plt", {"hpgl B", "SP 0"}, sp, {}},
      {"ten lines keep their frame", "a.plt", {"IN;", "PS100,200;", "PU0,0;EA200,100;", "4", "5", "6", "7", "8", "9", "10"},
       [](const std::string& a, const std::string& b) { plt_remove_box(a, b); },
       {"IN;", "PS100,200;", "PU0,0;EA200,100;", "4", "5", "6", "7", "8", "9", "10"}},
      {"the frame becomes two dots", "a.plt",
       {"IN;", "PS100,200;", "SP1;", "PU0,0;EA200,100;", "5", "6", "7", "8", "9", "10", "11"},
       [](const std::string& a, const std::string& b) { plt_remove_box(a, b); },
       {"IN;", "PS100,200;", "SP1;", "PU0,0;PD0,0;PU200,100;PD200,100;PU0,0;", "5", "6", "7", "8", "9", "10", "11"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = file(c.source, c.in), out = (dir / "out.plt").string();
    // The rows share out.plt. A file left by an earlier row would break those that expect none and
    // could hide a step that wrote nothing.
    fs::remove(out);
    c.step(in, out);
    if (c.out.empty()) {
      EXPECT_FALSE(fs::exists(out));
    } else {
      EXPECT_EQ(get_file(out), crlf(c.out));
    }
  }
}

TEST_F(Plt, FullTurnsStayCircles) {
  for (const char* sweep : {"360", "-360", "720"}) {
    SCOPED_TRACE(sweep);
    const std::string in = file("c.plt", {"IN;", "PU10,0;", std::string("AA0,0,") + sweep + ";"});
    const std::string out = (dir / "out.plt").string();
    plt_fix_aa(in, out, 0);
    const Lines l = platform::split_lines(get_file(out));
    // Two leading lines, then 36 steps of 10 degrees, which make 37 points. A sweep of 720 gives
    // the same count, so it is drawn as one turn.
    ASSERT_EQ(l.size(), 2u + 37u);
    EXPECT_EQ(l[2], "PD10.00000,0.00000;");
    EXPECT_EQ(l.back(), "PD10.00000,0.00000;");
    // Point 9 is a quarter of the way round, where the direction shows: 0,10 for a positive sweep,
    // 0,-10 for a negative one.
    EXPECT_EQ(l[2 + 9], std::string(sweep)[0] == '-' ? "PD0.00000,-10.00000;" : "PD0.00000,10.00000;");
  }
}

TEST_F(Plt, FinishingPass) {
  struct Case {
    const char* name;
    std::function<void(TMainSettings&)> setup;
    bool from_sc;
    double width;
    std::string in;
    Lines out;
  };
  // Rows with width 0 are not scaled. With 400, the plot 200 wide gets the factor 2, so its height
  // goes from 100 to 200. The fill row sets from_sc: FT1 and RA5,5 go while PS and PU stay.
  const std::vector<Case> cases = {
      {"a pen-down to where the pen is goes, a pen-up stays", {}, false, 0,
       "PU10,10;PD10,10;PD20,10;PU20,10;PD30,10;", {"PU10,10;", "PD20,10;", "PU20,10;", "PD30,10;"}},
      {"short commands go", {}, false, 0, "SP1;;PU0,0;", {"SP1;", "PU0,0;"}},
      {"pen width after every line type", [](TMainSettings& s) { s.plt_pw = 10; }, false, 0, "LT;PU0,0;lt;",
       {"LT;", "PW0.250;", "PU0,0;", "lt;", "PW0.250;"}},
      {"no pen width for 0", [](TMainSettings& s) { s.plt_pw = 0; }, false, 0, "LT;", {"LT;"}},
      {"scaled to the reference width", {}, false, 400, "PU0,0;PD200,100;", {"PU0,0;", "PD400,200;"}},
      {"fills of the plotter converter go", {}, true, 0, "PS100,100;FT1;RA5,5;PU1,1;", {"PS100,100;", "PU1,1;"}},
      {"line breaks of other producers are not commands", {}, false, 0, "PU1,1;\nPD2,2;\n", {"PU1,1;", "PD2,2;"}},
      {"duplicate clean-up runs last", [](TMainSettings& s) { s.plt_remove_dup = true; }, false, 0,
       "PU0,0;PD5,0;PU0,0;PD5,0;", {"PU0,0;", "PD5,0;"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share s, so it is reset before a row's setup changes it. Calling an empty
    // std::function throws, hence the check before the call.
    s.SetDefault();
    if (c.setup) c.setup(s);
    const std::string f = (dir / "f.plt").string();
    put_file(f, c.in);
    finish_plt(f, s, c.width, c.from_sc);
    EXPECT_EQ(get_file(f), crlf(c.out));
  }
}

// A plot keeps the size of the drawing it was made from when the job asks for it: the reference
// PDF's page width or the reference DXF's drawing width, 40 plotter units a millimetre.
TEST_F(Plt, FinishingKeepsTheReferenceDrawingsWidth) {
  // 283.4646 pt = 100.0 mm, a page qpdf reads without a cross-reference table.
  const std::string pdf = (dir / "ref.pdf").string();
  put_file(pdf, "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 283.4646 100] >> endobj\n"
                "trailer << /Root 1 0 R /Size 4 >>\n%%EOF\n");
  // Extents 2 units wide in inches: 50.8 mm, 51 whole millimetres.
  const std::string dxf = file("ref.dxf", {"  0", "SECTION", "  2", "HEADER", "  9", "$EXTMIN", " 10", "0.0", " 20",
                                           "0.0", "  9", "$EXTMAX", " 10", "2.0", " 20", "1.0", "  9", "$INSUNITS",
                                           " 70", "1", "  0", "ENDSEC", "  0", "EOF"});
  // Widths are millimetres times 40: the PDF page is 283.4646 / 72 * 25.4 = 100 mm, so 4000; the
  // DXF in inches 51 * 40 = 2040; the same 2 units read as millimetres 2 * 40 = 80. Zero means no
  // width to scale to.
  struct {
    const char* name;
    std::string reference;
    bool save_size;
    int loading_units;
    double width;
  } rows[] = {
      {"PDF page width", pdf, true, 0, 4000},
      {"DXF in its own inches", dxf, true, 0, 2040},
      {"DXF read as millimetres", dxf, true, 1, 80},
      {"setting off", pdf, false, 0, 0},
      {"no reference", "", true, 0, 0},
      {"reference gone", (dir / "gone.pdf").string(), true, 0, 0},
      {"neither PDF nor DXF", file("ref.svg", {"<svg/>"}), true, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    s.SetDefault();
    s.plt_save_size = r.save_size;
    s.dxf_dwg_loading_units = r.loading_units;
    EXPECT_EQ(plt_reference_width(r.reference, s), r.width);
  }

  // Through the converter: the plot 1000 units wide is scaled to the page; a width the plotter
  // converter handed wins over the reference.
  s.SetDefault();
  s.plt_save_size = true;
  TPavDirect d;
  d.pSettings = &s;
  // This page is the reference: it is 4000 units wide and the plot 1000, so the factor is 4 and
  // the height 500 becomes 2000.
  d.adobe2plt_pdf_file = pdf;
  const std::string plt = (dir / "out.plt").string();
  put_file(plt, "PU0,0;PD1000,500;");
  d.change_plt(plt);
  EXPECT_EQ(get_file(plt), crlf({"PU0,0;", "PD4000,2000;"}));
  // Written afresh, because the first call left the plot 4000 wide, where a call that did nothing
  // would pass as well.
  put_file(plt, "PU0,0;PD1000,500;");
  d.change_plt_from_sc(plt);
  EXPECT_EQ(get_file(plt), crlf({"PU0,0;", "PD4000,2000;"}));
  // Millimetres again: 50 * 40 = 2000, so the factor is 2 although the PDF still asks for 4000.
  d.width_for_plt = 50;
  put_file(plt, "PU0,0;PD1000,500;");
  d.change_plt_from_sc(plt);
  EXPECT_EQ(get_file(plt), crlf({"PU0,0;", "PD2000,1000;"}));
}

// Strokes of a mesh of cells: each cell's four sides, every tenth cell twice, as the vector tools
// write them.
std::string grid_plt(int segments) {
  // Writes groups of a pen-up and two pen-downs until at least the wanted number of pen-downs is
  // reached. Cells 0, 10, 20 and so on are written twice in a row, so the first ten cells make 22
  // pen-downs.
  std::string r = "IN;SP1;";
  // With a fixed seed mt19937 yields the same numbers in every run, so the timings refer to the
  // same plot.
  std::mt19937 rng(7);
  int made = 0;
  for (int cell = 0; made < segments; ++cell) {
    const int x = int(rng() % 100000), y = int(rng() % 100000);
    const std::string g = "PU" + std::to_string(x) + "," + std::to_string(y) + ";PD" + std::to_string(x + 10) + "," +
                          std::to_string(y) + ";PD" + std::to_string(x + 10) + "," + std::to_string(y + 10) + ";";
    r += g;
    made += 2;
    if (cell % 10 == 0) {
      r += g;
      made += 2;
    }
  }
  return r + "PU;SP0;";
}

TEST_F(Plt, CleanUpsGrowLinearly) {
  // The thread's processor time, best of five: the machine's other work does not count.
  auto cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
  };
  auto time_of = [&](int segments, void (*step)(const std::string&)) {
    double best = 1e9;
    const std::string f = (dir / "big.plt").string(), plt = grid_plt(segments);
    // Each run starts from the full plot, since the step rewrites the file in place. Splitting
    // into one command per line happens before the clock is read, so it is not measured.
    for (int run = 0; run < 5; ++run) {
      put_file(f, plt);
      plt_fix_one_line(f);
      const double t0 = cpu();
      step(f);
      best = std::min(best, cpu() - t0);
    }
    return best;
  };
  const std::pair<const char*, void (*)(const std::string&)> steps[] = {{"duplicates", &plt_remove_dublicated},
                                                                        {"optimize", &plt_optimize}};
  for (auto [name, step] : steps) {
    SCOPED_TRACE(name);
    // A busy machine can slow one pair of runs (cache and memory contention count as processor
    // time too): up to three pairs, the best ratio decides.
    double small = 0, large = 0;
    for (int pair = 0; pair < 3; ++pair) {
      small = time_of(10000, step), large = time_of(100000, step);
      // Times below 2 ms count as 2 ms, so timer noise in the small run cannot push the limit
      // under 0.12 s; a small run of 10 ms allows 0.6 s.
      if (large < 60 * std::max(small, 0.002)) break;
    }
    RecordProperty(std::string(name) + "_10k", std::to_string(small));
    RecordProperty(std::string(name) + "_100k", std::to_string(large));
    // Linear work gives about 10x (bench/plt_cleanups.sh reports it); a scan of all strokes per
    // stroke would give 100x. The margin absorbs cache misses and this kind of virtual machine's
    // costly first touch of fresh memory, which the larger file pays ten times over (23-44x was
    // seen for the hash-only duplicate pass on a loaded two-core run).
    EXPECT_LT(large, 60 * std::max(small, 0.002)) << small << " s for 10k, " << large << " s for 100k";
  }
}

// More than a million equal commands stand on one line. After the first, each goes to where the
// pen already is, so a single stroke remains.
TEST_F(Plt, OneLineOfTenMegabytes) {
  std::string big = "IN;";
  while (big.size() < (10u << 20)) big += "PD123,456;";
  const std::string f = (dir / "one.plt").string();
  put_file(f, big);
  TMainSettings t;
  t.SetDefault();
  t.plt_optimized = t.plt_remove_dup = true;
  EXPECT_GT(finish_plt(f, t, 0, false), 0);
  // The pen starts where the plotter starts it, at the origin.
  EXPECT_EQ(get_file(f), crlf({"IN;", "PU0,0;", "PD123,456;"}));
}

// Polygon mode as tracers write it: the moves build rings that FP fills even-odd (the hole stays
// open) and EP outlines; nothing is drawn while the polygon is built.
TEST(HpglPolygonMode, RingsAreFilledAndEdged) {
  const THpglPlot plot = read_hpgl_plot(
      "IN;SP1;PA0,0;PM0;PD400,0,400,400,0,400,0,0;PM1;PU100,100;PD300,100,300,300,100,300;PM2;FP;EP;");
  std::vector<const THpglItem*> fills, edges;
  for (const THpglItem& it : plot.items) {
    if (it.kind == THpglKind::fill) fills.push_back(&it);
    if (it.kind == THpglKind::outline) edges.push_back(&it);
    // The pen moved only while the rings were built: no line is drawn.
    if (it.kind == THpglKind::path)
      for (const THpglStep& st : it.steps) EXPECT_FALSE(st.down);
  }
  ASSERT_EQ(fills.size(), 1u);
  // ring_starts lists the rings after the first. The outer ring has five points, its start at 0,0
  // and four pen-downs, so the second begins at index 5; the inner one has four written points and
  // a closing one, ten in all.
  EXPECT_EQ(fills[0]->ring_starts, (std::vector<std::size_t>{5}));
  EXPECT_EQ(fills[0]->points.size(), 10u);
  EXPECT_EQ(fills[0]->points[5], (THpglPoint{100, 100}));
  ASSERT_EQ(edges.size(), 2u);
  // The input never returns to 100,100 in the inner ring; ending the polygon closes it.
  EXPECT_EQ(edges[1]->points.back(), (THpglPoint{100, 100}));
  // A label inside polygon mode, and polygon mode ended where none began: passed over, noted.
  EXPECT_EQ(read_hpgl_plot("IN;PM0;PA0,0;LBtext\x03;PM2;").notes.size(), 1u);
  EXPECT_EQ(read_hpgl_plot("IN;PM2;").notes.size(), 1u);
}

// The input window cuts fills and labels too (the plotter draws nothing outside it).
TEST(HpglWindow, FillsAreCutAndLabelsOutsideAreLeftOut) {
  // The filled rectangle runs from 500,500 to 2000,2000 and must come out as 500 to 1000 on both
  // axes. One label starts at 1500,500, outside the window, the other at 100,100, inside.
  const THpglPlot plot = read_hpgl_plot("IN;SP1;IW0,0,1000,1000;PA500,500;RA2000,2000;PU1500,500;LBout\x03;"
                                        "PU100,100;LBin\x03;");
  std::vector<const THpglItem*> fills, labels;
  for (const THpglItem& it : plot.items) {
    if (it.kind == THpglKind::fill) fills.push_back(&it);
    if (it.kind == THpglKind::label) labels.push_back(&it);
  }
  ASSERT_EQ(fills.size(), 1u);
  for (const THpglPoint& p : fills[0]->points) {
    EXPECT_GE(p.x, 500);
    EXPECT_LE(p.x, 1000);
    EXPECT_GE(p.y, 500);
    EXPECT_LE(p.y, 1000);
  }
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0]->text, "in");
  // Cutting at the window is ordinary plotting, not a command passed over, so it leaves no note.
  EXPECT_TRUE(plot.notes.empty());
}

}  // namespace
}  // namespace pav
