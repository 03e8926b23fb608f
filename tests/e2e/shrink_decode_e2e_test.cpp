// A JPEG whose first action shrinks it is decoded at a reduced DCT scale, through the built
// pavengine8: every result has the size of the full-size resize and stays within 40 dB PSNR of
// ImageMagick's Lanczos resize of the whole source (upright by its orientation tag); a job whose
// first action is a crop still cuts the full-size picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/main_settings.h"
#include "tests/support/cached_fixture.h"
#include "tests/support/engine_job.h"
#include "tests/support/magick_checks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace shrink_decode_e2e_test {

namespace fs = std::filesystem;
using pav::test::magick_metric;
using pav::test::quiet;
using pav::test::quoted;

class ShrinkDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pav::test::have_tool("convert") || !pav::test::have_tool("compare") || !pav::test::have_tool("exiftool"))
      PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and exiftool";
    root = pav::test::unique_temp_dir("pav_e2e_shrink");
    fs::create_directories(root / "out");
    temp = pav::test::engine_sandbox(root);
    // Landscape photos, and one stored landscape that its orientation tag turns upright (6).
    const char* recipe =
        "1600x1200 plasma seed 7 blur 0x1 q92; 1600x1200 gradient swirl 200 q92; the first with Orientation 6";
    dir = pav::test::cached_fixture_dir("shrink_sources", recipe, [](const fs::path& d) {
      return quiet("convert -size 1600x1200 plasma:fractal -seed 7 -blur 0x1 -quality 92 " + quoted(d / "plasma.jpg")) == 0 &&
             quiet("convert -size 1600x1200 gradient:red-blue -swirl 200 -quality 92 " + quoted(d / "swirl.jpg")) == 0 &&
             quiet("cp " + quoted(d / "plasma.jpg") + " " + quoted(d / "turned.jpg")) == 0 &&
             quiet("exiftool -q -overwrite_original -Orientation#=6 " + quoted(d / "turned.jpg")) == 0;
    });
    ASSERT_FALSE(dir.empty()) << "ImageMagick or exiftool could not make the sources";
  }
  // The job's action list on every source, written as lossless PNG; the log.
  std::string run(const std::vector<std::string>& actions) {
    pav::TMainSettings s = pav::test::local_job("png", root / "out");
    s.replace_ask_skip = 1;
    const fs::path act = root / "job.act";
    pav::platform::write_text_file(act, actions, pav::platform::TextEncoding::Utf16LE);
    std::vector<std::string> list;
    for (const char* n : {"plasma.jpg", "swirl.jpg", "turned.jpg"}) list.push_back((dir / n).string());
    fs::remove_all(root / "out");
    fs::create_directories(root / "out");
    return pav::test::run_engine_job(s, list, temp, root / "job.log", 120000, {}, act);
  }
  // ImageMagick's picture of `source` with `ops`, upright first.
  fs::path reference(const std::string& source, const std::string& ops) {
    const fs::path ref = root / ("ref_" + source + ".png");
    EXPECT_EQ(quiet("convert " + quoted(dir / (source + ".jpg")) + " -auto-orient " + ops + " " + quoted(ref)), 0);
    return ref;
  }
  static std::string size_of(const fs::path& p) {
    return pav::test::shell_output("identify -format '%wx%h' " + quoted(p) + " 2>/dev/null");
  }
  fs::path root, temp, dir;
};

TEST_F(ShrinkDecode, ThumbnailsMatchTheFullSizeResize) {
  struct Case {
    std::string line;  // 1600 x 1200 decoded at 4/8 and 5/8
    std::string magick, landscape, portrait;
  };
  for (const Case& c : {Case{"resize(400;400;1;4;0;0)", "-filter Lanczos -resize 400x400", "400x300", "300x400"},
                        Case{"resize2(500;500;-1;1;1;4;0;0)", "-filter Lanczos -resize 500x500", "500x375", "375x500"}}) {
    SCOPED_TRACE(c.line);
    const std::string log = run({c.line});
    for (const char* n : {"plasma", "swirl", "turned"}) {
      SCOPED_TRACE(n);
      const fs::path out = root / "out" / (std::string(n) + ".png");
      ASSERT_TRUE(fs::exists(out)) << log;
      EXPECT_EQ(size_of(out), std::string(n) == "turned" ? c.portrait : c.landscape);
      EXPECT_GE(magick_metric("PSNR", out.string(), reference(n, c.magick)), 40.0);
    }
  }
}

TEST_F(ShrinkDecode, CropFirstCutsTheFullSizePicture) {
  // 100 pixels off every edge of 1600 x 1200 leave 1400 x 1000; cut from a half-size decode they
  // would leave 600 x 400 and a 400 x 267 result.
  const std::string log = run({"crop(100;100;100;100)", "resize(400;400;1;4;0;0)"});
  const fs::path out = root / "out" / "plasma.png";
  ASSERT_TRUE(fs::exists(out)) << log;
  EXPECT_EQ(size_of(out), "400x286");
  EXPECT_GE(magick_metric("PSNR", out.string(),
                          reference("plasma", "-crop 1400x1000+100+100 +repage -filter Lanczos -resize 400x400")),
            40.0);
}

}  // namespace shrink_decode_e2e_test
