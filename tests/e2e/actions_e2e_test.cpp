// Edit actions through the built pavengine8: action lists as the GUI writes them (UTF-16 with
// a byte-order mark), sources made by ImageMagick, TIFF output checked by ImageMagick. The log
// writes the line breaks of a file's text as "#". Every job runs with the pages in memory and
// with a page budget of 0, where every page goes through the worker's intermediate TIFF.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text.h"
#include "settings/main_settings.h"
#include "tests/support/cached_fixture.h"
#include "tests/support/engine_job.h"
#include "tests/support/magick_checks.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace actions_e2e_test {

namespace fs = std::filesystem;
using pav::platform::TextEncoding;

// Drives the engine with short edit action lists and judges each job by its log text, by what
// appears in the out folder, and by sizes and pixels read back with outside tools. A case takes
// settings from base(), changes a few, and passes them with its action lines to run(), which
// writes the job's input files, starts the engine and returns the log. run() reads its inputs from
// the shared `sources` member, so a case with a picture of its own must assign that member first.
// Cases that run several jobs reuse one output name, so they remove the old file wherever a later
// check depends on its presence or absence.
int sh(const std::string& cmd) { return std::system(cmd.c_str()); }
// Single quotes keep the shell from expanding spaces, brackets or "$" in a path; the path itself
// must hold no single quote.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// The test parameter is the page budget, which base() puts into page_memory_mb, so each case runs
// once per budget with a fresh set of folders and sources.
class Actions : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    root = pav::test::unique_temp_dir("pav_e2e_actions");
    fs::create_directories(root / "in");
    fs::create_directories(root / "out");
    temp = pav::test::engine_sandbox(root);
    // A three-page TIFF and a PNG, made by ImageMagick once for every case.
    const char* recipe = "-size 6x4 xc:red xc:lime xc:blue; -size 5x3 gradient:red-blue";
    const fs::path made = pav::test::cached_fixture_dir("actions_sources", recipe, [](const fs::path& d) {
      // The lambda reports success only if both commands do, so a half-made fixture does not
      // count. Three xc: pictures written to one TIFF name become its three pages.
      return sh("convert -size 6x4 xc:red xc:lime xc:blue -depth 8 " + q(d / "three.tif")) == 0 &&
             sh("convert -size 5x3 gradient:red-blue -depth 8 " + q(d / "one.png")) == 0;
    });
    ASSERT_FALSE(made.empty()) << "ImageMagick could not make the sources";
    // Each case works on copies, so nothing a job does to its inputs can reach the shared fixture.
    for (const char* name : {"three.tif", "one.png"}) fs::copy_file(made / name, root / "in" / name);
    // The order is relied on: cases use sources[0] as the three-page TIFF and sources[1] as the
    // PNG.
    sources = {(root / "in" / "three.tif").string(), (root / "in" / "one.png").string()};
  }
  // Settings shared by the jobs. Prefix and suffix are emptied so that the mask alone names the
  // output: three.tif becomes out/three_x.tif.
  pav::TMainSettings base() {
    pav::TMainSettings s;
    s.SetDefault();
    s.dest_ext = "tif";
    s.mask_prefix = s.mask_suffix = "";
    s.mask = "<filename>_x";
    s.lower_case_ext = true;
    s.replace_ask_skip = 1;
    s.copy_if_same = false;
    s.save_places = {{"local", (root / "out").string(), "", 2, 0}};
    s.page_memory_mb = GetParam();
    return s;
  }
  // Takes the settings by value because it sets use_file_list on its own copy; this has to happen
  // before write_job_settings stores them. The list and settings go to temp, the action file and
  // log to root.
  std::string run(pav::TMainSettings s, const std::vector<std::string>& actions) {
    pav::platform::write_text_file(temp / "qvpjob.txt", sources, TextEncoding::Utf16LE);
    s.use_file_list = (temp / "qvpjob.txt").string();
    const fs::path cfg = temp / "qvpjob.cfg", act = root / "job.act", log = root / "job.log";
    pav::test::write_job_settings(s, cfg);
    pav::platform::write_text_file(act, actions, TextEncoding::Utf16LE);
    // A case may run more than one job on the same log path; without this the text returned could
    // hold lines of an earlier job.
    fs::remove(log);
    pav::test::run_engine({"1", cfg.string(), act.string(), log.string()});
    // The log is UTF-16LE; as UTF-8 it can be searched with ordinary string literals.
    return pav::platform::utf16le_to_utf8(pav::platform::read_file_bytes(log));
  }
  // Counts matches that do not overlap, since the search resumes behind each hit. `part` must not
  // be empty, or the search would never advance.
  static int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + part.size())) ++n;
    return n;
  }
  // Takes strings rather than paths so that a page selector such as "[1]" can follow the name.
  // compare prints the number of differing pixels on stderr, hence 2>&1, and null: drops the
  // difference picture. Anything but a plain 0, an error message included, counts as different.
  static bool same_pixels(const std::string& a, const std::string& b) {
    return sh("test \"$(compare -metric AE '" + a + "' '" + b + "' null: 2>&1)\" = 0") == 0;
  }
  // Nothing the job made is left in the temporary folder but its list.
  void expect_temp_clean() {
    // run() also puts qvpjob.cfg in this folder, and only .txt files are excused, so the check
    // requires the settings file to be gone once the job ends.
    for (auto& e : fs::recursive_directory_iterator(temp))
      if (e.is_regular_file()) EXPECT_EQ(e.path().extension(), ".txt") << e.path();
  }
  fs::path root, temp;
  std::vector<std::string> sources;
};

