// The drawing pass and the DXF tool's retries, with a stand-in DXF tool that logs its arguments
// and the time of each start, and draws (when asked) an SVG of the size it was given.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/direct/cad_routes.h"
#include "engine/direct/pav_direct.h"
#include "engine/direct/tests/direct_test_helpers.h"
#include "engine/direct/vector_routes.h"
#include "engine/direct/vector_standins.h"
#include "engine/services/dxf_tool_server.h"
#include "engine/services/tool_runner.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/sysinfo.h"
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

long long parent_of(const fs::path& proc) {
  std::istringstream st(get_file(proc / "stat"));
  std::string pid, comm, state;
  long long ppid = -1;
  st >> pid >> comm >> state >> ppid;  // the name holds no blank here
  return ppid;
}

// Processor time a process has used, in clock ticks; -1 once it is gone.
long long cpu_ticks(const std::string& proc_path) {
  std::string stat;
  try {
    stat = get_file(fs::path(proc_path) / "stat");
  } catch (...) {
    return -1;
  }
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream st(stat.substr(close + 1));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 13 && st >> field; ++i) {
  }
  st >> utime >> stime;  // the 14th and 15th fields
  return utime + stime;
}

// The DXF tool's servers this process started and their children, by their parents: other jobs
// may serve beside us.
std::pair<std::vector<std::string>, std::vector<std::string>> serving() {
  std::vector<std::string> servers, children;
  for (const auto& e : fs::directory_iterator("/proc"))
    if (get_file(e.path() / "cmdline").find(std::string("serve") + '\0') != std::string::npos &&
        parent_of(e.path()) == getpid())
      servers.push_back(e.path().filename().string());
  for (const auto& e : fs::directory_iterator("/proc"))
    for (const std::string& s : servers)
      if (parent_of(e.path()) == std::stoll(s)) children.push_back(e.path().string());
  return {servers, children};
}

// The socket path a server was started with ("pavdxf serve SOCKET IDLE").
std::string socket_of(const std::string& pid) {
  std::vector<std::string> argv;
  std::istringstream in(get_file(fs::path("/proc") / pid / "cmdline"));
  for (std::string a; std::getline(in, a, '\0');) argv.push_back(a);
  for (std::size_t i = 0; i + 1 < argv.size(); ++i)
    if (argv[i] == "serve") return argv[i + 1];
  return {};
}

