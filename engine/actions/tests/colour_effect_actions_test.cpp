// Colour, tone, depth, effect, shadow and stylize actions: golden pixels through the keyword
// table, the random effects by their statistics, the point operations on one and on eight row
// workers, and the actions beside ImageMagick's equivalents.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "engine/actions/effects.h"
#include "engine/actions/stylize.h"
#include "engine/actions/tests/geometry_test_support.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/row_bands.h"
#include "platform/tools.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using test::pixel;
using test::position_image;
using test::run_line;
using test::size_of;

// Runs action lines such as hue_sat(180;0) on small made-up bitmaps and checks the pixels, sizes
// and formats they leave. Most tests go through run_line, which changes the bitmap in place, so a
// test that needs the old state builds a second image or copies it first. flat and position_image
// supply inputs, pixel and same_bytes compare results, and stats_of sums up noise through means,
// spreads and correlations. Tests on BesideImageMagick also write their result to disk and measure
// it against what the convert command makes of the same source.
class ColourEffectActions : public ::testing::Test {
 protected:
  // GoogleTest calls this once per suite, ahead of its first test, so the library is set up before
  // any test makes a bitmap.
  static void SetUpTestSuite() { PxInitialize(); }
};

// Takes the colour as red, green, blue, but TRGB is filled blue first, so the three values go in
// reversed; every TRGB literal in these tests has that order.
std::unique_ptr<TPxBitmap> flat(int w, int h, int r, int g, int b) {
  auto img = std::make_unique<TPxBitmap>(w, h, px24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img->SetPixels_px24RGB(x, y, TRGB{std::uint8_t(b), std::uint8_t(g), std::uint8_t(r)});
  return img;
}

// Size and format are compared first, because the byte count per row is worked out from a alone
// and must hold for b too. A 40-pixel row at 24 bits compares 120 bytes; a 33-pixel row at 1 bit
// rounds up to 5.
bool same_bytes(TPxBitmap& a, TPxBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetPixelFormat() != b.GetPixelFormat())
    return false;
  // The pixels only: the padding at the end of a row holds anything.
  const size_t n = (static_cast<size_t>(a.GetWidth()) * static_cast<size_t>(a.GetBitCount()) + 7) / 8;
  for (int y = 0; y < a.GetHeight(); ++y)
    if (std::memcmp(a.GetScanLine(y), b.GetScanLine(y), n) != 0) return false;
  return true;
}

