// A stranger's files that reach past themselves through the outside tools, through the built
// pavengine8: a page folder that links to the home folder, GIS files that are virtual datasets
// or name an address, drawings and models that name files anywhere, drawings that grow without
// end, an engine killed in the middle of a job, a temporary folder another user planted, and
// names at the edge of what a file system takes. Every output is read back with poppler and
// grep; a listener on loopback must see no connection.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/direct/tests/direct_test_helpers.h"
#include "tests/support/engine_job.h"
#include "tests/support/engine_job_test.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/run_argv.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace stranger_files_e2e_test {

namespace fs = std::filesystem;
using pav::test::get_file;
using pav::test::have_program;
using pav::test::Listener;
using pav::test::log_entry;
using pav::test::program_output;
using pav::test::put_file;
using Clock = std::chrono::steady_clock;

constexpr const char* kDecoy = "DECOY-7f3a-SECRET";

// The job fixture with decoys in its private HOME: a key in ~/.ssh, a text, an EPS, a CSV.
class StrangerFiles : public pav::test::EngineJobTest {
 protected:
  void SetUp() override {
    for (const char* t : {"pdftotext", "pdfinfo", "bwrap"})
      if (!have_program(t)) PAV_SKIP_WITHOUT_TOOL() << "needs " << t;
    EngineJobTest::SetUp();
    home = root / "home";
    // 36 bytes: the three corners of a triangle, should a model take it as its buffer.
    put_file(home / ".ssh" / "id_rsa", std::string(kDecoy) + std::string(36 - std::string(kDecoy).size(), 'x'));
    put_file(home / "decoy.txt", std::string(kDecoy) + "\n");
    put_file(home / "decoy.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 300 40\n/Helvetica findfont 20 "
                                 "scalefont setfont 1 0 1 setrgbcolor 0 0 300 40 rectfill 0 setgray 5 10 moveto (" +
                                 std::string(kDecoy) + ") show\n%%EOF\n");
    put_file(home / "rows.csv", std::string("x,y,name\n1,2,") + kDecoy + "\n3,4," + kDecoy + "\n");
  }
  std::string in(const std::string& name) const { return (root / "in" / name).string(); }
  fs::path out(const std::string& name) const { return root / "out" / name; }
  std::string pdf_text(const fs::path& pdf) { return program_output({"pdftotext", pdf.string(), "-"}, root); }
  // How many pixels of the PDF's first page, drawn at 72 dpi, are of this colour.
  long pixels_of(const fs::path& pdf, const std::string& colour) {
    const fs::path page = root / "page";
    EXPECT_EQ(pav::test::run_argv({"pdftoppm", "-png", "-r", "72", "-singlefile", pdf.string(), page.string()}), 0);
    const std::string n = pav::test::shell_output("convert '" + page.string() + ".png' -alpha off -fuzz 10% -transparent '" + colour +
                                                  "' -alpha extract -negate -format '%[fx:int(mean*w*h+0.5)]' info:");
    return n.empty() ? -1 : std::atol(n.c_str());
  }
  // No output holds the decoy's bytes.
  void expect_no_decoy_bytes() {
    for (const auto& e : fs::recursive_directory_iterator(root / "out"))
      if (e.is_regular_file()) EXPECT_EQ(get_file(e.path()).find(kDecoy), std::string::npos) << e.path();
  }
  fs::path home;
};