// Our servers end within a poll of their socket's removal.
void end_our_servers() {
  const auto [servers, children] = serving();
  std::error_code ec;
  for (const std::string& pid : servers) fs::remove_all(fs::path(socket_of(pid)).parent_path(), ec);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!serving().first.empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

bool gone_within(const std::string& proc_path, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (fs::exists(proc_path) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return !fs::exists(proc_path);
}

class DrawingPass : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = pav::test::unique_temp_dir("pav_drawing_pass");
    // The DXF tool's servers of this test's own: another test process ends none of them.
    fs::create_directories(dir / "tmp");
    platform::set_engine_temp_folder((dir / "tmp").string());
    // Found on the PATH: nothing lies in the tools folder beside the test programs.
    ASSERT_FALSE(fs::exists(platform::tools_dir() / "pavdxf"));
    fake = dir / "pavdxf";
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
    log = dir / "argv.log";
    // "svg IN OUT W H SCALE": one line per start; the SVG only when DRAW is set ("empty": an SVG
    // with nothing drawn). With DRAW, "version CODE IN OUT" copies the drawing. It does not
    // serve, so the engine starts it once a run.
    put_file(fake.string(),
             "#!/bin/sh\n"
             "[ \"$1\" = serve ] && exit 1\n"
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
    end_job_dxf_tool();  // a server another test started serves no stand-in here
  }
  void TearDown() override {
    end_job_dxf_tool();
    end_our_servers();  // kept for the next job, which these tests do not have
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
  ASSERT_TRUE(test::succeeded(convert_one_layer_dwg2pdf(d, (dir / "big.dxf").string(), out, false, true, 1, 25)));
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
  EXPECT_FALSE(convert_one_layer_dwg2pdf(d, (dir / "a.dxf").string(), (dir / "a.pdf").string(), false, true, 1, 25).ok());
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
    return TResult{};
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
    ASSERT_TRUE(test::succeeded(vec2vec(d, (dir / "a.dxf").string(), out.string())));
    EXPECT_EQ(office, c.office);
    const std::string svg = get_file(out);
    // The redrawn page's twenty red strokes, or the drawing's own one.
    EXPECT_EQ(svg.find("rgb(100%,0%,0%)") != std::string::npos, !c.office.empty()) << svg;
  }
}

TEST_F(DrawingPass, ToolThatRefusesTheDrawingIsStartedOnce) {
  setenv("PAV_FAKE_REFUSE", "1", 1);
  sized_dxf(dir / "a.dxf", 100, 50);
  EXPECT_FALSE(convert_one_layer_dwg2pdf(d, (dir / "a.dxf").string(), (dir / "a.pdf").string(), false, true, 1, 25).ok());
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

// The tracer's own drawing (closed polylines of bulged vertices) is written again in each
// version here, without the DXF tool (the stand-in refuses everything): every outline in the
// same place as GDAL reads it, whatever the line ends, and a drawing ezdxf reads strictly and
// audits clean. A drawing not as the tracer writes it still goes to the tool.
TEST_F(DrawingPass, TracedDrawingIsWrittenInEachVersionWithEveryOutline) {
  for (const char* t : {"potrace", "ogrinfo"})
    if (!have_program(t)) PAV_SKIP_WITHOUT_TOOL() << "needs " << t;
  setenv("PAV_FAKE_REFUSE", "1", 1);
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
  const std::string lf = get_file(dir / "lf.dxf");
  std::string crlf;
  for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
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
  const struct {
    const char* from;
    int code;
    const char* version;
  } cases[] = {{"lf", 1, "AC1009"}, {"crlf", 1, "AC1009"}, {"lf", 3, "AC1015"}, {"crlf", 5, "AC1018"},
               {"lf", 6, "AC1021"}, {"lf", 0, "AC1024"}, {"crlf", 8, "AC1027"}};
  std::string check = "import sys, ezdxf\nfor f in sys.argv[1:]:\n"
                      "  d = ezdxf.readfile(f); a = d.audit(); m = d.modelspace()\n"
                      "  print(d.dxfversion, len(a.errors), len(a.fixes), len(m.query('LWPOLYLINE')), "
                      "len(m.query('POLYLINE')), sum(1 for e in m))\n";
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", check};  // Debian's, which has ezdxf
  std::string expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const fs::path out = dir / (std::string(c.from) + "_" + c.version + ".dxf");
    ASSERT_TRUE(test::succeeded(convert_dwg_dxf(d, (dir / (std::string(c.from) + ".dxf")).string(), out.string(), c.code)));
    EXPECT_EQ(summary(out), source);
    argv.push_back(out.string());
    expected += std::string(c.version) + " 0 0 " + (c.code == 1 ? "0 4" : "4 0") + " 4\n";
  }
  EXPECT_EQ(program_output(argv, dir), expected);
  EXPECT_TRUE(starts().empty());
  // One entity the tracer never writes: the DXF tool is asked, and refuses here.
  std::string other = lf;
  other.insert(other.rfind("  0\nENDSEC"), "  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n");
  put_file(dir / "other.dxf", other);
  EXPECT_FALSE(convert_dwg_dxf(d, (dir / "other.dxf").string(), (dir / "other_out.dxf").string(), 5).ok());
  EXPECT_EQ(starts().size(), 1u);
}

// The server of the real DXF tool: requests from six workers at once each get their own drawing,
// a refused request leaves the server serving, and the job's end leaves it loaded for the next
// job, which finds it; once its socket is removed, it and its children end.
TEST_F(DrawingPass, DxfToolServerAnswersWorkersSideBySideAndStaysForTheNextJob) {
  if (!have_program("pdfinfo")) PAV_SKIP_WITHOUT_TOOL() << "needs pdfinfo";
  const fs::path real = fs::path(PAV_BIN_DIR) / "utl";
  setenv("PATH", (real.string() + ":" + old_path).c_str(), 1);
  const std::vector<std::string> env{"MPLCONFIGDIR=" + (dir / "mpl").string()};
  constexpr int kWorkers = 6;
  for (int i = 0; i < kWorkers; ++i) sized_dxf(dir / ("w" + std::to_string(i) + ".dxf"), 100 + 20 * i, 50);
  std::vector<int> codes(kWorkers, -1);
  {
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i)
      workers.emplace_back([&, i] {
        const std::string n = (dir / ("w" + std::to_string(i))).string();
        codes[i] = run_dxf_tool({"pdf", n + ".dxf", n + ".pdf"}, env);
      });
    for (std::thread& w : workers) w.join();
  }
  const auto [servers, children] = serving();
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(children.size(), std::size_t(platform::logical_cores()));
  EXPECT_EQ(fs::path(socket_of(servers[0])).parent_path(), fs::path(dxf_tool_server_folder(env)));
  for (int i = 0; i < kWorkers; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(codes[i], 0);
    // The drawing's own size in points: (100 + 20 i) mm wide.
    const std::string info = program_output({"pdfinfo", (dir / ("w" + std::to_string(i) + ".pdf")).string()}, dir);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(info, m, std::regex("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"))) << info;
    EXPECT_NEAR(std::stod(m[1]), (100 + 20 * i) * 72 / 25.4, 1.0);
  }
  EXPECT_EQ(run_dxf_tool({"pdf", (dir / "none.dxf").string(), (dir / "none.pdf").string()}, env), 1);
  EXPECT_FALSE(fs::exists(dir / "none.pdf"));
  end_job_dxf_tool();

  // The next job: a relative name is taken from the job's working folder, not the server's.
  const fs::path was = fs::current_path();
  fs::current_path(dir);
  EXPECT_EQ(run_dxf_tool({"pdf", "w0.dxf", "again.pdf"}, env), 0);
  fs::current_path(was);
  EXPECT_TRUE(fs::exists(dir / "again.pdf"));
  EXPECT_EQ(serving().first, servers);
  // Another environment is another server; this one is left as it was.
  EXPECT_EQ(run_dxf_tool({"pdf", (dir / "w1.dxf").string(), (dir / "other.pdf").string()},
                         {"MPLCONFIGDIR=" + (dir / "mpl2").string()}),
            0);
  EXPECT_EQ(serving().first.size(), 2u);

  fs::remove(socket_of(servers[0]));
  EXPECT_TRUE(gone_within("/proc/" + servers[0], std::chrono::seconds(5)));
  for (const std::string& c : children) EXPECT_TRUE(gone_within(c, std::chrono::seconds(5))) << c;
}