// Each row is one line, one input colour and the exact result. For instance photo_filter with 255,
// 128, 0 at full strength turns grey 200 into 200, 100, 0, since 200 * 128 / 255 is 100 after
// rounding.
TEST_F(ColourEffectActions, GoldenPixels) {
  // For exposure and posterize rows r, g and b are not one colour but three separate grey levels,
  // and expected lists their three results.
  struct Row {
    const char* line;
    int r, g, b;
    const char* expected;
  } rows[] = {
      {"hue_sat(180;0)", 255, 0, 0, "0,128,128"},
      {"hue_sat(0;-100)", 200, 100, 50, "116,116,116"},
      {"hls(-400;77;0)", 255, 0, 0, "154,0,102"},  // the shift wraps backwards past a turn
      {"exposure(100)", 0, 128, 255, "0,237,255"},
      {"exposure(0)", 3, 128, 250, "3,128,250"},
      {"posterize(100)", 0, 85, 86, "0,0,127"},
      {"posterize(100)", 170, 171, 255, "127,255,255"},
      {"photo_filter(0;255;128;0;100;0)", 200, 200, 200, "200,100,0"},
      {"photo_filter(0;255;128;0;0;1)", 20, 40, 60, "20,40,60"},
      {"stylize2(29;100)", 10, 100, 200, "245,155,55"},
      {"stylize2(19;0)", 10, 100, 200, "10,100,200"},
      {"lightness(255)", 10, 100, 200, "255,255,255"},
      {"darkness(255)", 10, 100, 200, "0,0,0"},
      {"white_balance(0;0;0)", 10, 100, 200, "10,100,200"},
      {"white_balance(5;50;100)", 10, 100, 200, "20,200,255"},
      {"convert_to_black_white(6)", 10, 100, 200, "10,100,200"},
      {"invert", 10, 100, 200, "245,155,55"},
      {"CHANGE_TO_NEGATIVE", 10, 100, 200, "245,155,55"},
      {"CHANGE_TO_HIGH", 10, 100, 200, "10,100,200"},
      {"CHANGE_TO_GRAY24", 255, 255, 255, "255,255,255"},
      {"stylize(14)", 10, 100, 200, "10,100,200"},
  };
  for (const Row& r : rows) {
    // Three pixels in a row hold the three inputs of the exposure and posterize rows.
    auto img = flat(3, 2, r.r, r.g, r.b);
    if (std::string(r.line).rfind("exposure", 0) == 0 || std::string(r.line).rfind("posterize", 0) == 0)
      for (int x = 0; x < 3; ++x) {
        // Column 0 gets the level in r, column 1 the one in g and column 2 the one in b. With
        // posterize(100), the inputs 0, 85, 86 and 170, 171, 255 thus sit on both sides of each
        // step between the output levels 0, 127 and 255.
        const int v = x == 0 ? r.r : x == 1 ? r.g : r.b;
        for (int y = 0; y < 2; ++y) img->SetPixels_px24RGB(x, y, TRGB{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)});
      }
    ASSERT_TRUE(run_line(r.line, *img)) << r.line;
    // Reads the second row, so an action that handled just the first row would show.
    std::string got = pixel(*img, 0, 1);
    // The same prefix test as above: here the red values of the three columns form the result, one
    // per input level.
    if (std::string(r.line).rfind("exposure", 0) == 0 || std::string(r.line).rfind("posterize", 0) == 0)
      got = std::to_string(img->GetPixels(0, 1).r) + "," + std::to_string(img->GetPixels(1, 1).r) + "," +
            std::to_string(img->GetPixels(2, 1).r);
    EXPECT_EQ(got, r.expected) << r.line;
  }
}

// Pins how arguments are limited or rounded by comparing a line with a direct call: stylize2 stops
// at 50 either way, bc contrast stops at 100, and a negative contrast of -20 equals Contrast(-4),
// a fifth of it.
TEST_F(ColourEffectActions, LinesThatEqualOtherLines) {
  // An empty function in same means that the line must succeed and yet leave the image as it was,
  // which is what zero and negative strengths do here.
  struct Pair {
    const char* line;
    std::function<void(TPxBitmap&)> same;
  } pairs[] = {
      {"bc(0;-20)", [](TPxBitmap& b) { TImageProc(&b).Contrast(-4); }},
      {"bc(0;150)", [](TPxBitmap& b) { TImageProc(&b).Contrast(100); }},
      {"bc(30;0)", [](TPxBitmap& b) { TImageProc(&b).IntensityRGBAll(30, 30, 30); }},
      {"stylize2(19;51)", [](TPxBitmap& b) { edit_stylize2(b, 19, 50); }},
      {"stylize2(19;-51)", [](TPxBitmap& b) { edit_stylize2(b, 19, -50); }},
      {"twist(13)", [](TPxBitmap& b) { edit_twist(b, 10); }},
      {"twist(7)", [](TPxBitmap&) {}},
      {"split_blur(0)", [](TPxBitmap&) {}},
      {"split_blur(-3)", [](TPxBitmap&) {}},
      {"mosaic(-5)", [](TPxBitmap&) {}},
      {"ripple_random(-4)", [](TPxBitmap&) {}},
      {"ripple_tooth(-4)", [](TPxBitmap&) {}},
      {"ripple_triangle(0)", [](TPxBitmap&) {}},
      {"spray(-3)", [](TPxBitmap&) {}},
      {"color_noise(-2)", [](TPxBitmap&) {}},
      {"mono_noise(0)", [](TPxBitmap&) {}},
      {"trace(0)", [](TPxBitmap&) {}},
      {"add_shadow(0;0;0;0;0;255;255;255)", [](TPxBitmap&) {}},
      {"stylize(0)", [](TPxBitmap&) {}},
  };
  for (const Pair& p : pairs) {
    const std::string line = p.line;
    // Two equal images, one for the line and one for the direct call, because both work in place.
    auto a = position_image(40, 30), b = position_image(40, 30);
    ASSERT_TRUE(run_line(line, *a)) << line;
    p.same(*b);
    EXPECT_TRUE(same_bytes(*a, *b)) << line;
  }
}

