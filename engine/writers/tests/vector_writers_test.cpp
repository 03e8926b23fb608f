// The texts the vector and SVG writers build themselves, and the page files of several pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/services/temp_names.h"
#include "engine/writers/page_files.h"
#include "engine/writers/pav_convert.h"
#include "engine/writers/svg_writers.h"
#include "engine/writers/vector_writers.h"
#include "imagecore/container/startup.h"
#include "platform/text.h"
#include "settings/main_settings.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

// The unit is the length of one dot, 25.4 / dpi in millimetres or 1 / dpi in inches, cut and not
// rounded: 25.4 / 300 = 0.08466 gives 0.0846, where rounding would give 0.0847. Zero and negative
// resolutions give the same texts as 300.
TEST(VectorWriterTexts, DrawingUnitIsCutToFourDecimals) {
  struct Row {
    int dpi;
    bool inches;
    const char* text;
  } rows[] = {
      {300, false, "0.0846"}, {300, true, "0.0033"}, {72, false, "0.3527"}, {72, true, "0.0138"},
      {0, false, "0.0846"},   {-5, true, "0.0033"},  {1, false, "25.4000"}, {254, false, "0.1000"},
  };
  for (const Row& r : rows) EXPECT_EQ(drawing_unit_text(r.dpi, r.inches), r.text) << r.dpi << " " << r.inches;
}

TEST(VectorWriterTexts, EmbeddedSvgLines) {
  // The whole text is compared, so a changed space or line end fails here. The picture argument
  // goes into the data URI unchanged.
  const std::string plain = svg_embedded_text(2, 1, "image/png", "UElD", nullptr);
  EXPECT_EQ(plain,
            "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"\r\n"
            "  viewBox=\"0 0 2 1\" width=\"2\" height=\"1\"\r\n"
            "  xmlns=\"http://www.w3.org/2000/svg\">\r\n"
            "  <image xlink:href=\"data:image/png;base64,UElD\" height=\"100%\" width=\"100%\"/>\r\n"
            "</svg>\r\n");
  const std::string mask = "TUFTSw==";
  // The mask's URI carries the same type as the picture, image/jpeg here, since the function takes
  // one type for both.
  EXPECT_EQ(svg_embedded_text(2, 1, "image/jpeg", "UElD", &mask),
            "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"\r\n"
            "  viewBox=\"0 0 2 1\" width=\"2\" height=\"1\"\r\n"
            "  xmlns=\"http://www.w3.org/2000/svg\">\r\n"
            "  <defs>\r\n"
            "    <mask id=\"a\" maskUnits=\"userSpaceOnUse\"\r\n"
            "        maskContentUnits=\"userSpaceOnUse\">\r\n"
            "      <image width=\"2px\" height=\"1px\"\r\n"
            "        xlink:href=\"data:image/jpeg;base64,TUFTSw==\">\r\n"
            "      </image>\r\n"
            "    </mask>\r\n"
            "  </defs>\r\n"
            "  <image style=\"mask: url(#a);\" xlink:href=\"data:image/jpeg;base64,UElD\" height=\"100%\" width=\"100%\"/>\r\n"
            "</svg>\r\n");
}

// Each test gets a directory of its own with the engine's temp folder inside it. The converter
// holds a pointer to the settings, so what a test changes in them after SetUp counts for its next
// conversion.
class VectorWriterPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PxInitialize(); }
  void SetUp() override {
    dir = test::unique_temp_dir("pav_vecwriters");
    fs::create_directories(dir / "tmp");
    set_engine_temp_folder((dir / "tmp").string());
    s.SetDefault();
    // With this option each page gets a file of its own and an entry in TempFiles, which the tests
    // below count.
    s.multipage_option = 1;
    s.ras2vec_option = 2;
    c.pSettings = &s;
  }
  void TearDown() override {
    set_engine_temp_folder("");
    // With an error code remove_all does not throw, so a failed clean-up cannot fail the test.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  TMainSettings s;
  TPavConvert c;
};

TEST_F(VectorWriterPages, EveryPageIsListedWithItsIndex) {
  if (std::system("command -v convert >/dev/null && command -v potrace >/dev/null") != 0)
    PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and potrace";
  const std::string src = (dir / "three.tif").string();
  // Each page with something to trace (a page of one colour has nothing, and fails).
  ASSERT_EQ(std::system(("convert -size 40x30 -fill black xc:red -draw 'rectangle 2,2 9,9' xc:white -draw 'rectangle 5,5 20,20' "
                         "xc:blue -draw 'rectangle 30,20 35,25' '" + src + "'").c_str()),
            0);
  for (const char* ext : {"svg", "dxf"}) {
    SCOPED_TRACE(ext);
    s.dest_ext = ext;
    // Raster SVG embeds the pages, so only the dxf pass depends on the pages having something to
    // trace.
    s.svg_raster = true;
    s.svg_raster_lossless = true;
    c.s_file = src;
    c.o_file = (dir / (std::string("out.") + ext)).string();
    c.file_name = src;
    const TResult written = c.Convert();
    ASSERT_TRUE(written.ok()) << written.reason;
    // The same converter runs both passes, so a count of 3 in the second also shows that the list
    // starts afresh. It is an ASSERT because the loop below indexes up to 2.
    ASSERT_EQ(c.TempFiles.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(c.TempFiles[i].page, i);
      EXPECT_TRUE(fs::exists(c.TempFiles[i].name)) << c.TempFiles[i].name;
      EXPECT_EQ(fs::path(c.TempFiles[i].name).extension(), std::string(".") + ext);
    }
  }
}

TEST_F(VectorWriterPages, AFailedPageFailsTheFileWhateverFollows) {
  if (std::system("command -v convert >/dev/null") != 0) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
  const std::string src = (dir / "three.tif").string();
  ASSERT_EQ(std::system(("convert -size 8x6 xc:red xc:lime xc:blue '" + src + "'").c_str()), 0);
  struct Row {
    int fails;           // the page whose writer reports failure, 1-based; 0 for none
    int unwritten;       // the page whose writer reports success but leaves no file
    const char* reason;
  } rows[] = {{2, 0, "page 2: no ink"}, {0, 1, "page 1: the page was not written"}, {0, 3, "page 3: the page was not written"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reason);
    // A new converter for each row keeps the page entries of one row out of the next.
    TPavConvert one;
    one.pSettings = &s;
    one.s_file = src;
    one.o_file = (dir / "out.svg").string();
    int calls = 0;
    const TResult rc = write_page_files(one, [&](TPavPage&, const std::string& file, std::string* why) {
      ++calls;
      // Calls are counted from 1, so a 0 in the row matches no page.
      if (calls == r.fails) {
        *why = "no ink";
        return false;
      }
      // For the unwritten page the callback still returns true, so write_page_files has to notice
      // the missing file by itself.
      if (calls != r.unwritten) std::ofstream(file) << "page";
      return true;
    });
    EXPECT_EQ(rc.outcome, TOutcome::Failed);
    EXPECT_EQ(rc.reason, r.reason);
    // One of the two numbers is 0 in each row, so the sum is the page at which writing must stop:
    // 2, 1 and 3 calls.
    EXPECT_EQ(calls, r.fails + r.unwritten);  // nothing after the failed page is written
    // The rows share one output name. A page 1 file left by the first row could hide that the
    // second row writes none.
    for (const auto& f : one.TempFiles) fs::remove(f.name);
  }
}

}  // namespace
}  // namespace pav
