// Colour keys and image watermarks: mask values at the edges of their ranges, placement of an
// overlay on a base by per cent and in pixels, fitting, turning with the corners left to the base,
// and the blend beside ImageMagick's composite.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/actions/colour_keys.h"
#include "engine/actions/tests/geometry_test_support.h"
#include "imagecore/container/color.h"
#include "engine/actions/watermarks.h"
#include "imagecore/proc/colour_models.h"
#include "tests/support/magick_checks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using test::pixel;
using test::run_line;
using test::size_of;

std::unique_ptr<TPxBitmap> flat(int w, int h, TRGB c) {
  auto img = std::make_unique<TPxBitmap>(w, h, px24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img->SetPixels_px24RGB(x, y, c);
  return img;
}
constexpr TRGB kBlack{0, 0, 0}, kWhite{255, 255, 255};

// The bounding box "x,y wxh" of the pixels of `b` that are not black.
std::string lit_box(TPxBitmap& b) {
  int x0 = b.GetWidth(), y0 = b.GetHeight(), x1 = -1, y1 = -1;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x)
      if (!(b.GetPixels(x, y) == kBlack)) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  if (x1 < 0) return "none";
  return std::to_string(x0) + "," + std::to_string(y0) + " " + std::to_string(x1 - x0 + 1) + "x" +
         std::to_string(y1 - y0 + 1);
}

class ColourKeys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PxInitialize(); }
};

TEST_F(ColourKeys, HsvMaskAtTheEndsOfItsRange) {
  // Equal to the key at tolerance 99: 255. A hue 0.3 of a turn away at tolerance 52: r = 1.5,
  // cut to 1, mask 0. A grey key compares saturation and value only.
  const TRGB red = PxCreateRGB(255, 0, 0);
  const TRGB away = PxHSVfToRGB(0.3, 1, 1);
  auto pic = std::make_unique<TPxBitmap>(3, 1, px24RGB);
  pic->SetPixels_px24RGB(0, 0, red);
  pic->SetPixels_px24RGB(1, 0, away);
  pic->SetPixels_px24RGB(2, 0, PxCreateRGB(128, 128, 128));
  auto m = colour_key_mask_hsv(*pic, red, 99, false);
  EXPECT_EQ(m->GetPixels_px8(0, 0), 255);
  m = colour_key_mask_hsv(*pic, red, 52, false);
  EXPECT_EQ(m->GetPixels_px8(1, 0), 0);
  // Grey key (128): the grey pixel matches fully, red (S distance 1) does not.
  m = colour_key_mask_hsv(*pic, PxCreateRGB(128, 128, 128), 50, false);
  EXPECT_EQ(m->GetPixels_px8(2, 0), 255);
  EXPECT_EQ(m->GetPixels_px8(0, 0), 0);
  // RGB: mean difference 30 at tolerance 51 gives 255 - 30 = 225.
  auto rgb = flat(1, 1, PxCreateRGB(100, 130, 160));
  m = colour_key_mask_rgb(*rgb, PxCreateRGB(70, 100, 130), 51);
  EXPECT_EQ(m->GetPixels_px8(0, 0), 225);
}

TEST_F(ColourKeys, ColorReplaceRecolours) {
  auto img = std::make_unique<TPxBitmap>(3, 1, px24RGB);
  img->SetPixels_px24RGB(0, 0, PxCreateRGB(255, 0, 0));
  img->SetPixels_px24RGB(1, 0, PxCreateRGB(128, 0, 0));
  img->SetPixels_px24RGB(2, 0, PxCreateRGB(0, 255, 0));
  ASSERT_TRUE(run_line("color_replace(255;0;0;0;0;255;50)", *img));
  EXPECT_EQ(pixel(*img, 0, 0), "0,0,255");
  // Dark red: its value differs from the key's, so the target (0,0,128) is mixed in partly.
  const TRGB dark = img->GetPixels(1, 0);
  EXPECT_GT(dark.b, 0);
  EXPECT_LT(dark.b, 128);
  EXPECT_EQ(pixel(*img, 2, 0), "0,255,0");  // a third of a turn away: untouched
}