// Some lines keep a 1-bit page, some widen it to 24 bits and some reduce a colour page to 1 bit. A
// changed format matters to whatever action comes next on the page.
TEST_F(ColourEffectActions, PixelFormatsTheActionsLeave) {
  struct Row {
    const char* line;
    TPxPixelFormat in, out;
  } rows[] = {
      {"stylize2(0;50)", px1g, px1g},
      {"stylize2(40;50)", px1g, px1g},
      {"stylize(14)", px1g, px24RGB},
      {"stylize2(19;50)", px1g, px24RGB},
      {"CHANGE_TO_2", px24RGB, px1g},
      {"convert_to_black_white(4;128)", px24RGB, px1g},
      {"remove_noise(3;1)", px24RGB, px1g},
  };
  for (const Row& r : rows) {
    auto img = position_image(16, 8, r.in);
    // The copy keeps the 1-bit pixels from before the line, which replaces them in the image
    // itself.
    auto before = TPxBitmap::CreateCopy(img.get());
    ASSERT_TRUE(run_line(r.line, *img)) << r.line;
    EXPECT_EQ(int(img->GetPixelFormat()), int(r.out)) << r.line;
    // stylize(14) widens the page but must not alter a colour, so row 3 is compared with the copy
    // pixel by pixel.
    if (std::string(r.line) == "stylize(14)")
      for (int x = 0; x < 16; ++x) EXPECT_EQ(pixel(*img, x, 3), pixel(*before, x, 3)) << r.line;
  }
  for (const char* line : {"CHANGE_TO_GRAY", "CHANGE_TO_GRAY24"}) {
    auto grey = position_image(16, 8);
    ASSERT_TRUE(run_line(line, *grey));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) {
        // Equal channels are what counts as grey here; the grey level itself is not checked by
        // this loop.
        const TRGB c = grey->GetPixels(x, y);
        EXPECT_TRUE(c.r == c.g && c.g == c.b) << line << " " << x << "," << y;
      }
  }
}

// Every own effect makes a narrower page 24-bit before its row loop (a grey or 1-bit page was
// read past its rows).
TEST_F(ColourEffectActions, OwnEffectsWorkOnAnyPixelFormat) {
  // The strengths are all other than zero, since a line that does nothing could return before it
  // changes the format.
  const char* lines[] = {"hue_sat(30;20)", "auto_white", "exposure(30)", "photo_filter(0;255;0;0;50;1)",
                         "split_blur(2)", "color_noise(10)", "fisheye(30)", "mosaic(3)", "twist(20)",
                         "trace(2)", "solorize(50)", "posterize(50)", "ripple_tooth(3)", "spray(2)",
                         "stylize(13)", "stylize2(13;50)", "add_shadow2(4;6;0;0;0;255;255;255;1;1)"};
  for (TPxPixelFormat f : {px1g, px8g, px16g, px48RGB, pxCMYK})
    for (const char* line : lines) {
      // A width of 33 is no multiple of 8, so a 1-bit row ends inside a byte: 33 bits need 5
      // bytes, while the 24-bit row needs 99.
      auto img = position_image(33, 17, f);
      ASSERT_TRUE(run_line(line, *img)) << line << " format " << int(f);
      EXPECT_EQ(img->GetPixelFormat(), px24RGB) << line << " format " << int(f);
    }
}

