// Whole-slide images: an Aperio slide made by vips (a tiled pyramid of four levels, its first
// description "Aperio ...") read at the job's level or the nearest one below, each equal to
// vips's own OpenSlide load of that level; files that are no slide fail cleanly.
#include "engine/readers/slide_readers.h"

#include <filesystem>

#include "engine/readers/tests/own_reader_fixture.h"

namespace pav {
namespace {

using namespace pav::testing;

class SlideReaders : public OwnReader {
 protected:
  static bool slide_tools() { return tools() && HaveTool("vips") && HaveTool("tiffset"); }
  // A 512 x 512 Aperio slide: levels of 512, 256, 128 and 64 pixels a side, whole tiles each
  // (OpenSlide 3.4 reads a level smaller than one tile unreliably).
  Bytes make_slide() {
    const std::string png = dir / "src.png", svs = dir / "made.svs";
    EXPECT_EQ(RunTool({"convert", "-seed", "3", "-size", "512x512", "plasma:fractal", png}), 0);
    EXPECT_EQ(RunTool({"vips", "tiffsave", png, svs, "--tile", "--tile-width", "64", "--tile-height", "64", "--pyramid",
                       "--compression", "deflate"}),
              0);
    EXPECT_EQ(RunTool({"tiffset", "-d", "0", "-s", "270", "Aperio Image Library v10.0.0 | AppMag = 20", svs}), 0);
    return ReadFile(svs);
  }
  Rgba vips_level(int level) {
    const std::string ref = dir / "ref.tif";
    EXPECT_EQ(RunTool({"vips", "tiffsave", src + "[level=" + std::to_string(level) + "]", ref}), 0);
    return MagickRGBA(ref, dir);
  }
};

TEST_F(SlideReaders, LevelFromTheJobOrTheNearestBelow) {
  if (!slide_tools()) PAV_SKIP_WITHOUT_TOOL() << "needs vips, tiffset, ImageMagick and tiffinfo";
  const Bytes slide = make_slide();
  const TReaderFn& svs = built_in_readers().at("svs_read");
  ASSERT_EQ(run(svs, "s.svs", slide), 0) << r.error_text;  // level 0
  struct Case { int job_level, level; };
  for (const Case& c : {Case{2, 2}, Case{9, 3}, Case{0, 0}}) {
    SCOPED_TRACE(c.job_level);
    settings.svs_level = c.job_level;
    std::filesystem::remove(out);
    ASSERT_TRUE(r.Read().ok()) << r.error_text;
    EXPECT_EQ(r.used_reader(), "svs_read");
    ExpectSame(decoded(), vips_level(c.level), 0, "level " + std::to_string(c.level));
  }
  // Past the pyramid: refused with the reason; -1 is the full resolution.
  EXPECT_EQ(svs(r, 4), 1);
  EXPECT_NE(r.error_text.find("no level 4"), std::string::npos) << r.error_text;
  std::filesystem::remove(out);
  ASSERT_EQ(svs(r, -1), 0) << r.error_text;
  EXPECT_NE(tiffinfo().find("Image Width: 512 Image Length: 512"), std::string::npos);

  // scn_level 0 turns the slide route of .scn off.
  settings.scn_level = 0;
  std::filesystem::remove(out);
  EXPECT_EQ(run(built_in_readers().at("scn_read"), "s.scn", slide), 1);
  EXPECT_FALSE(std::filesystem::exists(out));
  settings.scn_level = 1;
  ASSERT_EQ(run(built_in_readers().at("scn_read"), "s.scn", slide), 0) << r.error_text;
  EXPECT_NE(tiffinfo().find("Image Width: 512 Image Length: 512"), std::string::npos);
}

TEST_F(SlideReaders, FilesThatAreNoSlideFailCleanly) {
  if (!slide_tools()) PAV_SKIP_WITHOUT_TOOL() << "needs vips, tiffset, ImageMagick and tiffinfo";
  const Bytes slide = make_slide();
  const TReaderFn& svs = built_in_readers().at("svs_read");
  EXPECT_EQ(run(svs, "junk.svs", Bytes(5000, 'I')), 1);
  EXPECT_FALSE(r.error_text.empty());
  EXPECT_FALSE(std::filesystem::exists(out));
  for (int k = 1; k < 6; ++k) {
    const Bytes cut(slide.begin(), slide.begin() + std::ptrdiff_t(slide.size() * std::size_t(k) / 6));
    if (run(svs, "cut.svs", cut) != 0) EXPECT_FALSE(std::filesystem::exists(out)) << k;
  }
}

}  // namespace
}  // namespace pav