TEST_F(StrangerFiles, AWebPageReadsOnlyWhatLiesInItsFolder) {
  if (!have_program("chromium")) PAV_SKIP_WITHOUT_TOOL() << "needs chromium";
  Listener net;
  // A link out of the page's folder, and a page saved in the home folder itself.
  fs::create_directory_symlink(home / ".ssh", root / "in" / "keys");
  fs::create_symlink(home / "decoy.txt", root / "in" / "notes.txt");
  put_file(in("beside.txt"), "BESIDEWORD\n");
  const std::string frames = "<iframe src=\"keys/id_rsa\"></iframe><iframe src=\"notes.txt\"></iframe>"
                             "<iframe src=\"beside.txt\"></iframe><img src=\"" + net.url("/a.png") + "\">";
  put_file(in("linked.html"), "<html><body><p>PAGEWORD</p>" + frames + "</body></html>");
  put_file(in("*?[.html"), "<html><body><p>ODDNAMEWORD</p></body></html>");
  put_file(in("a#b?.html"), "<html><body><p>HASHWORD</p></body></html>");
  // Saved in the home folder: the files it names are there, a hidden one and the folder are not.
  put_file(home / (std::string(kDecoy) + ".txt"), "unnamed\n");
  put_file(home / "saved.html", "<html><body><p>HOMEWORD</p><iframe src=\"./\"></iframe><iframe src=\"..\"></iframe>"
                                "<iframe src=\".ssh/id_rsa\"></iframe><iframe src=\"page_part.txt\"></iframe></body></html>");
  put_file(home / "page_part.txt", "PARTWORD\n");
  const std::string log = run_job(job_settings("pdf"), {in("linked.html"), in("*?[.html"), in("a#b?.html"), (home / "saved.html").string()}, 300000);
  const struct {
    const char* pdf;
    std::vector<const char*> words;
  } cases[] = {{"linked.pdf", {"PAGEWORD", "BESIDEWORD"}},
               {"*?[.pdf", {"ODDNAMEWORD"}},
               {"a#b?.pdf", {"HASHWORD"}},
               {"saved.pdf", {"HOMEWORD", "PARTWORD"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pdf);
    ASSERT_TRUE(fs::exists(out(c.pdf))) << log;
    const std::string text = pdf_text(out(c.pdf));
    for (const char* w : c.words) EXPECT_NE(text.find(w), std::string::npos) << text;
    EXPECT_EQ(text.find(kDecoy), std::string::npos) << text;
  }
  expect_no_decoy_bytes();
  EXPECT_EQ(net.connections(), 0);
}

TEST_F(StrangerFiles, MapInfoAndDgnFilesOpenWithTheirOwnDriverAndNoNetwork) {
  if (!have_program("ogr2ogr")) PAV_SKIP_WITHOUT_TOOL() << "needs ogr2ogr";
  Listener net;
  const std::string vrt = "<OGRVRTDataSource><OGRVRTLayer name=\"rows\"><SrcDataSource>" + (home / "rows.csv").string() +
                          "</SrcDataSource><SrcLayer>rows</SrcLayer><GeometryType>wkbPoint</GeometryType>"
                          "<GeometryField encoding=\"PointFromColumns\" x=\"x\" y=\"y\"/></OGRVRTLayer></OGRVRTDataSource>\n";
  put_file(in("copies.mif"), vrt);
  put_file(in("copies.dgn"), vrt);
  put_file(in("fetched.mif"), "<OGRVRTDataSource><OGRVRTLayer name=\"r\"><SrcDataSource>/vsicurl/" + net.url("/r.csv") +
                                  "</SrcDataSource></OGRVRTLayer></OGRVRTDataSource>\n");
  put_file(in("crs.geojson"), R"({"type":"FeatureCollection","crs":{"type":"link","properties":{"href":")" +
                                  net.url("/crs.wkt") + R"(","type":"ogcwkt"}},"features":[{"type":"Feature",)"
                                  R"("properties":{"name":"PLAIN"},"geometry":{"type":"LineString","coordinates":[[0,0],[5,6]]}}]})");
  // A true MapInfo file, written by GDAL's own program, goes the same way and converts.
  put_file(root / "plain.geojson", R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":)"
                                   R"({"name":"PLAIN"},"geometry":{"type":"LineString","coordinates":[[0,0],[5,6]]}}]})");
  ASSERT_EQ(pav::test::run_argv({"ogr2ogr", "-f", "MapInfo File", in("real.mif"), (root / "plain.geojson").string()}), 0);
  const std::vector<std::string> sources{in("copies.mif"), in("copies.dgn"), in("fetched.mif"), in("crs.geojson"),
                                         in("real.mif")};
  for (const char* dest : {"dxf", "pdf"}) {
    SCOPED_TRACE(dest);
    const std::string log = run_job(job_settings(dest), sources, 240000);
    for (std::size_t i = 0; i + 2 < sources.size(); ++i)
      EXPECT_NE(log_entry(log, sources[i]).find("_fail"), std::string::npos) << sources[i] << "\n" << log;
    EXPECT_NE(log_entry(log, in("real.mif")).find("_done"), std::string::npos) << log;
    if (std::string(dest) == "dxf") {
      const std::string real = program_output({"ogrinfo", "-ro", "-al", out("real.dxf").string()}, root);
      EXPECT_NE(real.find("Feature Count: 1"), std::string::npos) << real;
    }
    for (const auto& e : fs::directory_iterator(root / "out"))
      if (e.path().extension() == ".pdf") EXPECT_EQ(pdf_text(e.path()).find(kDecoy), std::string::npos);
    expect_no_decoy_bytes();
  }
  EXPECT_EQ(net.connections(), 0);
}

