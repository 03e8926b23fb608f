// The page renderer with the real tools; pages are checked by ImageMagick.
#include "gui/logic/preview/file_pages.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "gui/logic/gui_paths.h"
#include "gui/logic/image_library.h"
#include "gui/logic/utilities.h"
#include "imagecore/codecs/tests/camera_raw_fixture.h"
#include "tests/support/shell_output.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Output of a fixed test command (no names from outside the test), without its last line break.
std::string capture(const std::string& cmd) {
  std::string out = pav::test::shell_output(cmd);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The shell searches the PATH of the moment, so the answer changes once a test or helper replaces
// PATH.
bool have(const char* tool) { return std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) == 0; }

// The check is a macro so that a skip that returns leaves the test body itself and not just a
// helper function.
#define REQUIRE_TOOLS(...)            \
  for (const char* t : {__VA_ARGS__}) \
    if (!have(t)) PAV_SKIP_WITHOUT_TOOL() << "missing tool " << t;

// "r,g,b" of the pixel at (x, y) as ImageMagick decodes the file.
std::string pixel(const std::string& file, int x = 5, int y = 5) {
  // The [0] picks the first frame of the file. Channels run from 0 to 1, and adding .5 before int
  // rounds them: 0.2 gives 51.5 and so 51.
  return capture("convert '" + file + "[0]' -format '%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
                 "}.r+.5)],%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
                 "}.g+.5)],%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) + "}.b+.5)]' info:");
}

// Gives each test its own folder, settings and PATH. A test puts its input in src, adjusts
// settings and calls render; fake_engine takes the place of the real engine when the job itself is
// to be looked at.
class Pages : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::unique_temp_dir("pav_file_pages");
    old_path = getenv("PATH");
    // TMPDIR has to be set before init_global_paths, so that paths taken from the environment
    // there lead into the test's own folder.
    env.set("TMPDIR", dir.string());
    init_global_paths();
    setenv("PATH", (std::string(PAV_BIN_DIR) + ":" + old_path).c_str(), 1);
    // The library stays loaded for the whole process, so later tests find it there and skip the
    // load.
    if (!image_library().loaded()) image_library().load(std::string(PAV_BIN_DIR) + "/libpavimagelib.so");
    settings.SetDefault();
    settings.adobe_res = 20;  // small pages keep the test quick
    src = dir / "src";
    fs::create_directories(src);
  }
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    // These flags are global and outlive the test. One left raised would reach the renderer of the
    // next test.
    pages_stop_flag = false;
    preview_stop_flag = false;
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Runs the renderer over the file until it has ended.
  void render(TFilePages& p, const fs::path& file) {
    // The settings go in with Init, so a test has to change them before it calls render. A failed
    // ASSERT leaves just this helper; the calling test goes on to its own checks.
    p.Init(file.string(), settings);
    p.Start();
    ASSERT_TRUE(p.wait_idle(60000));
  }
  std::string three_page_pdf(const fs::path& where) {
    const fs::path ps = dir / "three.ps";
    // The page is A4 in points and each one is filled to its edges with one pure colour, so a
    // single pixel tells which page it is. The unnamed stream closes at the end of the statement,
    // before gs reads the file.
    std::ofstream(ps) << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n"
                         "1 0 0 setrgbcolor clippath fill showpage\n"
                         "0 1 0 setrgbcolor clippath fill showpage\n"
                         "0 0 1 setrgbcolor clippath fill showpage\n";
    std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile='" + where.string() + "' '" +
                 ps.string() + "'")
                    .c_str());
    return where.string();
  }
  // A stand-in engine that records its argument vector, the job's output name ($OUT, page 1
  // for a page pattern) and the job file's mode.
  void fake_engine(const std::string& body) {
    const fs::path bin = dir / "fakebin";
    fs::create_directories(bin);
    // The job file, the second argument, is UTF-16 and is converted before its O_file line is cut
    // out and freed of the carriage return. The log then has one line for each argument, one for
    // the output name and one from ls.
    std::ofstream(bin / "pavengine8")
        << "#!/bin/sh\n"
           "OFILE=$(iconv -f UTF-16 -t UTF-8 \"$2\" | grep -i '^O_file *=' | sed 's/^[^=]*= *//' | tr -d '\\r')\n"
           "OUT=$(echo \"$OFILE\" | sed 's/#####/00001/')\n"
           "{ for a; do echo \"$a\"; done; echo \"$OFILE\"; ls -l \"$2\"; } > '"
        << (dir / "engine.log").string() << "'\n"
        << body << "\n";
    fs::permissions(bin / "pavengine8", fs::perms::owner_all);
    // This PATH is built from old_path and not from the current one, so the folder SetUp put in
    // front is gone and the script above is found first.
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  }
  fs::path dir, src;
  std::string old_path;
  pav::test::ScopedEnv env;
  TMainSettings settings{SettingsBuild::Gui};
};

