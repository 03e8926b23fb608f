// Actions that must do what they say or say why not, through the built pavengine8: watermark
// and background pictures made by ImageMagick, cjxl and avifenc (and cut or junk ones), sizes
// that cannot be reached, settings that change nothing. Results are read by ImageMagick.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/direct/tests/direct_test_helpers.h"
#include "platform/text.h"
#include "tests/support/engine_job.h"
#include "tests/support/engine_job_test.h"
#include "tests/support/magick_checks.h"

namespace action_mends_e2e_test {

namespace fs = std::filesystem;
using pav::test::get_file;
using pav::test::have_program;
using pav::test::program_output;
using pav::test::put_file;
using pav::test::run_argv;

class ActionMends : public pav::test::EngineJobTest {
 protected:
  void SetUp() override {
    EngineJobTest::SetUp();
    page = root / "in" / "page.png";
    result = root / "out" / "page.png";
    if (!have_program("convert")) return;
    // A grey 80 x 60 page, written as PNG so that it comes back exactly.
    ASSERT_EQ(run_argv({"convert", "-size", "80x60", "xc:#808080", page.string()}), 0);
  }
  // The page through `actions`; the page's log entry.
  std::string edit(const std::vector<std::string>& actions) {
    fs::remove_all(root / "out");
    fs::create_directories(root / "out");
    const fs::path act = root / "job.act";
    pav::platform::write_text_file(act, actions, pav::platform::TextEncoding::Utf16LE);
    pav::TMainSettings s = job_settings("png");
    const std::string log =
        pav::test::run_engine_job(s, {page.string()}, temp, root / "job.log", 120000, {}, act);
    return pav::test::log_entry(log, page.string());
  }
  // ImageMagick's colour of a pixel of the result.
  std::string pixel(int x, int y) {
    return program_output({"convert", result.string(), "-format",
                           "%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]", "info:"},
                          root);
  }
  fs::path page, result;
};

TEST_F(ActionMends, WatermarkPicturesAreDrawnWithTheirAlphaOrFailTheLineSayingWhy) {
  for (const char* t : {"convert", "cjxl", "avifenc", "djxl", "avifdec"})
    if (!have_program(t)) PAV_SKIP_WITHOUT_TOOL() << "needs " << t;
  // The logo: a red square with a transparent right half, 20 x 20.
  const fs::path logo = root / "logo.png";
  ASSERT_EQ(run_argv({"convert", "-size", "20x20", "xc:none", "-fill", "red", "-draw", "rectangle 0,0 9,19", logo.string()}),
            0);
  const fs::path jxl = root / "logo.jxl", avif = root / "logo.avif", cut = root / "cut.png", junk = root / "junk.png";
  ASSERT_EQ(run_argv({"cjxl", "-d", "0", logo.string(), jxl.string()}), 0);
  ASSERT_EQ(run_argv({"avifenc", "-l", logo.string(), avif.string()}), 0);
  const std::string bytes = get_file(logo);
  put_file(cut, bytes.substr(0, bytes.size() * 2 / 3));
  put_file(junk, "this is no picture at all");

  // Drawn at (30, 20) at its own size: the left half red, the right half the grey page.
  for (const fs::path& p : {logo, jxl, avif}) {
    SCOPED_TRACE(p.filename().string());
    const std::string entry = edit({"watermark3(" + p.string() + ";30;20;100;100;0;1)"});
    EXPECT_NE(entry.find("Image Watermark...Done"), std::string::npos) << entry;
    ASSERT_TRUE(fs::exists(result)) << entry;
    EXPECT_EQ(pixel(32, 30), "srgb(255,0,0)");
    EXPECT_EQ(pixel(47, 30), "srgb(128,128,128)");
    EXPECT_EQ(pixel(5, 5), "srgb(128,128,128)");
  }
  // Not drawn: the line fails with its reason, the file writes nothing.
  const struct {
    std::string line, reason;
  } fails[] = {
      {"watermark(" + cut.string() + ";30;20;100;0)", "(the picture \"cut.png\" cannot be read"},
      {"watermark(" + junk.string() + ";30;20;100;0)", "(the picture \"junk.png\" cannot be read"},
      {"watermark(" + (root / "none.png").string() + ";30;20;100;0)", "(the picture \"none.png\" was not found)"},
      {"watermark(" + logo.string() + ";30;20;100;1;2;3)", "(watermark takes 5 or 9 arguments, not 7)"},
      {"static_background(" + junk.string() + ";0;0;100;0)", "(the picture \"junk.png\" cannot be read"},
  };
  for (const auto& f : fails) {
    SCOPED_TRACE(f.line);
    const std::string entry = edit({f.line});
    EXPECT_NE(entry.find("...Fail " + f.reason), std::string::npos) << entry;
    EXPECT_NE(entry.find("_fail"), std::string::npos) << entry;
    EXPECT_FALSE(fs::exists(result)) << entry;
  }
}

TEST_F(ActionMends, AJpegTargetSizeOfZeroOrLessIsRefusedSayingSo) {
  if (!have_program("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
  for (const char* size : {"-5", "0"}) {
    SCOPED_TRACE(size);
    const std::string entry = edit({std::string("jpeg_resize(") + size + ";500)"});
    EXPECT_NE(entry.find("Fail (the target file size must be above 0 KB, not " + std::string(size) + " KB)"),
              std::string::npos)
        << entry;
    EXPECT_FALSE(fs::exists(result)) << entry;
  }
}

TEST_F(ActionMends, HueAndSaturationOfZeroLeaveThePictureExactly) {
  if (!have_program("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
  // A picture of many colours, 160 x 120.
  ASSERT_EQ(run_argv({"convert", "-size", "160x120", "-seed", "7", "plasma:", "-depth", "8", page.string()}), 0);
  const std::string entry = edit({"hue_sat(0;0)"});
  ASSERT_TRUE(fs::exists(result)) << entry;
  EXPECT_EQ(pav::test::magick_metric("AE", page.string(), result), 0) << entry;
  // A real change still changes it.
  edit({"hue_sat(40;0)"});
  EXPECT_GT(pav::test::magick_metric("AE", page.string(), result), 1000);
}

}  // namespace action_mends_e2e_test