TEST_F(ColourEffectActions, MendedChannelGains) {
  // No blue anywhere: the blue gain stays 1 instead of 0 / 0.
  auto img = flat(8, 8, 200, 100, 0);
  // One darker pixel, red 100 and green 50, gives the picture a second level. Both levels must
  // come out unchanged, blue staying 0 in each.
  img->SetPixels_px24RGB(0, 0, TRGB{0, 50, 100});
  ASSERT_TRUE(run_line("auto_white", *img));
  EXPECT_EQ(pixel(*img, 3, 3), "200,100,0");
  EXPECT_EQ(pixel(*img, 0, 0), "100,50,0");
}

// tile(3) on 100 pixels makes tiles of 100 / 3 = 33, which leaves one column and one row over. The
// sheet keeps its size, so that rest has to be filled as well.
TEST_F(ColourEffectActions, TilesAndTheirRest) {
  auto img = position_image(100, 100);
  ASSERT_TRUE(run_line("tile(3)", *img));
  EXPECT_EQ(size_of(*img), "100x100");
  // 33-pixel tiles; the rest column, row and corner start a tile again.
  for (auto [x, y] : {std::pair{33, 0}, {66, 66}, {99, 0}, {0, 99}, {99, 99}, {99, 33}})
    EXPECT_EQ(pixel(*img, x, y), pixel(*img, 0, 0)) << x << "," << y;
  // Points inside later tiles must equal the point at the same place in the first: (77, 45) falls
  // on (11, 12).
  for (auto [x, y] : {std::pair{40, 10}, {77, 45}})
    EXPECT_EQ(pixel(*img, x, y), pixel(*img, x % 33, y % 33)) << x << "," << y;
  // Guards the checks above, which a sheet of one single colour would pass too.
  EXPECT_NE(pixel(*img, 32, 0), pixel(*img, 0, 0));
  std::string note;
  // Zero tiles cannot divide the side, so the line must fail and give a reason in note.
  EXPECT_FALSE(run_line("tile(0)", *img, 1, &note));
  EXPECT_FALSE(note.empty());
}

TEST_F(ColourEffectActions, ShadowCanvases) {
  auto src = position_image(100, 100);
  auto img = position_image(100, 100);
  // Shadow red, background white, blur 0, distance 10, all around.
  ASSERT_TRUE(run_line("add_shadow2(0;10;255;0;0;255;255;255;0;1)", *img));
  // The distance of 10 is added on all four sides: 100 + 2 * 10 = 120, with the picture starting
  // at (10, 10).
  EXPECT_EQ(size_of(*img), "120x120");
  EXPECT_FALSE(img->GetHasAlphaChannel());
  for (auto [x, y] : {std::pair{0, 0}, {57, 31}, {99, 99}})
    EXPECT_EQ(pixel(*img, x + 10, y + 10), pixel(*src, x, y));
  // The shadow reaches from 5 to 114, half the distance beyond the picture on each side. With blur
  // 0 its edge is sharp, so 5 is fully red and the next check finds 4 fully white.
  for (auto [x, y] : {std::pair{5, 5}, {114, 114}, {5, 114}, {60, 112}}) EXPECT_EQ(pixel(*img, x, y), "255,0,0") << x;
  for (auto [x, y] : {std::pair{4, 4}, {115, 115}, {4, 60}}) EXPECT_EQ(pixel(*img, x, y), "255,255,255") << x;

  // Transparent background: alpha 0 far from the shadow, 255 over the picture; blurred edges.
  img = position_image(60, 40);
  ASSERT_TRUE(run_line("add_shadow2(4;12;0;0;0;255;255;255;1;0)", *img));
  // Here the distance is added once to each side, 60 + 12 and 40 + 12, and the picture stays in
  // the top left corner. Its last pixel is therefore (59, 39), which must be opaque.
  EXPECT_EQ(size_of(*img), "72x52");
  ASSERT_TRUE(img->GetHasAlphaChannel());
  // The top right and bottom left corners of the canvas lie outside both the picture and its
  // shadow.
  EXPECT_EQ(img->GetAlpha(71, 0), 0);
  EXPECT_EQ(img->GetAlpha(0, 51), 0);
  EXPECT_EQ(img->GetAlpha(30, 20), 255);
  EXPECT_EQ(img->GetAlpha(59, 39), 255);
  // Column 68 is right of the picture, in the blurred part of the shadow, so its alpha must lie
  // strictly between the two ends.
  const int edge = img->GetAlpha(68, 30);
  EXPECT_GT(edge, 0);
  EXPECT_LT(edge, 255);

  // A negative distance counts as 0; a 48-bit picture keeps its pixels on the canvas.
  img = position_image(30, 20, px48RGB);
  auto ref = position_image(30, 20);
  ASSERT_TRUE(run_line("add_shadow(-4;-9;0;0;0;255;255;255)", *img));
  EXPECT_EQ(size_of(*img), "30x20");
  EXPECT_EQ(pixel(*img, 17, 11), pixel(*ref, 17, 11));
  img = position_image(30, 20, pxCMYK);
  ASSERT_TRUE(run_line("add_shadow(2;6;0;0;0;255;255;255)", *img));
  EXPECT_EQ(size_of(*img), "36x26");
  // The canvas is 6 larger each way, so the picture starts somewhere from 0 to 6 and (10, 10) is
  // inside it wherever it was put. Plain background there would mean that the CMYK pixels were
  // lost.
  EXPECT_NE(pixel(*img, 10, 10), "255,255,255");
}