TEST_F(StrangerFiles, DrawingAndModelToolsSeeOnlyTheSourcesOwnFiles) {
  for (const char* t : {"fig2dev", "gerbv", "assimp"})
    if (!have_program(t)) PAV_SKIP_WITHOUT_TOOL() << "needs " << t;
  // An XFig picture object of the EPS in HOME, beside the drawing's own text.
  put_file(in("picture.xfig"), "#FIG 3.2\nLandscape\nCenter\nInches\nLetter\n100.00\nSingle\n-2\n1200 2\n"
                              "2 5 0 1 0 -1 50 -1 -1 0.000 0 0 -1 0 0 5\n\t0 " + (home / "decoy.eps").string() +
                              "\n\t 0 0 3600 0 3600 600 0 600 0 0\n4 0 0 50 -1 0 24 0.0000 4 300 1500 300 1500 FIGWORDS\\001\n");
  // A board that includes another, far off, from HOME: its page would span 50 inches.
  put_file(home / "other.gbr", "%FSLAX24Y24*%\n%MOIN*%\n%ADD11C,0.0100*%\nD11*\nX500000Y500000D02*\nX510000Y500000D01*\nM02*\n");
  put_file(in("board.gbr"), "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0100*%\n%IF" + (home / "other.gbr").string() +
                                "*%\nD10*\nX0Y0D02*\nX10000Y0D01*\nX10000Y10000D01*\nM02*\n");
  // A glTF whose buffer is the key, and an OBJ whose materials come from HOME.
  put_file(in("model.gltf"), R"({"asset":{"version":"2.0"},"buffers":[{"uri":"../home/.ssh/id_rsa","byteLength":36}],)"
                             R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36}],"accessors":[{"bufferView":0,)"
                             R"("componentType":5126,"count":3,"type":"VEC3","min":[-1e38,-1e38,-1e38],"max":[1e38,1e38,1e38]}],)"
                             R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}],"scene":0})");
  put_file(home / "decoy.mtl", std::string("newmtl shiny\nKd 1 0 1\nmap_Kd ") + kDecoy + ".png\n");
  put_file(in("mesh.obj"), "mtllib ../home/decoy.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl shiny\nf 1 2 3\n");
  const std::string log_pdf = run_job(job_settings("pdf"), {in("picture.xfig"), in("board.gbr")}, 240000);
  ASSERT_TRUE(fs::exists(out("picture.pdf"))) << log_pdf;
  EXPECT_EQ(pixels_of(out("picture.pdf"), "#ff00ff"), 0) << "the picture object from HOME was drawn";
  EXPECT_GT(pixels_of(out("picture.pdf"), "#000000"), 50) << "the drawing's own text is missing";
  EXPECT_EQ(pdf_text(out("picture.pdf")).find(kDecoy), std::string::npos);
  if (fs::exists(out("board.pdf"))) {
    const std::string info = program_output({"pdfinfo", out("board.pdf").string()}, root);
    const std::size_t at = info.find("Page size:");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_LT(std::atof(info.c_str() + at + 10), 500.0) << "the included board was drawn\n" << info;
  }
  const std::string log_model = run_job(job_settings("glb"), {in("model.gltf"), in("mesh.obj")}, 240000);
  // The mesh itself is converted; its materials from HOME are not.
  EXPECT_TRUE(fs::exists(out("mesh.glb"))) << log_model;
  expect_no_decoy_bytes();
}

// The 500 ms polls of the runner and a tool's start on a loaded machine, beyond the limit.
constexpr auto kLimitSlack = std::chrono::seconds(40);