TEST_F(Pages, PdfPagesComeOneByOneInTheirColours) {
  REQUIRE_TOOLS("gs", "convert");
  const std::string pdf = three_page_pdf(src / "three.pdf");
  TFilePages p;
  render(p, pdf);
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.n_ready, 3);
  EXPECT_EQ(count_tif_files(p.folder), 3);
  EXPECT_EQ(pixel(p.get_page_name(1)), "255,0,0");
  EXPECT_EQ(pixel(p.get_page_name(2)), "0,255,0");
  EXPECT_EQ(pixel(p.get_page_name(3)), "0,0,255");
  // Asking for a page past the last one gives an empty name, not an error.
  EXPECT_EQ(p.get_page_name(4), "");
  EXPECT_EQ(p.source().last_file, pdf);
  EXPECT_TRUE(p.serves(pdf));
  EXPECT_TRUE(fs::exists(pdf));
}

TEST_F(Pages, PageLimitAndUnlimited) {
  REQUIRE_TOOLS("gs");
  const std::string pdf = three_page_pdf(src / "three.pdf");
  TFilePages p;
  settings.pages_limit = 1;
  render(p, pdf);
  EXPECT_EQ(p.n_ready, 1);
  EXPECT_EQ(count_tif_files(p.folder), 1);
  // The same renderer object is used again, so the new run has to start over and must not stop at
  // the one page it already had. -1 lifts the limit.
  settings.pages_limit = -1;
  render(p, pdf);
  EXPECT_EQ(p.n_ready, 3);
}

TEST_F(Pages, AUsersPdfInTheTemporaryFolderIsKept) {
  REQUIRE_TOOLS("gs");
  // The file lies in the program's own temporary folder, so a clean-up that went by location would
  // delete it.
  const std::string pdf = three_page_pdf(fs::path(gui_paths().gui_temp_folder) / "mine.pdf");
  TFilePages p;
  render(p, pdf);
  EXPECT_EQ(p.n_ready, 3);
  EXPECT_TRUE(fs::exists(pdf));
}

TEST_F(Pages, DirectFilesMakeNoPageFile) {
  REQUIRE_TOOLS("convert");
  std::system(("convert -size 8x8 xc:red '" + (src / "a.png").string() + "'").c_str());
  std::system(("convert -size 8x8 xc:red '" + (src / "a.jpg").string() + "'").c_str());
  TFilePages p;
  // With this on, the JPEG might need a page file of its own. Here one page is ready while its
  // name stays empty.
  settings.jpg_improve = false;
  for (const char* f : {"a.png", "a.jpg"}) {
    render(p, src / f);
    EXPECT_EQ(p.n_ready, 1) << f;
    EXPECT_EQ(p.status, 0) << f;
    EXPECT_EQ(p.get_page_name(1), "") << f;
  }
}

TEST_F(Pages, TiffPagesAndGifFrames) {
  REQUIRE_TOOLS("convert", "tiffcp");
  for (const char* c : {"red", "lime", "blue"})
    std::system(("convert -size 16x16 xc:" + std::string(c) + " '" + (src / c).string() + ".tif'").c_str());
  std::system(("tiffcp '" + (src / "red.tif").string() + "' '" + (src / "lime.tif").string() + "' '" +
               (src / "blue.tif").string() + "' '" + (src / "three.tif").string() + "'")
                  .c_str());
  std::system(("convert -size 16x16 xc:red xc:lime xc:blue xc:white '" + (src / "four.gif").string() + "'").c_str());
  TFilePages p;
  render(p, src / "three.tif");
  EXPECT_EQ(p.n_ready, 3);
  EXPECT_EQ(count_tif_files(p.folder), 3);  // the converter adds no page after the last
  EXPECT_EQ(pixel(p.get_page_name(3)), "0,0,255");
  // Going from three pages to four in one object also shows that the count follows the new file.
  render(p, src / "four.gif");
  EXPECT_EQ(p.n_ready, 4);
  EXPECT_EQ(pixel(p.get_page_name(4)), "255,255,255");
}