// A tone curve is sampled at certain points and then read for each level from 0 to 255, so levels
// that no sample hits need a value too.
TEST_F(ColourEffectActions, ToneCurvesHaveNoGaps) {
  // brightness 100 is a curve that reaches 255 only at its end, which the samples never reach.
  auto white = flat(4, 4, 255, 255, 255);
  brightness_curve(*white, 100);
  EXPECT_EQ(pixel(*white, 1, 1), "255,255,255");
  const std::vector<float> t = tone_curve_table(0, 0, 0, 255, 0, 255, 255, 255, 0, 255);
  ASSERT_EQ(t.size(), 999u);
  // A level left at 0 between filled neighbours would show as a drop. The table has 999 entries,
  // but only the first 256 stand for levels.
  for (int i = 1; i < 256; ++i) EXPECT_GE(t[static_cast<size_t>(i)], t[static_cast<size_t>(i - 1)]) << i;
  // A curve that starts above 0 gives the levels below its first sample that sample's value.
  const std::vector<float> u = tone_curve_table(40, 10, 100, 100, 200, 200, 255, 250, 0, 0);
  EXPECT_EQ(u[0], u[40]);
  // The first point of this curve is level 40 with value 10, so the entry must lie at or just
  // above 10.
  EXPECT_GE(u[40], 10);
  EXPECT_LE(u[40], 11);
  // A vignette of width 0 changes nothing.
  auto img = position_image(40, 30), ref = position_image(40, 30);
  vignette(*img, 0, 80);
  EXPECT_TRUE(same_bytes(*img, *ref));
  vignette(*img, 50, 80);
  // The centre of a 40 x 30 picture must stay as it was while a point near the corner changes.
  EXPECT_EQ(pixel(*img, 20, 15), pixel(*ref, 20, 15));
  EXPECT_NE(pixel(*img, 2, 2), pixel(*ref, 2, 2));
}

// ---- random effects ----

struct Stats {
  // Indexed by channel in the order red, green, blue; entry c of corr pairs channel c with the
  // next one, and blue wraps round to red.
  double mean[3], sd[3], corr[3];  // corr: rg, gb, br
};

