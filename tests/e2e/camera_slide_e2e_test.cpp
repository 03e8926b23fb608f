// Camera raw and whole-slide sources as a user meets them: one pavengine8 job of a DNG and an
// Aperio slide into BMP. The DNG comes out as dcraw_emu develops it with the job's options, the
// slide at the job's level (or the nearest one below) as vips loads that level.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imagecore/codecs/tests/camera_raw_fixture.h"
#include "imagecore/codecs/tests/small_codec_helpers.h"
#include "settings/main_settings.h"
#include "tests/support/engine_job.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace camera_slide_e2e_test {

namespace fs = std::filesystem;

TEST(CameraAndSlides, JobOfADngAndASlideToBmp) {
  for (const char* tool : {"dcraw_emu", "vips", "tiffset", "exiftool"})
    if (!pav::testing::HaveMagick() || !pav::testing::HaveTool(tool)) PAV_SKIP_WITHOUT_TOOL() << "needs " << tool << " and ImageMagick";
  const fs::path root = pav::test::unique_temp_dir("pav_e2e_camera_slides");
  const fs::path temp = pav::test::engine_sandbox(root);
  fs::create_directories(root / "in");
  fs::create_directories(root / "out");
  pav::testing::TempDir work;
  const std::string dng = (root / "in" / "shot.dng").string(), svs = (root / "in" / "slide.svs").string();
  pav::testing::WriteFile(dng, pav::testing::camera::MakeDng(1));
  const std::string png = work / "src.png";
  ASSERT_EQ(pav::testing::RunTool({"convert", "-seed", "5", "-size", "256x256", "plasma:fractal", png}), 0);
  ASSERT_EQ(pav::testing::RunTool({"vips", "tiffsave", png, svs, "--tile", "--tile-width", "32", "--tile-height", "32",
                                   "--pyramid", "--compression", "deflate"}),
            0);
  ASSERT_EQ(pav::testing::RunTool({"tiffset", "-d", "0", "-s", "270", "Aperio Image Library v10.0.0", svs}), 0);

  pav::TMainSettings s;
  s.SetDefault();
  s.dest_ext = "bmp";
  s.mask_prefix = s.mask_suffix = "";
  s.mask = "<filename>";
  s.raw_interpolation = 1;
  s.raw_white_balance = 3;
  s.raw_auto_color = s.raw_denoise = false;
  s.svs_level = 9;  // past the pyramid's 4 levels: the smallest, level 3
  s.save_places = {{"local", (root / "out").string(), "", 2, 0}};
  const std::string log = pav::test::run_engine_job(s, {dng, svs}, temp, root / "job.log", 120000);
  for (const std::string& src : {dng, svs})
    EXPECT_NE(pav::test::log_entry(log, src).find(" _done"), std::string::npos) << src << "\n" << log;

  const std::string copy = work / "ref.dng";
  pav::testing::WriteFile(copy, pav::testing::camera::MakeDng(1));
  ASSERT_EQ(pav::testing::RunTool({"dcraw_emu", "-W", "-o", "1", "-w", "-q", "2", copy}), 0);
  pav::testing::ExpectSame(pav::testing::MagickRGBA((root / "out" / "shot.bmp").string(), work),
                           pav::testing::MagickRGBA(copy + ".ppm", work), 0, "DNG");
  const std::string level = work / "level.tif";
  ASSERT_EQ(pav::testing::RunTool({"vips", "tiffsave", svs + "[level=3]", level}), 0);
  const pav::testing::Rgba slide = pav::testing::MagickRGBA((root / "out" / "slide.bmp").string(), work);
  EXPECT_EQ(slide.px.size(), std::size_t(32) * 32 * 4);
  pav::testing::ExpectSame(slide, pav::testing::MagickRGBA(level, work), 0, "slide level 3");
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace camera_slide_e2e_test