TEST_F(ColourKeys, ReplaceBackgroundFromAToolDecodedPicture) {
  if (!test::have_tool("cwebp") || !test::have_tool("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs cwebp, ImageMagick";
  const fs::path dir = test::unique_temp_dir("pav_replace_bg");
  const fs::path png = dir / "bg.png", webp = dir / "bg.webp";
  ASSERT_EQ(test::quiet("convert -size 40x30 xc:'rgb(0,0,255)' " + test::quoted(png)), 0);
  ASSERT_EQ(test::quiet("cwebp -lossless " + test::quoted(png) + " -o " + test::quoted(webp)), 0);
  auto img = flat(100, 80, PxCreateRGB(0, 255, 0));
  img->SetPixels_px24RGB(99, 79, PxCreateRGB(255, 0, 0));
  // Unstretched: only the 40x30 overlap at the top left turns blue.
  std::string note;
  ASSERT_TRUE(run_line("replace_background(" + webp.string() + ";0;0;255;0;50)", *img, 1, &note)) << note;
  EXPECT_EQ(pixel(*img, 0, 0), "0,0,255");
  EXPECT_EQ(pixel(*img, 39, 29), "0,0,255");
  EXPECT_EQ(pixel(*img, 40, 29), "0,255,0");
  EXPECT_EQ(pixel(*img, 39, 30), "0,255,0");
  // Stretched: the whole key area, not the red pixel.
  ASSERT_TRUE(run_line("replace_background(" + webp.string() + ";1;0;255;0;50)", *img));
  EXPECT_EQ(pixel(*img, 98, 79), "0,0,255");
  EXPECT_EQ(pixel(*img, 99, 79), "255,0,0");
  // A missing or undecodable picture fails the line and leaves the image.
  EXPECT_FALSE(run_line("replace_background(" + (dir / "none.png").string() + ";1;0;255;0;50)", *img, 1, &note));
  EXPECT_NE(note.find("missing"), std::string::npos) << note;
  std::ofstream(dir / "junk.webp") << "not a picture";
  EXPECT_FALSE(run_line("replace_background(" + (dir / "junk.webp").string() + ";1;0;0;255;50)", *img));
  EXPECT_EQ(pixel(*img, 99, 79), "255,0,0");
  fs::remove_all(dir);
}

class Watermarks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PxInitialize(); }
};

TEST_F(Watermarks, PlacementByPerCentAndPixels) {
  struct Row {
    int x, y, ow, oh;
    bool absolute;
    double ratio;
    const char* box;
  } rows[] = {
      {100, 100, 50, 20, false, 1, "150,80 50x20"},  // flush with the bottom right
      {50, 50, 50, 20, false, 1, "75,40 50x20"},
      {0, 0, 50, 20, false, 1, "0,0 50x20"},
      {50, 50, 300, 150, false, 1, "0,0 200x100"},  // cut to the base
      {100, 100, 50, 20, true, 2, "50,50 25x10"},   // pixels divided by the ratio, overlay scaled too
      {190, 90, 50, 20, true, 1, "150,80 50x20"},   // kept inside
  };
  for (const Row& r : rows) {
    auto base = flat(200, 100, kBlack);
    auto over = flat(r.ow, r.oh, kWhite);
    const double saved = scale_ratio;
    scale_ratio = r.ratio;
    edit_watermark3(*base, *over, r.x, r.y, 100, {}, 100, 0, r.absolute, -1);
    scale_ratio = saved;
    EXPECT_EQ(lit_box(*base), r.box) << r.x << "," << r.y << " " << r.ow << "x" << r.oh;
  }
  // The oldest and the scaled forms place alike; watermark2's pixels are not divided.
  auto base = flat(200, 100, kBlack);
  auto over = flat(50, 20, kWhite);
  edit_watermark(*base, *over, 50, 50, 100, {}, 0);
  EXPECT_EQ(lit_box(*base), "75,40 50x20");
  base = flat(200, 100, kBlack);
  over = flat(50, 20, kWhite);
  scale_ratio = 2;
  edit_watermark2(*base, *over, 10, 10, 100, {}, 200, true);
  scale_ratio = 1;
  EXPECT_EQ(lit_box(*base), "10,10 100x40");
}

