// The reduced JPEG decode for a first action that shrinks the page: which DCT scale N/8 keeps
// twice the target (orientation 5 to 8 swapping the axes), and a page list that decodes by the
// hint, turns the page upright, reports the full size and goes back to full decodes when told.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/services/page_list.h"
#include "engine/services/shrink_hint.h"
#include "imagecore/codecs/jpeg/jpeg.h"
#include "imagecore/container/startup.h"
#include "tests/support/magick_checks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

TEST(JpegScale, SmallestEighthThatKeepsTheSize) {
  struct Case {
    int w, h, min_w, min_h, n;
  } cases[] = {
      {3000, 2000, 2048, 1366, 6},  // 2250 x 1500
      {3000, 2000, 1500, 1000, 4},  // exactly half
      {3000, 2000, 1501, 1000, 5},  // one pixel more than half
      {3000, 2000, 2, 2, 1},        // a tiny target: 375 x 250
      {3000, 2000, 0, 0, 1},
      {3000, 2000, 3000, 2000, 8},  // the full size only
      {3000, 2000, 4000, 10, 8},    // more than the image holds
      {1001, 999, 126, 125, 1},     // sides round up: 126 x 125
      {1, 1, 1, 1, 1},
      {0, 10, 1, 1, 8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PxJpegScaleEighths(c.w, c.h, c.min_w, c.min_h), c.n) << c.w << "x" << c.h << " >= " << c.min_w << "x" << c.min_h;
}

TEST(ShrinkHint, TwiceTheTargetInTheStoredAxes) {
  struct Case {
    const char* what;
    int w, h, orientation;
    bool upright;
    int tw, th;
    TPavShrinkHint want;  // empty: full decode
  } cases[] = {
      {"landscape", 3000, 2000, 1, true, 1024, 683, {2048, 1366, 3000, 2000}},
      {"turned by 6: upright 2000 x 3000", 3000, 2000, 6, true, 683, 1024, {2048, 1366, 2000, 3000}},
      {"turned by 8", 3000, 2000, 8, true, 683, 1024, {2048, 1366, 2000, 3000}},
      {"turned by 5 (transpose)", 3000, 2000, 5, true, 100, 300, {600, 200, 2000, 3000}},
      {"upside down (3) keeps the axes", 3000, 2000, 3, true, 1024, 683, {2048, 1366, 3000, 2000}},
      {"6, but not turned on load", 3000, 2000, 6, false, 683, 1024, {}},
      {"6, not turned, stored-axes target", 3000, 2000, 6, false, 1024, 683, {2048, 1366, 3000, 2000}},
      {"tiny target", 3000, 2000, 1, true, 1, 1, {2, 2, 3000, 2000}},
      {"target larger than the source", 3000, 2000, 1, true, 4000, 3000, {}},
      {"target exactly half: nothing below 8/8 keeps twice it", 3000, 2000, 1, true, 1500, 1000, {}},
      {"one axis not shrunk by half (stretch)", 3000, 2000, 1, true, 1000, 1200, {}},
      {"no target", 3000, 2000, 1, true, 0, 683, {}},
      {"no source size", 0, 0, 1, true, 10, 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TPavShrinkHint h = shrink_hint(c.w, c.h, c.orientation, c.upright, c.tw, c.th);
    EXPECT_EQ(h.empty(), c.want.empty());
    if (c.want.empty()) continue;
    EXPECT_EQ(h.min_width, c.want.min_width);
    EXPECT_EQ(h.min_height, c.want.min_height);
    EXPECT_EQ(h.full_width, c.want.full_width);
    EXPECT_EQ(h.full_height, c.want.full_height);
  }
}

// A 640 x 480 JPEG, red in its stored top-left corner, stored on its side (orientation 6):
// upright it is 480 x 640 with the red corner at the top right.
TEST(ShrinkHint, PageListDecodesReducedAndUpright) {
  if (!test::have_tool("convert") || !test::have_tool("exiftool")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and exiftool";
  PxInitialize();
  const fs::path dir = test::unique_temp_dir("pav_shrink_hint");
  const fs::path jpg = dir / "turned.jpg";
  ASSERT_EQ(test::quiet("convert -size 640x480 xc:blue -fill red -draw 'rectangle 0,0 159,119' -quality 95 " +
                        test::quoted(jpg) + " && exiftool -q -overwrite_original -Orientation#=6 " + test::quoted(jpg)),
            0);
  const TPavHeader header = read_header(jpg.string());
  ASSERT_EQ(header.orientation, 6);
  ASSERT_EQ(header.width, 640);
  // Upright target 60 x 80: twice it is 120 x 160 upright, 160 x 120 stored: scale 2/8.
  TPavLoadOptions options;
  options.shrink = shrink_hint(header.width, header.height, header.orientation, true, 60, 80);
  ASSERT_FALSE(options.shrink.empty());
  TPavPageList pages(std::int64_t(1) << 30);
  pages.open_file(jpg.string(), 1, options, header.content_type);
  const auto red_top_right = [](TPxBitmap& b) {
    const TRGB c = b.GetPixels(b.GetWidth() - 3, 2), o = b.GetPixels(2, b.GetHeight() - 3);
    return c.r > 200 && c.b < 60 && o.b > 200 && o.r < 60;
  };
  {
    TPavPage& page = pages.at(0);
    EXPECT_EQ(page.bitmap->GetWidth(), 120);
    EXPECT_EQ(page.bitmap->GetHeight(), 160);
    EXPECT_EQ(page.full_width, 480);
    EXPECT_EQ(page.full_height, 640);
    EXPECT_TRUE(red_top_right(*page.bitmap));
  }
  pages.drop_shrink_hint();
  TPavPage& page = pages.at(0);
  EXPECT_EQ(page.bitmap->GetWidth(), 480);
  EXPECT_EQ(page.bitmap->GetHeight(), 640);
  EXPECT_EQ(page.full_width, 0);
  EXPECT_TRUE(red_top_right(*page.bitmap));
  pages.clear();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pav