TEST_F(StrangerFiles, ADrawingThatGrowsWithoutEndFailsAtTheToolsLimit) {
  for (const char* t : {"inkscape", "python3"})
    if (!have_program(t)) PAV_SKIP_WITHOUT_TOOL() << "needs " << t;
  // A thousand million squares from 3 KB of nested references.
  // Inkscape's own drawings go to Inkscape.
  const std::string head = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                           "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" width=\"100\" height=\"100\">";
  std::string svg = head + "<defs><g id=\"a0\"><rect width=\"1\" height=\"1\"/></g>";
  for (int level = 1; level <= 9; ++level) {
    svg += "<g id=\"a" + std::to_string(level) + "\">";
    for (int i = 0; i < 10; ++i) svg += "<use xlink:href=\"#a" + std::to_string(level - 1) + "\" x=\"" + std::to_string(i) + "\"/>";
    svg += "</g>";
  }
  put_file(in("uses.svg"), svg + "</defs><use xlink:href=\"#a9\"/></svg>\n");
  // 400 MB of drawing in a few hundred kilobytes.
  ASSERT_EQ(pav::test::run_argv({"python3", "-c",
                                 "import gzip,sys\nwith gzip.open(sys.argv[1],'wb',6) as f:\n"
                                 " f.write(sys.argv[2].encode())\n"
                                 " row=b'<rect x=\"1\" y=\"1\" width=\"1\" height=\"1\"/>'*25000\n"
                                 " for _ in range(400): f.write(row)\n f.write(b'</svg>')\n",
                                 in("bomb.svgz"), head}),
            0);
  setenv("PAV_TOOL_SECONDS", "8", 1);
  setenv("PAV_TOOL_MEMORY_MB", "1200", 1);
  const auto started = Clock::now();
  const std::string log = run_job(job_settings("pdf"), {in("uses.svg"), in("bomb.svgz")}, 300000);
  // A PostScript program that never ends, read as a picture.
  put_file(in("spin.ps"), "%!PS\n0 0 1 setrgbcolor 0 0 100 100 rectfill { } loop\n");
  const std::string read_log = run_job(job_settings("png"), {in("spin.ps")}, 300000);
  unsetenv("PAV_TOOL_SECONDS");
  unsetenv("PAV_TOOL_MEMORY_MB");
  EXPECT_LT(Clock::now() - started, 3 * (std::chrono::seconds(8) + kLimitSlack)) << log;
  for (const auto& [source, job] : {std::pair{"uses.svg", &log}, {"bomb.svgz", &log}, {"spin.ps", &read_log}}) {
    const std::string entry = log_entry(*job, in(source));
    EXPECT_NE(entry.find("_fail"), std::string::npos) << entry;
    EXPECT_NE(entry.find("limit"), std::string::npos) << entry;
  }
  EXPECT_FALSE(fs::exists(out("uses.pdf")));
  EXPECT_FALSE(fs::exists(out("bomb.pdf")));
}

// Processes whose command line holds `text` (a path), other than this one, with their command lines.
std::vector<std::pair<pid_t, std::string>> processes_naming(const std::string& text) {
  std::vector<std::pair<pid_t, std::string>> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (pid == ::getpid()) continue;
    std::string cmdline;
    try {
      cmdline = get_file(e.path() / "cmdline");
    } catch (...) {
      continue;
    }
    if (cmdline.find(text) == std::string::npos) continue;
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    found.emplace_back(pid, cmdline);
  }
  return found;
}

std::string listed(const std::vector<std::pair<pid_t, std::string>>& processes) {
  std::string s;
  for (const auto& [pid, cmdline] : processes) s += "\n  " + std::to_string(pid) + ": " + cmdline;
  return s;
}