// Gathers sums, squares and neighbour products in one pass, then takes the variance as the mean
// square minus the squared mean. Each channel must vary: a flat one has a deviation of 0, and the
// correlation divides by it.
Stats stats_of(TPxBitmap& b) {
  const int w = b.GetWidth(), h = b.GetHeight();
  // The sums are doubles because squares on a 400 x 400 image can add up to about 10.4 thousand
  // million, more than a 32-bit integer holds.
  double s[3] = {}, ss[3] = {}, sp[3] = {};
  const double n = static_cast<double>(w) * h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TRGB p = b.GetPixels(x, y);
      const double v[3] = {double(p.r), double(p.g), double(p.b)};
      for (int c = 0; c < 3; ++c) s[c] += v[c], ss[c] += v[c] * v[c], sp[c] += v[c] * v[(c + 1) % 3];
    }
  Stats st{};
  for (int c = 0; c < 3; ++c) st.mean[c] = s[c] / n, st.sd[c] = std::sqrt(ss[c] / n - st.mean[c] * st.mean[c]);
  for (int c = 0; c < 3; ++c)
    st.corr[c] = (sp[c] / n - st.mean[c] * st.mean[(c + 1) % 3]) / (st.sd[c] * st.sd[(c + 1) % 3]);
  return st;
}

// The limits are wide against chance: with 160000 pixels the mean strays by about 17.3 / 400 =
// 0.04 and a correlation by about 0.0025. The seed is fixed, so repeated runs see the same noise.
TEST_F(ColourEffectActions, NoiseByItsStatistics) {
  auto img = flat(400, 400, 128, 128, 128);
  edit_color_noise(*img, 20, 7);
  const Stats st = stats_of(*img);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(st.mean[c], 127.5, 0.3) << c;
    // A mean of 127.5 and a deviation of 17.3 fit whole offsets spread evenly from -30 to 29: the
    // square root of (60 * 60 - 1) / 12 is 17.32.
    EXPECT_NEAR(st.sd[c], 17.3, 0.3) << c;
    EXPECT_LT(std::fabs(st.corr[c]), 0.02) << c;
  }
  auto mono = flat(200, 100, 128, 128, 128);
  edit_mono_noise(*mono, 20, 7);
  bool grey = true, varied = false;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      const TRGB p = mono->GetPixels(x, y);
      grey = grey && p.r == p.g && p.g == p.b;
      // Without this an action that did nothing would pass, as the flat input is grey already.
      varied = varied || p.r != 128;
    }
  EXPECT_TRUE(grey);
  EXPECT_TRUE(varied);
}

TEST_F(ColourEffectActions, RandomRipplesShiftWithinTheirColumn) {
  // Red and blue code the column, green the row.
  auto img = std::make_unique<TPxBitmap>(300, 60, px24RGB);
  // 300 columns do not fit in one byte, so red holds the low eight bits and blue the rest: column
  // 299 is red 43 and blue 1, and 43 + 256 gives it back.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 300; ++x) img->SetPixels_px24RGB(x, y, TRGB{std::uint8_t(x >> 8), std::uint8_t(y), std::uint8_t(x & 255)});
  const int c = 6;
  edit_ripple_random(*img, c, 11);
  std::set<int> offsets;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 300; ++x) {
      const TRGB p = img->GetPixels(x, y);
      ASSERT_EQ(p.r + 256 * p.b, x) << x << "," << y;
      // Green still names the row a pixel came from, so the difference is how far it moved down,
      // which must be 0 to 5 for a strength of 6.
      const int o = y - p.g;
      ASSERT_GE(o, 0) << x << "," << y;
      ASSERT_LT(o, c) << x << "," << y;
      offsets.insert(o);
    }
  // Every one of the six shifts has to occur somewhere, so a ripple that used a narrower range
  // fails.
  EXPECT_EQ(offsets.size(), static_cast<size_t>(c));
}