TEST_F(Pages, NewerFormatsThroughTheirDecoders) {
  REQUIRE_TOOLS("convert", "cwebp", "dwebp", "avifenc", "avifdec", "cjxl", "djxl", "compare");
  const std::string png = (src / "photo.png").string();
  std::system(("convert -size 64x48 gradient:red-blue '" + png + "'").c_str());
  std::system(("cwebp -quiet -lossless '" + png + "' -o '" + (src / "p.webp").string() + "'").c_str());
  std::system(("avifenc --lossless '" + png + "' '" + (src / "p.avif").string() + "' >/dev/null 2>&1").c_str());
  std::system(("cjxl -q 100 '" + png + "' '" + (src / "p.jxl").string() + "' >/dev/null 2>&1").c_str());
  TFilePages p;
  for (const char* f : {"p.webp", "p.avif", "p.jxl"}) {
    render(p, src / f);
    // This has to be an ASSERT: without a page, compare would print no number and std::stod below
    // would throw.
    ASSERT_EQ(p.n_ready, 1) << f << " " << p.error();
    // compare reports on stderr as "value (share)", hence the redirect. sed keeps the share
    // between the brackets, which runs from 0 to 1, so the limit of 0.01 is one percent.
    const std::string rmse =
        capture("compare -metric RMSE '" + png + "' '" + p.get_page_name(1) + "' null: 2>&1 | sed 's/.*(//;s/)//'");
    EXPECT_LE(std::stod(rmse), 0.01) << f;
  }
}

// A camera file shows the preview it carries when the loading settings ask for it, else the
// engine develops the sensor data.
TEST_F(Pages, CameraFilesShowTheirPreviewOrAreDeveloped) {
  REQUIRE_TOOLS("convert", "identify");
  const std::vector<std::uint8_t> dng = testing::camera::MakeDng(1);
  const fs::path file = src / "shot.dng";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(dng.data()), std::streamsize(dng.size()));
  TFilePages p;
  settings.raw_jpeg = true;
  render(p, file);
  ASSERT_EQ(p.n_ready, 1) << p.error();
  // The preview and the sensor image are told apart by their size, so this line shows which of the
  // two was used.
  EXPECT_EQ(capture("identify -format '%wx%h' '" + p.get_page_name(1) + "'"),
            std::to_string(testing::camera::kPW) + "x" + std::to_string(testing::camera::kPH));
  // The preview's own pixels: red climbs by 15 to the right, green by 20 downwards, blue 200.
  EXPECT_EQ(pixel(p.get_page_name(1), 3, 2), "45,40,200");
  // At x 10 and y 7 red is 15 * 10 = 150 and green is 20 * 7 = 140.
  EXPECT_EQ(pixel(p.get_page_name(1), 10, 7), "150,140,200");
  settings.raw_jpeg = false;
  render(p, file);
  ASSERT_EQ(p.n_ready, 1) << p.error();
  EXPECT_EQ(capture("identify -format '%wx%h' '" + p.get_page_name(1) + "'"),
            std::to_string(testing::camera::kW) + "x" + std::to_string(testing::camera::kH));
}

TEST_F(Pages, BrokenFilesAndMissingToolsSayWhy) {
  REQUIRE_TOOLS("gs");
  std::ofstream(src / "junk.pdf") << "this is no PDF";
  std::ofstream(src / "x.jxl") << "\xff\x0a junk";
  TFilePages p;
  render(p, src / "junk.pdf");
  EXPECT_EQ(p.status, -1);
  EXPECT_EQ(p.n_ready, 0);
  EXPECT_NE(p.error(), "");
  const fs::path empty = dir / "emptybin";
  fs::create_directories(empty);
  // PATH changes only after the first file, which still needs gs. TearDown puts the old one back.
  setenv("PATH", empty.c_str(), 1);  // no decoder and no engine
  render(p, src / "x.jxl");
  EXPECT_EQ(p.status, -1);
  EXPECT_NE(p.error().find("djxl"), std::string::npos) << p.error();
}