// A stopped job ends the child that runs its request, and only it: the server forks another and
// serves the next request.
TEST_F(DrawingPass, StoppedRequestEndsItsChildAlone) {
  const fs::path real = fs::path(PAV_BIN_DIR) / "utl";
  setenv("PATH", (real.string() + ":" + old_path).c_str(), 1);
  // Enough lines that drawing them takes seconds.
  std::ostringstream o;
  o << "  0\nSECTION\n  2\nENTITIES\n";
  for (int i = 0; i < 60000; ++i)
    o << "  0\nLINE\n  8\n0\n 10\n" << i % 997 << ".0\n 20\n0.0\n 11\n" << i % 991 << ".0\n 21\n" << i % 13 << ".0\n";
  o << "  0\nENDSEC\n  0\nEOF\n";
  put_file(dir / "slow.dxf", o.str());
  sized_dxf(dir / "a.dxf", 100, 50);
  ASSERT_EQ(run_dxf_tool({"svg", (dir / "a.dxf").string(), (dir / "a.svg").string(), "283", "142", "0.0025"}), 0);
  const auto [servers, before] = serving();
  ASSERT_EQ(servers.size(), 1u);

  std::map<std::string, long long> idle;
  for (const std::string& c : before) idle[c] = cpu_ticks(c);
  int code = 0;
  std::thread job([&] {
    code = run_dxf_tool({"svg", (dir / "slow.dxf").string(), (dir / "slow.svg").string(), "283", "142", "0.0025"});
  });
  // Stopped once a child draws the slow drawing: it has used processor time since it waited.
  const auto working = [&] {
    for (const std::string& c : serving().second) {
      const auto was = idle.find(c);
      if (cpu_ticks(c) - (was == idle.end() ? 0 : was->second) >= 5) return true;
    }
    return false;
  };
  const auto drawing_by = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool drawing = false;
  while (!(drawing = working()) && std::chrono::steady_clock::now() < drawing_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(drawing) << "no child drew the slow drawing";
  stop_tools = true;
  job.join();
  stop_tools = false;
  EXPECT_EQ(code, kRunEndedEarly);
  EXPECT_FALSE(fs::exists(dir / "slow.svg"));
  const auto ended = [&] {
    int n = 0;
    for (const std::string& c : before) n += fs::exists(c) ? 0 : 1;
    return n;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ended() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ended(), 1);
  EXPECT_EQ(serving().first, servers);
  EXPECT_EQ(run_dxf_tool({"svg", (dir / "a.dxf").string(), (dir / "b.svg").string(), "283", "142", "0.0025"}), 0);
  EXPECT_NE(get_file(dir / "b.svg").find("<svg"), std::string::npos);
}

// An idle server ends, and takes its folder with it, but not while an engine holds the folder's
// lock (it is about to ask).
TEST_F(DrawingPass, IdleServerEndsWhenNoEngineHoldsItsLock) {
  const fs::path folder = dir / "kept";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all);
  const int lock = ::open((folder / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  std::error_code ec;
  platform::SpawnOptions opt;
  opt.out = platform::Redirect::null();
  opt.err = platform::Redirect::null();
  auto server = platform::ChildProcess::spawn(
      {(fs::path(PAV_BIN_DIR) / "utl" / "pavdxf").string(), "serve", (folder / "s").string(), "0.5"}, opt, ec);
  ASSERT_TRUE(server.valid()) << ec.message();
  // Its socket says it has loaded; a loaded machine may take many seconds for that.
  const auto loading_ends = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!fs::exists(folder / "s") && std::chrono::steady_clock::now() < loading_ends)
    ASSERT_FALSE(server.wait_step(std::chrono::milliseconds(50))) << "the server ended before it listened";
  ASSERT_TRUE(fs::exists(folder / "s")) << "the server never listened";
  // Idle for several times its 0.5 s: the held lock keeps it.
  EXPECT_FALSE(server.wait_step(std::chrono::milliseconds(3000)));
  EXPECT_TRUE(fs::exists(folder / "s"));
  ::close(lock);
  EXPECT_TRUE(server.wait_step(std::chrono::milliseconds(30000)));
  EXPECT_FALSE(fs::exists(folder));
}

// A job that knows it has drawings starts the server before its first request: that server takes
// the requests (no second one is started). A tool that does not serve, started so, still runs
// once a request, and leaves no server folder.
TEST_F(DrawingPass, ServerStartedAheadOfTheRequestsTakesThem) {
  setenv("PAV_FAKE_DRAW", "1", 1);
  sized_dxf(dir / "a.dxf", 100, 50);
  start_job_dxf_tool();
  ASSERT_TRUE(test::succeeded(convert_dwg_dxf(d, (dir / "a.dxf").string(), (dir / "stand_in.dxf").string(), 3)));
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_FALSE(fs::exists(dxf_tool_server_folder()));
  end_job_dxf_tool();

  const fs::path real = fs::path(PAV_BIN_DIR) / "utl";
  setenv("PATH", (real.string() + ":" + old_path).c_str(), 1);
  start_job_dxf_tool();
  const std::vector<std::string> before = serving().first;
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(fs::path(socket_of(before[0])).parent_path(), fs::path(dxf_tool_server_folder()));
  EXPECT_EQ(pavdxf_version((dir / "a.dxf").string(), (dir / "v.dxf").string(), 1), 0);
  EXPECT_NE(get_file(dir / "v.dxf").find("AC1009"), std::string::npos);
  EXPECT_EQ(serving().first, before);
}

// matplotlib's font list: the user's first server builds it and keeps it in the user's cache; a
// later job's folder starts with that copy. A kept list matplotlib cannot read, or a cache that
// cannot be written, costs only the rebuild; changed fonts get a list of their own and the old
// one goes.
TEST_F(DrawingPass, FontListIsKeptForTheUserAndABadOneIsBuiltAgain) {
  const fs::path real = fs::path(PAV_BIN_DIR) / "utl";
  setenv("PATH", (real.string() + ":" + old_path).c_str(), 1);
  sized_dxf(dir / "a.dxf", 100, 50);
  const fs::path cache = dir / "cache", data = dir / "data";
  fs::create_directories(data / "fonts");
  int jobs = 0;
  // One job's server, its own matplotlib folder; the list matplotlib used there.
  const auto job = [&](const fs::path& cache_home) {
    const fs::path mpl = dir / ("mpl" + std::to_string(++jobs)), out = dir / ("a" + std::to_string(jobs) + ".svg");
    fs::create_directories(mpl);
    EXPECT_EQ(run_dxf_tool({"svg", (dir / "a.dxf").string(), out.string(), "283", "142", "0.0025"},
                           {"MPLCONFIGDIR=" + mpl.string(), "XDG_CACHE_HOME=" + cache_home.string(),
                            "XDG_DATA_HOME=" + data.string()}),
              0);
    end_job_dxf_tool();
    EXPECT_NE(get_file(out).find("<svg"), std::string::npos);
    std::string list;
    for (const auto& f : fs::directory_iterator(mpl))
      if (f.path().filename().string().rfind("fontlist-", 0) == 0) list = get_file(f.path());
    return list;
  };
  // The kept lists: their path under the cache, their bytes.
  const auto kept = [&] {
    std::vector<std::pair<fs::path, std::string>> k;
    if (fs::exists(cache / "pictavo"))
      for (const auto& f : fs::recursive_directory_iterator(cache / "pictavo"))
        if (f.is_regular_file()) k.emplace_back(f.path(), get_file(f.path()));
    return k;
  };

  const std::string built = job(cache);
  ASSERT_NE(built.find("\"ttflist\""), std::string::npos);
  auto k = kept();
  ASSERT_EQ(k.size(), 1u);
  EXPECT_EQ(k[0].second, built);
  // A mark in the kept list shows the next job's folder started with the copy (a list built
  // again would not have it).
  const std::string marked = "{\"seed_mark\": 1, " + built.substr(built.find('{') + 1);
  put_file(k[0].first.string(), marked);
  EXPECT_EQ(job(cache), marked);

  put_file(k[0].first.string(), "{ not a font list");
  const std::string rebuilt = job(cache);
  EXPECT_NE(rebuilt.find("\"ttflist\""), std::string::npos);
  EXPECT_EQ(kept(), (std::vector<std::pair<fs::path, std::string>>{{k[0].first, rebuilt}}));

  fs::create_directories(data / "fonts" / "new");
  const std::string after_change = job(cache);
  const auto k2 = kept();
  ASSERT_EQ(k2.size(), 1u);
  EXPECT_NE(k2[0].first.parent_path(), k[0].first.parent_path());
  EXPECT_EQ(k2[0].second, after_change);

  put_file(dir / "not_a_folder", "");
  EXPECT_NE(job(dir / "not_a_folder").find("\"ttflist\""), std::string::npos);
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