TEST_P(Actions, CommentsAndJpegRepairGiveTheSourcePages) {
  auto s = base();
  // Two of the TIFF's three pages are processed, which gives two sizes in the output and no "Page
  // 3" heading in the log.
  s.pages_limit = 2;
  // The first three lines must do nothing: had the commented-out resize run, the pages would not
  // keep their 6x4 size.
  const std::string log = run(s, {"# note", "", "//resize(10;10;2;0;0;1)", "jpeg_repair(80)"});
  const fs::path three = root / "out" / "three_x.tif", one = root / "out" / "one_x.tif";
  ASSERT_TRUE(fs::exists(three)) << log;
  ASSERT_TRUE(fs::exists(one)) << log;
  EXPECT_EQ(sh("test \"$(identify -format '%wx%h,' " + q(three) + ")\" = 6x4,6x4,"), 0);
  for (int i : {0, 1})
    EXPECT_TRUE(same_pixels(sources[0] + "[" + std::to_string(i) + "]", three.string() + "[" + std::to_string(i) + "]"));
  EXPECT_TRUE(same_pixels(sources[1], one.string()));
  EXPECT_EQ(count(log, "     Page 1:#"), 1) << log;
  EXPECT_EQ(count(log, "     Page 2:#"), 1) << log;
  EXPECT_EQ(count(log, "     Page 3:"), 0) << log;
  // Two TIFF pages and the single PNG page make three. The PNG gets no page heading, which is why
  // "Page 1" is counted once above.
  EXPECT_EQ(count(log, "     JPEG Artifacts Remove...Done#"), 3) << log;
  EXPECT_EQ(count(log, "note"), 0) << log;
  EXPECT_EQ(count(log, " _done"), 2) << log;
  expect_temp_clean();
}

TEST_P(Actions, FailingLinesFailTheFileAndWriteNothing) {
  const auto before = fs::last_write_time(sources[1]);
  // Four ways to fail: an unknown name, one argument too many, a space before the bracket (logged
  // as part of the name), and CHANGE_TO(), logged as "null". Each line is reported for each page,
  // so one failure does not stop the lines after it.
  const std::string log = run(base(), {"frobnicate(2)", "exposure(1;2)", "resize (1;1)", "CHANGE_TO()"});
  for (const char* line : {"     frobnicate...Fail#", "     exposure...Fail (exposure takes 1 argument, not 2)#",
                           "     resize ...Fail#", "     null...Fail#"})
    EXPECT_EQ(count(log, line), 4) << line << log;  // three TIFF pages and the PNG
  // The result is given per file, not per page: one for the TIFF and one for the PNG.
  EXPECT_EQ(count(log, " _fail"), 2) << log;
  EXPECT_TRUE(fs::is_empty(root / "out")) << log;
  EXPECT_EQ(fs::last_write_time(sources[1]), before);
  EXPECT_TRUE(fs::exists(sources[0]));
  expect_temp_clean();
}