TEST_F(Pages, OtherTypesGoToAnEnginePageJob) {
  REQUIRE_TOOLS("convert");
  // The script copies red.tif when it runs, so it is enough that the next statement creates that
  // file before render starts.
  fake_engine("cp '" + (dir / "red.tif").string() + "' \"$OUT\"");
  std::system(("convert -size 8x8 xc:red '" + (dir / "red.tif").string() + "'").c_str());
  // An animated PNG: acTL before the image data.
  std::system(("convert -size 8x8 xc:red '" + (src / "anim.png").string() + "'").c_str());
  {
    std::fstream f(src / "anim.png", std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The length 20 is given because the text holds zero bytes: 4 for the size, 4 for the name, 8
    // of data and 4 for the checksum. The literal is split after \x08 because the a of acTL would
    // otherwise be read as a further hex digit.
    const std::string actl("\0\0\0\x08" "acTL\0\0\0\x01\0\0\0\0\0\0\0\0", 20);
    // 33 is the 8-byte PNG signature plus the 25 bytes of the IHDR chunk, which has to come first.
    bytes.insert(33, actl);
    f.seekp(0);
    f.write(bytes.data(), std::streamsize(bytes.size()));
  }
  TFilePages p;
  render(p, src / "anim.png");
  EXPECT_EQ(p.status, 0) << p.error();
  EXPECT_EQ(p.n_ready, 1);
  std::ifstream log(dir / "engine.log");
  std::string a1, a2, o_file, mode;
  std::getline(log, a1);
  std::getline(log, a2);
  std::getline(log, o_file);
  std::getline(log, mode);
  EXPECT_EQ(a1, "11");
  EXPECT_EQ(a2, p.temp_cfg);
  // The name still has its ##### pattern, so the job was asked for numbered pages and not for one
  // fixed file.
  EXPECT_NE(o_file.find("/#####.tif"), std::string::npos) << o_file;
  // Only the owner may read or write the job file. Ten characters are compared because ls can add
  // a mark after the mode.
  EXPECT_EQ(mode.substr(0, 10), "-rw-------");
  EXPECT_FALSE(fs::exists(p.temp_cfg));  // deleted after the job
}

TEST_F(Pages, StopEndsTheEngineAndAQueuedStartIsServed) {
  fake_engine("echo $$ > '" + (dir / "pid").string() + "'; sleep 30");
  std::ofstream(src / "a.xyz") << "data";
  TFilePages p;
  p.Init((src / "a.xyz").string(), settings);
  p.Start();
  // Waits up to 2 seconds, 200 times 10 ms, for the script to report its process number, so that
  // the stop meets a running engine.
  for (int i = 0; i < 200 && !fs::exists(dir / "pid"); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(dir / "pid"));
  std::string pid;
  std::ifstream(dir / "pid") >> pid;
  const auto t0 = std::chrono::steady_clock::now();
  p.Stop();
  while (p.n_ready != -1 && std::chrono::steady_clock::now() - t0 < 5s) std::this_thread::sleep_for(5ms);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(p.n_ready, -1);
  // The script would sleep for 30 seconds, so ending within one second means it was ended and not
  // waited for.
  EXPECT_LT(took, 1s);
  // Signal 0 sends nothing and just asks whether the process exists; a result other than 0 means
  // it does not.
  EXPECT_NE(::kill(std::stoi(pid), 0), 0);  // the group is gone
  // A Start filed while a stop is under way is kept.
  fake_engine("sleep 0.3; echo page > \"$OUT\"");
  p.Init((src / "a.xyz").string(), settings);
  p.Start();
  // The first job sleeps 0.3 seconds, so this stop normally finds it at work. The Init and Start
  // that follow at once must still lead to a finished page.
  p.Stop();
  p.Init((src / "a.xyz").string(), settings);
  p.Start();
  ASSERT_TRUE(p.wait_idle(10000));
  EXPECT_EQ(p.status, 0) << p.error();
  EXPECT_EQ(p.n_ready, 1);
}

}  // namespace
}  // namespace pav::gui