TEST_F(Watermarks, FitTurnOpacityAndKey) {
  // Fit 50 of 400x100 on 1000x800 fits into 500x400: 500x125.
  auto base = flat(1000, 800, kBlack);
  auto over = flat(400, 100, kWhite);
  edit_watermark3(*base, *over, 0, 0, 100, {}, 30, 0, true, 50);
  EXPECT_EQ(lit_box(*base), "0,0 500x125");

  // 45 degrees: the corners of the bounding box show the base, not the fill colour (taken from
  // the base's bottom-left pixel, which is set apart here).
  base = flat(200, 200, kBlack);
  base->SetPixels_px24RGB(0, 199, PxCreateRGB(0, 0, 255));
  over = flat(60, 60, kWhite);
  edit_watermark3(*base, *over, 50, 50, 100, {}, 100, 45, false, -1);
  int blue = 0;
  for (int y = 0; y < 199; ++y)
    for (int x = 0; x < 200; ++x) blue += base->GetPixels(x, y) == PxCreateRGB(0, 0, 255);
  EXPECT_EQ(blue, 0);
  EXPECT_EQ(pixel(*base, 100, 100), "255,255,255");
  EXPECT_EQ(pixel(*base, 100 - 40, 100 - 40), "0,0,0");  // inside the box, outside the diamond
  // A turn of 405 is the same as 45; -315 too.
  for (int a : {405, -315}) {
    auto b2 = flat(200, 200, kBlack);
    b2->SetPixels_px24RGB(0, 199, PxCreateRGB(0, 0, 255));
    auto o2 = flat(60, 60, kWhite);
    edit_watermark3(*b2, *o2, 50, 50, 100, {}, 100, a, false, -1);
    EXPECT_EQ(pixel(*b2, 60, 60), "0,0,0") << a;
    EXPECT_EQ(pixel(*b2, 100, 100), "255,255,255") << a;
  }

  // Opacity 0 leaves the base; opacity above 100 counts as 100.
  base = flat(20, 10, PxCreateRGB(10, 20, 30));
  over = flat(20, 10, kWhite);
  edit_watermark3(*base, *over, 50, 50, 0, {}, 100, 0, false, -1);
  EXPECT_EQ(pixel(*base, 5, 5), "10,20,30");
  edit_watermark3(*base, *over, 50, 50, 250, {}, 100, 0, false, -1);
  EXPECT_EQ(pixel(*base, 5, 5), "255,255,255");

  // A key colour: the overlay's key pixels leave the base visible.
  base = flat(20, 10, kBlack);
  over = flat(20, 10, PxCreateRGB(0, 255, 0));
  over->SetPixels_px24RGB(3, 3, kWhite);
  edit_watermark3(*base, *over, 50, 50, 100, {true, 0x00FF00, 10}, 100, 0, false, -1);
  EXPECT_EQ(pixel(*base, 0, 0), "0,0,0");
  EXPECT_EQ(pixel(*base, 3, 3), "255,255,255");
  base = flat(20, 10, kBlack);
  over = flat(20, 10, PxCreateRGB(0, 255, 0));
  over->SetPixels_px24RGB(3, 3, kWhite);
  edit_watermark(*base, *over, 50, 50, 100, {true, 0x00FF00, 10}, 0);
  EXPECT_EQ(pixel(*base, 0, 0), "0,0,0");
  EXPECT_EQ(pixel(*base, 3, 3), "255,255,255");
}

TEST_F(Watermarks, StaticBackgroundTakesTheBackgroundsSize) {
  auto image = flat(50, 20, kWhite);
  auto background = flat(200, 100, kBlack);
  edit_static_background(*image, *background, 100, 100, 100, {}, false);
  EXPECT_EQ(size_of(*image), "200x100");
  EXPECT_EQ(lit_box(*image), "150,80 50x20");
}

TEST_F(Watermarks, BlendBesideImageMagicksComposite) {
  if (!test::have_tool("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
  const fs::path dir = test::unique_temp_dir("pav_watermark_im");
  const fs::path base = dir / "base.png", wm = dir / "wm.png", im = dir / "im.png", ours = dir / "ours.png";
  ASSERT_EQ(test::quiet("convert -size 160x120 gradient:red-blue -depth 8 png24:" + test::quoted(base)), 0);
  ASSERT_EQ(test::quiet("convert -size 60x40 plasma:fractal -seed 3 -depth 8 png24:" + test::quoted(wm)), 0);
  ASSERT_EQ(test::quiet("convert " + test::quoted(base) + " " + test::quoted(wm) +
                        " -gravity SouthEast -compose blend -define compose:args=50 -composite -depth 8 png24:" +
                        test::quoted(im)),
            0);
  TPxBitmap b;
  TImageIO(&b).LoadFromFile(base.string());
  ASSERT_TRUE(run_line("watermark3(" + wm.string() + ";100;100;50;100;0;0)", b));
  test::save(b, ours);
  EXPECT_GE(test::magick_metric("PSNR", ours.string(), im), 48);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pav