TEST_P(Actions, RunEndingLineNamesItsReason) {
  const std::string log = run(base(), {"bc(5)"});
  // The missing second argument is read as an empty text. The message comes once per source, 2 in
  // all, where the failing lines of the previous case were logged once per page, 4 in all: this
  // error ends the file's run at once.
  EXPECT_EQ(count(log, "Error: Could not apply editing action(s) (bc(5): argument 2 (\"\") is not a whole number)"), 2)
      << log;
  EXPECT_EQ(count(log, " _fail"), 2) << log;
  EXPECT_TRUE(fs::is_empty(root / "out")) << log;
  expect_temp_clean();
}

TEST_P(Actions, OnlyTheChosenPagesGetTheActions) {
  auto s = base();
  s.multipage_actions = 1;
  s.actions_pages = "2";
  // Only the TIFF stays, so the log holds one series of pages and the counts below need no
  // allowance for the PNG.
  sources.resize(1);
  const std::string log = run(s, {"jpeg_repair(80)"});
  // One unbroken string proves the order: pages 1 and 3 have headings with nothing under them, and
  // the action stands under page 2.
  EXPECT_NE(log.find("     Page 1:#     Page 2:#     JPEG Artifacts Remove...Done#     Page 3:#"),
            std::string::npos)
      << log;
  EXPECT_EQ(count(log, "JPEG Artifacts Remove"), 1) << log;
  // Pages that were not chosen are still written; only the action passes them by.
  EXPECT_EQ(sh("test \"$(identify -format '%w,' " + q(root / "out" / "three_x.tif") + ")\" = 6,6,6,"), 0) << log;
}

TEST_P(Actions, GeometryLinesGiveTheirSizesAndTheResolution) {
  ASSERT_EQ(sh("convert -size 100x80 gradient:red-blue -depth 8 " + q(root / "in" / "geo.png")), 0);
  sources = {(root / "in" / "geo.png").string()};
  auto s = base();
  s.scale_koef = 2;  // pixel sizes of the scaled actions are halved
  const std::string log = run(s, {"crop(20;20;20;20)", "canvas_size(90;90;5;255;255;255)", "add_border(10;0;0;0;0)",
                                  "square(1;0;0;0;3)", "rotate(90;0;0;0;-1)", "mirror(0)", "auto_crop(1;0;0;0;0;5)",
                                  "auto_rotate(0;0;0;0;0;2)", "resize(200;200;2;0;0;1)", "jpeg_resize(100000;80)",
                                  "resize2(1;2;150;2;1;0;0;0)"});
  // resize2 has no entry in this list; it is covered by the absence of "...Fail" and by the final
  // size and resolution.
  for (const char* name : {"Crop", "Canvas Size", "Border", "Auto Square", "Rotate", "Mirror", "Auto Crop",
                           "Auto Rotate", "Resize", "Jpeg Resize"})
    EXPECT_NE(log.find(std::string("     ") + name + "...Done#"), std::string::npos) << name << log;
  EXPECT_EQ(count(log, "...Fail"), 0) << log;
  // crop 10 a side: 80 x 60; canvas 90 x 90; border 5: 100 x 100; ... resize2 2 x 1 inches at
  // 150 dpi over the ratio 2: 150 x 75 at 150 dpi.
  const fs::path out = root / "out" / "geo_x.tif";
  ASSERT_TRUE(fs::exists(out)) << log;
  // resize2 takes the height first: 1;2 gives a picture 150 wide and 75 high.
  EXPECT_EQ(pav::test::shell_output("identify -format '%wx%h %x' " + q(out)), "150x75 150") << log;

  // Per centimetre: 118.11 gives 300 dpi.
  const std::string log2 = run(base(), {"resize2(1;1;118,11;2;2;0;0;0)"});
  // The first job's geo_x.tif was not removed, so the new size also shows that the job replaced
  // it.
  EXPECT_EQ(pav::test::shell_output("identify -format '%wx%h %x %U' " + q(out)), "300x300 300 PixelsPerInch") << log2;
}