TEST_F(ColourEffectActions, SprayOnlyMovesColoursAndSeedsRepeat) {
  // A chequerboard of 10-pixel cells, 12 across and 8 down, so white and the second colour cover
  // 4800 of the 9600 pixels each. The literal is blue 200, read back as 0,0,200.
  const auto two = [] {
    auto b = flat(120, 80, 255, 255, 255);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 120; ++x)
        if ((x / 10 + y / 10) % 2) b->SetPixels_px24RGB(x, y, TRGB{200, 0, 0});
    return b;
  };
  auto a = two();
  edit_spray(*a, 6, 3);
  int white = 0, other = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) {
      const std::string p = pixel(*a, x, y);
      if (p == "255,255,255") ++white;
      else if (p == "0,0,200") ++other;
      else ADD_FAILURE() << p;
    }
  // Spray may pick one source pixel twice, so the shares are allowed to move by 2 points, 192
  // pixels.
  EXPECT_NEAR(white / 9600.0, 0.5, 0.02);
  EXPECT_NEAR(other / 9600.0, 0.5, 0.02);
  auto b = two(), c = two(), orig = two();
  edit_spray(*b, 6, 3);
  edit_spray(*c, 6, 4);
  EXPECT_TRUE(same_bytes(*a, *b));
  EXPECT_FALSE(same_bytes(*a, *c));
  EXPECT_FALSE(same_bytes(*a, *orig));
  // Seed 5 must repeat the first image and seed 6 must not, which also shows that the seed is
  // really used.
  for (int seed : {5, 6}) {
    auto n1 = flat(50, 40, 100, 100, 100), n2 = flat(50, 40, 100, 100, 100);
    edit_color_noise(*n1, 10, 5);
    edit_color_noise(*n2, 10, seed);
    EXPECT_EQ(same_bytes(*n1, *n2), seed == 5);
  }
}

// ---- rows over the pool ----

TEST_F(ColourEffectActions, OneAndEightRowWorkersGiveTheSameBytes) {
  const char* lines[] = {"exposure(-40)", "hls(30;0;20)", "photo_filter(0;255;90;10;60;1)", "stylize2(13;70)",
                         "stylize(13)", "stylize(5)", "posterize(50)", "lightness(40)", "fisheye(30)",
                         "twist(20)", "mosaic(7)", "solorize(60)", "auto_white", "white_balance(90;80;70)",
                         "auto_colors", "antialias(300)"};
  // The worker count outlives this test, so the value found is kept and put back at the end.
  const int saved = PxGetRowWorkers();
  for (const char* line : lines) {
    // 61 rows do not divide evenly by eight, so the workers cannot all get equally many rows.
    auto a = position_image(97, 61), b = position_image(97, 61);
    PxSetRowWorkers(1);
    ASSERT_TRUE(run_line(line, *a)) << line;
    PxSetRowWorkers(8);
    ASSERT_TRUE(run_line(line, *b)) << line;
    EXPECT_TRUE(same_bytes(*a, *b)) << line;
  }
  // Noise is the delicate case: if the workers drew from one shared random sequence, the result
  // would depend on which row came first. The same seed must give the same bytes with any split.
  auto n1 = flat(80, 90, 90, 90, 90), n2 = flat(80, 90, 90, 90, 90);
  PxSetRowWorkers(1);
  edit_color_noise(*n1, 30, 9);
  PxSetRowWorkers(8);
  edit_color_noise(*n2, 30, 9);
  EXPECT_TRUE(same_bytes(*n1, *n2));
  PxSetRowWorkers(saved);
}

// ---- beside ImageMagick ----