TEST_F(StrangerFiles, AKilledEngineLeavesNoToolRunningAndNoPartialFile) {
  if (!have_program("gs")) PAV_SKIP_WITHOUT_TOOL() << "needs gs";
  std::vector<std::string> sources;
  for (int i = 0; i < 24; ++i) {
    sources.push_back(in("spin" + std::to_string(i) + ".ps"));
    put_file(sources.back(), "%!PS\n0 0 1 setrgbcolor 0 0 100 100 rectfill { } loop\n");
  }
  pav::TMainSettings s = job_settings("png");
  pav::platform::write_text_file(temp / "qvpjob.txt", sources, pav::platform::TextEncoding::Utf16LE);
  s.use_file_list = (temp / "qvpjob.txt").string();
  pav::test::write_job_settings(s, temp / "qvpjob.cfg");
  pav::platform::SpawnOptions o;
  o.out = o.err = pav::platform::Redirect::null();
  std::error_code ec;
  pav::platform::ChildProcess engine = pav::platform::ChildProcess::spawn(
      {std::string(PAV_BIN_DIR) + "/pavengine8", "1", (temp / "qvpjob.cfg").string(), (root / "job.log").string()}, o, ec);
  ASSERT_TRUE(engine.valid()) << ec.message();
  // Ready: two tools run on the sources. They never end by themselves, so once seen they stay
  // until the kill; the engine's own processes (forks not yet a tool, short helpers) name no source.
  const std::string sources_prefix = (root / "in" / "spin").string();
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (processes_naming(sources_prefix).size() < 2 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto tools = processes_naming(sources_prefix);
  ASSERT_GE(tools.size(), 2u) << "no two tools started:" << listed(processes_naming(root.string()));
  ASSERT_EQ(::kill(engine.pid(), SIGKILL), 0);
  engine.wait_forever();
  // A killed process still needs the processor to end: on a loaded machine that may take a while,
  // and a tool that outlived the engine spins for good.
  const auto killed = Clock::now();
  while (!processes_naming(root.string()).empty() && Clock::now() - killed < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto left = processes_naming(root.string());
  EXPECT_TRUE(left.empty()) << "tools outlived the engine:" << listed(left);
  for (const auto& [pid, cmdline] : left) ::kill(pid, SIGKILL);
  // The next start removes what the dead engine was writing.
  put_file(in("next.txt"), "next\n");
  run_job(job_settings("pdf"), {in("next.txt")});
  for (const fs::path& folder : {root / "tmp", root / "out"})
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name.find("qvp") == std::string::npos || name.rfind("qvpjob", 0) == 0) << "left behind: " << e.path();
    }
}

// A temporary folder of the product's name that is not ours alone: another user's folder open
// to all, and a link; a picture becomes a PDF all the same.
TEST(SquattedTempFolder, APictureStillBecomesAPdf) {
  if (!have_program("convert") || !have_program("pdfimages")) PAV_SKIP_WITHOUT_TOOL() << "needs convert, pdfimages";
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link" : "another user's, open to all");
    const fs::path root = pav::test::unique_temp_dir("pav_e2e_squatted");
    const fs::path temp = pav::test::engine_sandbox(root);
    fs::remove_all(temp);
    fs::create_directories(root / "in");
    fs::create_directories(root / "jobs");
    fs::create_directories(root / "elsewhere");
    if (link) {
      fs::create_directory_symlink(root / "elsewhere", temp);
    } else {
      fs::create_directory(temp);
      ASSERT_EQ(::chmod(temp.c_str(), 0777), 0);
      if (::geteuid() == 0) ASSERT_EQ(::chown(temp.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(pav::test::run_argv({"convert", "-size", "40x30", "xc:#00ff00", (root / "in" / "green.png").string()}), 0);
    const std::string log = pav::test::run_engine_job(pav::test::local_job("pdf", root / "out"), {(root / "in" / "green.png").string()},
                                                      root / "jobs", root / "job.log");
    EXPECT_NE(log.find("_done"), std::string::npos) << log;
    const std::string images = pav::test::shell_output("pdfimages -list '" + (root / "out" / "green.pdf").string() +
                                                       "' | tail -n +3 | awk '{print $4 \"x\" $5}'");
    EXPECT_EQ(images, "40x30\n") << log;
    EXPECT_TRUE(fs::is_empty(link ? root / "elsewhere" : temp));
    fs::remove_all(root);
  }
}

TEST_F(StrangerFiles, AClashingNameAtTheLengthLimitIsShortened) {
  if (!have_program("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs convert";
  const std::string stem(251, 'n');
  ASSERT_EQ(pav::test::run_argv({"convert", "-size", "4x4", "xc:red", in(stem + ".png")}), 0);
  put_file(out(stem + ".bmp"), "there before");
  pav::TMainSettings s = job_settings("bmp");
  s.replace_ask_skip = 2;
  const std::string log = run_job(s, {in(stem + ".png")});
  EXPECT_NE(log.find("_done"), std::string::npos) << log;
  const fs::path made = out(stem.substr(0, 255 - 8) + " (1).bmp");
  ASSERT_TRUE(fs::exists(made)) << log;
  EXPECT_EQ(pav::test::shell_output("identify -format '%wx%h' '" + made.string() + "'"), "4x4");
  EXPECT_EQ(get_file(out(stem + ".bmp")), "there before");
}

}  // namespace stranger_files_e2e_test