TEST_P(Actions, SplitAsTheLastLineGivesItsTilesAsPages) {
  ASSERT_EQ(sh("convert -size 100x80 gradient:red-blue -depth 8 " + q(root / "in" / "geo.png")), 0);
  sources = {(root / "in" / "geo.png").string()};
  const fs::path out = root / "out" / "geo_x.tif";
  // Two rows and three columns: 80 / 2 gives 40, and 100 / 3 gives 33, 33 and a last column of 34
  // that takes the remainder.
  std::string log = run(base(), {"split(2;3)"});
  EXPECT_NE(log.find("     Split...Done#"), std::string::npos) << log;
  // tiffinfo prints one width line per TIFF page, a page count that does not rest on ImageMagick.
  // grep ends its number with a line break, hence "6\n".
  EXPECT_EQ(pav::test::shell_output("tiffinfo " + q(out) + " 2>/dev/null | grep -c 'Image Width'"), "6\n") << log;
  EXPECT_EQ(pav::test::shell_output("identify -format '%wx%h,' " + q(out)), "33x40,33x40,34x40,33x40,33x40,34x40,");
  // Tiles are numbered row by row, so index 5 is the last one, starting at x = 33 + 33 = 66 and y
  // = 40.
  EXPECT_EQ(sh("test \"$(compare -metric AE " + q(root / "in" / "geo.png") + "[34x40+66+40] " + q(out) +
               "[5] null: 2>&1)\" = 0"),
            0);
  // Without this the check below could read the tiles of the first job.
  fs::remove(out);
  // With a line after it, split no longer yields pages: the output is one whole 100x80 picture.
  log = run(base(), {"split(2;3)", "mirror(0)"});
  EXPECT_EQ(pav::test::shell_output("identify -format '%wx%h,' " + q(out)), "100x80,") << log;
}

TEST_P(Actions, CloneGivesASheetOfFittedCopies) {
  ASSERT_EQ(sh("convert -size 100x80 xc:red -depth 8 " + q(root / "in" / "geo.png")), 0);
  sources = {(root / "in" / "geo.png").string()};
  const fs::path out = root / "out" / "geo_x.tif";
  // 2 x 3 inches at 300 dpi, 2 rows and 3 columns of 300 x 300 cells, each copy 300 x 240 at y 30.
  const std::string log = run(base(), {"clone(2;3;-1;2;1;2;3;0;0;255;1)"});
  EXPECT_NE(log.find("     Clone...Done#"), std::string::npos) << log;
  EXPECT_EQ(pav::test::shell_output("identify -format '%wx%h' " + q(out)), "900x600") << log;
  // The first cell's copy covers y 30 to 269, so y 10 is background and y 150 is picture. The last
  // cell starts at (600, 300) and its copy ends at y 569, so (850, 580) is background again.
  EXPECT_EQ(pav::test::shell_output("convert " + q(out) +
                                    " -format '%[pixel:p{150,10}] %[pixel:p{150,150}] %[pixel:p{850,580}]' info:"),
            "srgb(0,0,255) srgb(255,0,0) srgb(0,0,255)");
}

