// Raster routes that the road choice does not reach from a job (readers call them with a
// converter of their own), run through the direct converter; outputs read by ImageMagick.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/direct/comic_pages.h"
#include "engine/direct/pav_direct.h"
#include "engine/direct/tests/direct_test_helpers.h"
#include "settings/main_settings.h"
#include "tests/support/temp_dir.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using test::have_program;
using test::program_output;
using test::put_file;
using test::run_argv;

// Converts small generated pictures with the direct converter and reads the results back through
// outside programs, checking pixel size, colour and what is left on disk. Each test gets a new
// temp folder, default settings and a converter of its own, and begins by looking for the program
// it needs. direct() points the converter at a source and an output and keeps the full result, so
// a failed assertion can print the reason. The comic test goes past the converter and calls the
// unpacking function itself with lowered limits.
class RasterRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    root = test::unique_temp_dir("pav_raster_routes");
    s.SetDefault();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  TOutcome direct(const fs::path& src, const fs::path& out) {
    d.pSettings = &s;
    d.s_file = src.string();
    d.o_file = out.string();
    result = d.Direct();
    return result.outcome;
  }
  fs::path root;
  TMainSettings s;
  TPavDirect d;
  TResult result;  // of the last direct()
};

TEST_F(RasterRoutes, SvgToPngDrawsAtFourHundredDotsPerInchAtZoomHundred) {
  if (!have_program("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
  const fs::path svg = root / "card.svg", png = root / "card.png";
  put_file(svg,
           "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='50mm' viewBox='0 0 100 50'>"
           "<rect width='100' height='50' fill='navy'/><circle cx='50' cy='25' r='20' fill='gold'/></svg>");
  // At zoom 100, 100 mm is 100 / 25.4 * 400 = 1574.8 dots and 50 mm is 787.4; the expected
  // 1575x788 shows that part dots are rounded up.
  s.vector_zoom = 100;
  ASSERT_EQ(direct(svg, png), TOutcome::Ok) << result.reason;
  EXPECT_EQ(program_output({"identify", "-format", "%wx%h", png.string()}, root), "1575x788");
  // Pixel (787,394) is the middle of the picture, inside the circle, so it must be gold
  // (255,215,0) and not the navy behind it.
  EXPECT_EQ(program_output({"convert", png.string(), "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]",
                            "-crop", "1x1+787+394", "info:"},
                           root),
            "255,215,0");
  // Half the zoom gives 787.4 by 393.7 dots, again rounded up. The first PNG is still there, so
  // this run must also replace it.
  s.vector_zoom = 50;
  ASSERT_EQ(direct(svg, png), TOutcome::Ok) << result.reason;
  EXPECT_EQ(program_output({"identify", "-format", "%wx%h", png.string()}, root), "788x394");
  // A drawing that is no SVG fails and leaves nothing.
  put_file(svg, "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect");
  // Without this the PNG of the run before would still be found by the check below.
  fs::remove(png);
  EXPECT_NE(direct(svg, png), TOutcome::Ok);
  EXPECT_FALSE(fs::exists(png));
}

TEST_F(RasterRoutes, HdrPicturesBecomeRgbPngAndTiff) {
  if (!have_program("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
  const fs::path hdr = root / "sky.hdr";
  ASSERT_EQ(run_argv({"convert", "-size", "40x30", "gradient:skyblue-orange", hdr.string()}), 0);
  for (const char* ext : {".png", ".tif"}) {
    SCOPED_TRACE(ext);
    const fs::path out = root / (std::string("sky") + ext);
    ASSERT_EQ(direct(hdr, out), TOutcome::Ok) << result.reason;
    EXPECT_EQ(program_output({"identify", "-format", "%wx%h %[colorspace]", out.string()}, root), "40x30 sRGB");
  }
}

TEST_F(RasterRoutes, ComicMembersOverTheCapsAreLeftOut) {
  if (!have_program("bsdtar")) PAV_SKIP_WITHOUT_TOOL() << "needs bsdtar";
  const fs::path tree = root / "tree";
  fs::create_directories(tree);
  put_file(tree / "small.jpg", std::string(100, 'a'));
  put_file(tree / "big.jpg", std::string(5000, 'b'));
  put_file(tree / "other.jpg", std::string(200, 'c'));
  const fs::path cbz = root / "book.cbz";
  ASSERT_EQ(run_argv({"bsdtar", "--format", "zip", "-cf", cbz.string(), "-C", tree.string(), "small.jpg", "big.jpg",
                      "other.jpg"}),
            0);
  const fs::path folder = root / "unpacked";
  fs::create_directories(folder);
  std::string why;
  ComicLimits caps;
  // Of the 100, 5000 and 200 byte members just big.jpg is over this. The other two come back
  // sorted by path, not in archive order.
  caps.max_member_bytes = 1000;
  std::vector<ComicMember> got = unpack_comic_members(cbz.string(), folder.string(), caps, why);
  ASSERT_EQ(got.size(), 2u) << why;
  EXPECT_EQ(got[0].path, "other.jpg");
  EXPECT_EQ(got[1].path, "small.jpg");
  EXPECT_NE(why.find("larger"), std::string::npos) << why;
  // The total cap stops the rest; the count cap too.
  fs::remove_all(folder);
  fs::create_directories(folder);
  why.clear();
  caps = ComicLimits{};
  // Members count in archive order: small.jpg takes 100 of 250, and neither big.jpg (5000) nor
  // other.jpg (200) fits after it. In name order small.jpg would not be the one that stays.
  caps.max_total_bytes = 250;
  got = unpack_comic_members(cbz.string(), folder.string(), caps, why);
  ASSERT_EQ(got.size(), 1u) << why;
  EXPECT_EQ(got[0].path, "small.jpg");
  // The folder is emptied so that the file count at the end sees the last unpacking alone.
  fs::remove_all(folder);
  fs::create_directories(folder);
  caps = ComicLimits{};
  caps.max_members = 1;
  EXPECT_EQ(unpack_comic_members(cbz.string(), folder.string(), caps, why).size(), 1u);
  // Nothing but the members' own files is ever made.
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) files += e.is_regular_file();
  // Three files in the tree, the archive itself, and the one member allowed by the count cap.
  EXPECT_EQ(files, 3u + 1u + 1u);
}

}  // namespace
}  // namespace pav
