// Pyramid TIFFs cut by ImageMagick from a known picture: the rebuilt level is that picture.
#include "engine/readers/pyramid_tiff.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/readers/tests/own_reader_fixture.h"
#include "imagecore/io/global_settings.h"

namespace pav::testing {
namespace {

class PyramidTiff : public OwnReader {
 protected:
  // Tiles of 256 x 256 of `picture`, row after row, as tile files; their names.
  std::vector<std::string> tiles(const std::string& picture, const std::string& prefix) {
    EXPECT_EQ(RunTool({"convert", picture, "-crop", "256x256", "+repage", dir / (prefix + "_%02d.png")}), 0);
    std::vector<std::string> names;
    for (int i = 0; std::filesystem::exists(dir / (prefix + "_" + (i < 10 ? "0" : "") + std::to_string(i) + ".png")); ++i)
      names.push_back(dir / (prefix + "_" + (i < 10 ? "0" : "") + std::to_string(i) + ".png"));
    return names;
  }
  std::string pyramid(const std::vector<std::string>& pages) {
    const std::string tif = dir / "p.tif";
    std::vector<std::string> args{"convert"};
    args.insert(args.end(), pages.begin(), pages.end());
    args.insert(args.end(), {"-depth", "8", "-compress", "lzw", tif});
    EXPECT_EQ(RunTool(args), 0);
    return tif;
  }
};

TEST_F(PyramidTiff, TheLargestCompleteLevelReplacesThePyramid) {
  if (!tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and tiffinfo";
  const std::string big = dir / "big.png", small = dir / "small.png", next = dir / "next.png";
  ASSERT_EQ(RunTool({"convert", "-size", "511x511", "plasma:", "-seed", "3", "-depth", "8", "PNG24:" + big}), 0);
  ASSERT_EQ(RunTool({"convert", big, "-resize", "256x256!", "PNG24:" + small}), 0);
  ASSERT_EQ(RunTool({"convert", big, "-resize", "1021x1021!", "PNG24:" + next}), 0);
  std::vector<std::string> pages{small};
  const auto level1 = tiles(big, "a");
  ASSERT_EQ(level1.size(), 4u);  // 256 and 255 wide and high
  pages.insert(pages.end(), level1.begin(), level1.end());
  std::vector<std::string> level2 = tiles(next, "b");
  ASSERT_EQ(level2.size(), 16u);
  // The third level is one tile short: the second stays the result.
  pages.insert(pages.end(), level2.begin(), level2.end() - 1);
  const std::string tif = pyramid(pages);
  tjp_tif2tif(tif);
  out = tif;
  ExpectSame(decoded(), MagickRGBA(big, dir), 0, "rebuilt level");

  // The third level whole: it is the result, unless the size gate refuses its canvas, which ends
  // the rebuild with the second.
  std::vector<std::string> whole{small};
  whole.insert(whole.end(), level1.begin(), level1.end());
  whole.insert(whole.end(), level2.begin(), level2.end());
  tjp_tif2tif(pyramid(whole));
  ExpectSame(decoded(), MagickRGBA(next, dir), 0, "third level");
  {
    TPxGlobalSettings& gate = GlobalSettingsInstance();
    const std::int64_t side = gate.MaxImageSide;
    gate.MaxImageSide = 1000;
    tjp_tif2tif(pyramid(whole));
    gate.MaxImageSide = side;
  }
  ExpectSame(decoded(), MagickRGBA(big, dir), 0, "level before the gate");

  // Without one complete level the file is left as it was.
  const std::string cut = pyramid({small, level1[0], level1[1], level1[2]});
  const Bytes before = ReadFile(cut);
  tjp_tif2tif(cut);
  EXPECT_EQ(ReadFile(cut), before);
}

}  // namespace
}  // namespace pav::testing