// One job per family of colour and effect actions; the written TIFF read by ImageMagick.
TEST_P(Actions, ColourToneEffectShadowAndStylizeLines) {
  // A row is one job. In the shadow rows a 10-pixel margin makes 100 into 120, so (5, 5) lies in
  // the red margin and (10, 10) is the picture's first pixel. In the stylize row the expected
  // colour is the inverse: 255 - 10 = 245, 255 - 100 = 155, 255 - 200 = 55.
  struct Row {
    const char* source;  // convert's recipe for in/src.png
    std::vector<std::string> lines;
    int x, y;
    const char* pixel;  // "r,g,b" at (x, y), as ImageMagick reads the result
    const char* size;
  } rows[] = {
      {"-size 8x6 xc:red", {"hue_sat(180;0)", "exposure(0)", "photo_filter(0;255;255;255;100;0)"}, 3, 2, "0,128,128",
       "8x6"},
      {"-size 8x6 xc:'rgb(200,100,50)'", {"hls(0;0;-100)", "white_balance(0;0;0)"}, 1, 1, "116,116,116", "8x6"},
      {"-size 9x7 xc:'rgb(86,170,171)'", {"posterize(100)", "mosaic(4)", "twist(7)"}, 8, 6, "127,127,255", "9x7"},
      {"-size 100x100 xc:blue", {"add_shadow2(0;10;255;0;0;255;255;255;0;1)"}, 5, 5, "255,0,0", "120x120"},
      {"-size 100x100 xc:blue", {"add_shadow2(0;10;255;0;0;255;255;255;0;1)"}, 10, 10, "0,0,255", "120x120"},
      {"-size 8x6 xc:'rgb(10,100,200)'", {"stylize2(29;100)", "stylize(14)", "CHANGE_TO_TRUE"}, 4, 4, "245,155,55",
       "8x6"},
      {"-size 8x6 xc:'rgb(10,100,200)'", {"lightness(255)"}, 0, 0, "255,255,255", "8x6"},
  };
  const fs::path src = root / "in" / "src.png", out = root / "out" / "src_x.tif";
  sources = {src.string()};
  for (const Row& r : rows) {
    // The same path is rewritten for each row, so `sources` is set only once. The png24: prefix
    // forces plain RGB; a picture of one colour could otherwise be stored with a palette or as
    // grey.
    ASSERT_EQ(sh("convert " + std::string(r.source) + " -depth 8 png24:" + q(src)), 0);
    fs::remove(out);
    const std::string log = run(base(), r.lines);
    ASSERT_TRUE(fs::exists(out)) << r.lines[0] << log;
    const std::size_t head = log.find("Applying editing actions:");
    ASSERT_NE(head, std::string::npos) << log;
    // Counting is confined to the one log line that starts at the heading, so a "...Done#"
    // elsewhere in the log cannot make up for a missing action.
    EXPECT_EQ(count(log.substr(head, log.find("\r\n", head) - head), "...Done#"), static_cast<int>(r.lines.size())) << log;
    EXPECT_EQ(count(log, "...Fail"), 0) << log;
    EXPECT_EQ(pav::test::shell_output("identify -format '%wx%h' " + q(out)), r.size) << r.lines[0];
    const std::string at = std::to_string(r.x) + "," + std::to_string(r.y);
    // ImageMagick gives channels from 0 to 1; 255 * p + 0.5 cut to an integer rounds to the
    // nearest 8-bit level.
    EXPECT_EQ(pav::test::shell_output("convert " + q(out) + " -format '%[fx:int(255*p{" + at + "}.r+0.5)],%[fx:int(255*p{" +
                                      at + "}.g+0.5)],%[fx:int(255*p{" + at + "}.b+0.5)]' info:"),
              r.pixel)
        << r.lines[0];
  }
  // invert is ImageMagick's -negate, pixel for pixel.
  ASSERT_EQ(sh("convert -size 64x48 gradient:red-blue -depth 8 png24:" + q(src)), 0);
  fs::remove(out);
  const std::string log = run(base(), {"invert"});
  EXPECT_NE(log.find("     Invert...Done#"), std::string::npos) << log;
  ASSERT_EQ(sh("convert " + q(src) + " -negate " + q(root / "negated.png")), 0);
  EXPECT_TRUE(same_pixels((root / "negated.png").string(), out.string())) << log;
  expect_temp_clean();
}