class BesideImageMagick : public ColourEffectActions {
 protected:
  void SetUp() override {
    // This comes before the directory is made, so dir is still empty if the test ends here, and
    // TearDown then removes nothing.
    if (!platform::find_tool("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
    dir = test::unique_temp_dir("pav_colour_im");
    src = dir / "src.png";
    // A smooth picture with every level: ImageMagick's own gradients, read by our reader.
    ASSERT_EQ(std::system(("convert -size 256x96 gradient:red-blue \\( -size 256x96 gradient:lime-black -rotate 90 "
                           "-resize 256x96! \\) -compose screen -composite -depth 8 png24:'" + src.string() + "'").c_str()),
              0);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  // Loads the source anew on each call, so the lines of one test do not pile up on each other.
  std::unique_ptr<TPxBitmap> ours(const std::string& line) {
    auto b = std::make_unique<TPxBitmap>();
    TImageIO io(b.get());
    io.LoadFromFile(src.string());
    EXPECT_TRUE(run_line(line, *b)) << line;
    return b;
  }
  // PSNR in dB between our result of `line` and ImageMagick's `options` on the source.
  double psnr(const std::string& line, const std::string& options) {
    auto b = ours(line);
    // The names are the same on each call, so the files on disk are always those of the latest
    // psnr call.
    const fs::path a = dir / "ours.png", m = dir / "im.png";
    test::save(*b, a);
    EXPECT_EQ(std::system(("convert '" + src.string() + "' " + options + " -depth 8 png24:'" + m.string() + "'").c_str()), 0);
    // compare prints its figure on the error stream, hence the redirection; null: throws away the
    // difference image.
    const std::string out = test::shell_output("(compare -metric PSNR '" + a.string() + "' '" + m.string() + "' null: 2>&1)");
    // Equal images have no finite PSNR, so they count as 1000. A printed 0 has to be caught as
    // well, or a perfect match would look like the worst one.
    if (out.rfind("inf", 0) == 0 || out == "0") return 1000;
    return std::atof(out.c_str());
  }
  fs::path dir, src;
};

TEST_F(BesideImageMagick, PointOperations) {
  // 50 dB allows a mean squared error of 255 * 255 / 100000, about 0.65 of a level squared, so
  // small rounding differences pass and a wrong curve does not.
  EXPECT_GE(psnr("gamma(2.2)", "-gamma 2.2"), 50);
  EXPECT_GE(psnr("invert", "-negate"), 1000);
  // Reads the two files that the invert call just left, so it must stay directly behind it.
  EXPECT_EQ(test::differing_pixels((dir / "ours.png").string(), (dir / "im.png").string()), "0");
  // 51 is 20% of 255, so black rises to 51 and white stays: 100 becomes 51 + 0.8 * 100 = 131.
  // darkness(51) scales to 80% instead, and 100 becomes 80.
  EXPECT_GE(psnr("lightness(51)", "+level 20%,100%"), 48);
  EXPECT_GE(psnr("darkness(51)", "+level 0%,80%"), 48);
  EXPECT_GE(psnr("CHANGE_TO_GRAY24", "-grayscale Rec709Luma"), 40);
}

TEST_F(BesideImageMagick, StylizeMatricesAtHalfIntensity) {
  for (int preset = 1; preset < kStylizeMatrices; ++preset) {
    float m[3][4];
    // Fetches the matrix that the action works with at intensity 50, so ImageMagick is given the
    // same numbers and only the pixel arithmetic is compared.
    stylize2_working_matrix(preset, 50, m);
    // ImageMagick's 6 x 6 form: rows and columns red, green, blue, black, alpha, offset.
    std::string k = "-color-matrix '";
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 6; ++c) {
        // Starts from the identity, so black and alpha pass through unchanged; the first three
        // rows then take our 3 x 3 part, and our fourth column moves to the sixth, the offset.
        double v = r == c ? 1 : 0;
        if (r < 3 && c < 3) v = m[r][c];
        if (r < 3 && c == 5) v = m[r][3];
        k += std::to_string(v) + (r == 5 && c == 5 ? "'" : " ");
      }
    // "Invert" at 50 puts every channel on 127.5 exactly, which we round to the even 128 and
    // ImageMagick to 127: one level everywhere is 48.1 dB.
    EXPECT_GE(psnr("stylize2(" + std::to_string(preset) + ";50)", k), preset == 29 ? 48 : 50)
        << stylize_matrix(preset).name;
  }
}

}  // namespace
}  // namespace pav