// The colour keys and the picture watermarks through the engine, pixels read by ImageMagick.
TEST_P(Actions, ColourKeysAndPictureWatermarks) {
  const fs::path src = root / "in" / "src.png", wm = root / "wm.png", bg = root / "bg.png";
  const fs::path out = root / "out" / "src_x.tif";
  sources = {src.string()};
  ASSERT_EQ(sh("convert -size 200x100 xc:red -depth 8 png24:" + q(src)), 0);
  ASSERT_EQ(sh("convert -size 50x20 xc:white -depth 8 png24:" + q(wm)), 0);
  ASSERT_EQ(sh("convert -size 300x200 xc:'rgb(0,0,255)' -depth 8 png24:" + q(bg)), 0);
  // The lines work in order: red turns green first, then the white 50x20 picture is laid in the
  // bottom right corner, at x = 200 - 50 = 150 and y = 100 - 20 = 80. The two pixels checked below
  // lie on either side of that corner.
  std::string log = run(base(), {"color_replace(255;0;0;0;255;0;50)",
                                 "watermark3(" + wm.string() + ";100;100;100;100;0;0)"});
  ASSERT_TRUE(fs::exists(out)) << log;
  EXPECT_NE(log.find("     Selective Color Change...Done#"), std::string::npos) << log;
  EXPECT_NE(log.find("     Image Watermark...Done#"), std::string::npos) << log;
  // Reads whatever file is at `out` when called, so the same helper serves the later background
  // job.
  const auto at = [&](int x, int y) {
    const std::string p = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
    return pav::test::shell_output("convert " + q(out) + " -format '%[fx:int(255*" + p + ".r+0.5)],%[fx:int(255*" + p +
                                   ".g+0.5)],%[fx:int(255*" + p + ".b+0.5)]' info:");
  };
  EXPECT_EQ(at(150, 80), "255,255,255");
  EXPECT_EQ(at(149, 79), "0,255,0");
  // A missing watermark picture fails its line, and so the file.
  fs::remove(out);
  log = run(base(), {"watermark(" + (root / "none.png").string() + ";0;0;100;0)"});
  EXPECT_NE(log.find("     Image Watermark...Fail"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(out)) << log;
  // The page over a larger background: the background's size, the page centred on it.
  log = run(base(), {"static_background(" + bg.string() + ";50;50;100;0)"});
  ASSERT_TRUE(fs::exists(out)) << log;
  EXPECT_EQ(pav::test::shell_output("identify -format '%wx%h' " + q(out)), "300x200");
  // (300 - 200) / 2 and (200 - 100) / 2 are both 50, so the page starts at (50, 50) and (49, 49)
  // is still background. The page is red here because this job has no colour change.
  EXPECT_EQ(at(50, 50), "255,0,0");
  EXPECT_EQ(at(49, 49), "0,0,255");
  EXPECT_NE(log.find("     Static Background...Done#"), std::string::npos) << log;
  expect_temp_clean();
}

// A text watermark and an outside-tool action through the engine: the text's ink lands where
// it is placed, and auto_contrast gives ImageMagick's -normalize of the source.
TEST_P(Actions, TextWatermarkAndToolActions) {
  const fs::path src = root / "in" / "src.png", out = root / "out" / "src_x.tif", im = root / "normalized.png";
  sources = {src.string()};
  ASSERT_EQ(sh("convert -size 300x200 xc:black -depth 8 png24:" + q(src)), 0);
  std::string log = run(base(), {"text_watermark2(IMG_###;20;30;100;DejaVu Sans;40;255;255;255;0;0;0;0;0;0;0;1)"});
  ASSERT_TRUE(fs::exists(out)) << log;
  EXPECT_NE(log.find("     Text Watermark...Done#"), std::string::npos) << log;
  // -trim cuts the black surround away, leaving the ink's width and height and its offset on the
  // page. The offsets are printed with a sign, which %d accepts.
  const std::string box = pav::test::shell_output("convert " + q(out) + " -trim -format '%w %h %X %Y' info:");
  int w = 0, h = 0, x = 0, y = 0;
  ASSERT_EQ(std::sscanf(box.c_str(), "%d %d %d %d", &w, &h, &x, &y), 4) << box;
  EXPECT_NEAR(x, 22, 3) << box;  // the bitmap's 1-pixel margin, then the glyph's side bearing
  EXPECT_GT(w, 100) << box;      // IMG_001: seven glyphs of 40 points
  EXPECT_NEAR(h, 38, 4) << box;  // capitals and the underscore below the baseline
  fs::remove(out);
  // The greys span only 60 to 180, so stretching them must change the picture; a source already
  // running from 0 to 255 could pass with nothing done.
  ASSERT_EQ(sh("convert -size 64x48 gradient:'rgb(60,60,60)'-'rgb(180,180,180)' -depth 8 png24:" + q(src)), 0);
  log = run(base(), {"auto_contrast"});
  ASSERT_TRUE(fs::exists(out)) << log;
  EXPECT_NE(log.find("     auto_contrast...Done#"), std::string::npos) << log;
  ASSERT_EQ(sh("convert " + q(src) + " -normalize -depth 8 png24:" + q(im)), 0);
  // The tool's own TIFF round trip rounds a few levels otherwise.
  EXPECT_GE(pav::test::magick_metric("PSNR", im.string(), out), 45) << log;
  expect_temp_clean();
}

// The suffix depends only on zero or non-zero: -1 becomes "InMemory". GoogleTest needs unique
// names, so another non-zero budget would need a name of its own here.
INSTANTIATE_TEST_SUITE_P(Budgets, Actions, ::testing::Values(-1, 0),
                         [](const auto& info) { return info.param ? "InMemory" : "BudgetZero"; });

}  // namespace actions_e2e_test
