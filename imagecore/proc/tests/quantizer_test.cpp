/*
 * Checks how TPxQuantizer fills the caller's palette and maps colours to palette indexes. Its
 * constructor does the building: it takes an exact colour list, a grey ramp, the image's own
 * palette, or one of two builders, and GetRGBIndex then searches the finished result. GetMethod
 * tells which way was taken, with -1 for the exact list, 0 for NeuQuant and 1 for median cut. Two
 * tests pin whole palettes by checksum over the same generated photo, and the last one measures
 * quality against ImageMagick.
 */
#include "imagecore/proc/quantizer.h"

#include <gtest/gtest.h>

#include <set>

#include "imagecore/io/global_settings.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/tests/proc_test_util.h"

namespace pav {
namespace quantizer_test {

using proctest::ProcTest;

class QuantizerTest : public ProcTest {};

// Image of n distinct colours, each pixel colour (i * 37) mod n, so first appearance follows i.
std::unique_ptr<TPxBitmap> MakeColors(int n, int w = 40, int h = 30) {
  auto b = TPxBitmap::CreateSized(w, h, px24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The pixels cycle through 0 to n - 1 in reading order, so the first n pixels show each
      // colour once. Green, 255 - i, keeps the colours distinct up to n = 256, although red wraps
      // from i = 37 (259 becomes 3).
      const int i = (y * w + x) % n;
      b->SetPixels_px24RGB(x, y, PxCreateRGB(static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i), 3));
    }
  return b;
}

TEST_F(QuantizerTest, ExactColoursInOrderOfFirstAppearanceAndOneMoreSwitchesToABuilder) {
  auto img = MakeColors(16);
  TRGB pal[256] = {};
  TPxQuantizer q(img.get(), pal, 16);
  EXPECT_EQ(q.GetMethod(), -1);
  ASSERT_EQ(q.GetColorCount(), 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pal[i], PxCreateRGB(i * 7, 255 - i, 3)) << i;
  for (int y = 0; y < img->GetHeight(); ++y)
    for (int x = 0; x < img->GetWidth(); ++x) {
      const TRGB c = img->GetPixels_px24RGB(x, y);
      // With an exact list the lookup must return the very same colour, not merely a near one.
      EXPECT_EQ(pal[q.GetRGBIndex(c)], c);
    }
  auto more = MakeColors(17);
  TPxQuantizer q2(more.get(), pal, 16);
  EXPECT_EQ(q2.GetMethod(), 1);  // median cut below 128 colours
}

TEST_F(QuantizerTest, GreyImagesGetARampThatReachesWhite) {
  auto img = proctest::MakeGreyRamp24(64, 8);
  TRGB pal[256] = {};
  TPxQuantizer q(img.get(), pal, 16);
  EXPECT_TRUE(q.GetGrayScale());
  // Fifteen steps of 17 span the range exactly, since 15 * 17 = 255.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pal[i], (TRGB{std::uint8_t(i * 17), std::uint8_t(i * 17), std::uint8_t(i * 17)}));
  EXPECT_EQ(q.GetRGBIndex(TRGB{255, 255, 255}), 15);
  EXPECT_EQ(q.GetRGBIndex(TRGB{0, 0, 0}), 0);
  EXPECT_EQ(q.GetRGBIndex(TRGB{8, 8, 8}), 0);   // nearer 0 than 17
  EXPECT_EQ(q.GetRGBIndex(TRGB{9, 9, 9}), 1);
  // Every grey maps to its nearest ramp level.
  for (int v = 0; v < 256; ++v) {
    const int i = q.GetRGBIndex(TRGB{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)});
    // Distances are compared, not indexes, so either neighbour would do for a tie.
    for (int j = 0; j < 16; ++j) EXPECT_LE(std::abs(pal[i].r - v), std::abs(pal[j].r - v));
  }
  // A px8g image and a 2-level ramp.
  auto g8 = TPxBitmap::CreateSized(4, 4, px8g);
  g8->Fill(0);
  // The image is entirely black, yet the ramp still runs from 0 to 255: its levels follow from the
  // requested count and not from the greys in use.
  TPxQuantizer q2(g8.get(), pal, 2);
  EXPECT_EQ(pal[0].r, 0);
  EXPECT_EQ(pal[1].r, 255);
}

TEST_F(QuantizerTest, PaletteImagesKeepTheirPaletteAndLookUpTheirOwnEntries) {
  auto img = TPxBitmap::CreateSized(8, 8, px8p);
  for (int i = 0; i < 256; ++i) img->SetPalette(i, TRGB{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});  // grey palette
  // Entry 3 now equals entry 200, so a lookup that used the grey value as a position would return
  // 200 and fail below.
  img->SetPalette(3, TRGB{200, 200, 200});
  TRGB pal[256] = {};
  TPxQuantizer q(img.get(), pal, 300);  // clamped to 256
  EXPECT_EQ(q.GetColorCount(), 256);
  EXPECT_EQ(pal[3], (TRGB{200, 200, 200}));
  EXPECT_EQ(q.GetRGBIndex(TRGB{200, 200, 200}), 3);  // first equal entry, not a ramp position
  EXPECT_EQ(q.GetRGBIndex(TRGB{7, 7, 7}), 7);
}

TEST_F(QuantizerTest, DefaultSettingsChooseMedianCutBelow128ColoursAndNeuQuantFrom128) {
  auto img = proctest::MakePhoto(64, 64);
  TRGB pal[256];
  EXPECT_EQ(TPxQuantizer(img.get(), pal, 127).GetMethod(), 1);
  EXPECT_EQ(TPxQuantizer(img.get(), pal, 128).GetMethod(), 0);
  // An explicit fourth argument overrides the 128-colour rule: 0 gives NeuQuant even for 16
  // colours, and 1 gives median cut for 200. A value that names neither, such as 7, falls to
  // NeuQuant.
  EXPECT_EQ(TPxQuantizer(img.get(), pal, 16, 0, -1).GetMethod(), 0);
  EXPECT_EQ(TPxQuantizer(img.get(), pal, 200, 1, -1).GetMethod(), 1);
  EXPECT_EQ(TPxQuantizer(img.get(), pal, 16, 7, -1).GetMethod(), 0);
  // The process-wide codec settings drive the plain constructor.
  auto& gs = GlobalSettingsInstance();
  gs.ColorReductionAlgorithm = 1;
  EXPECT_EQ(TPxQuantizer(img.get(), pal, 200).GetMethod(), 1);
  gs.ColorReductionAlgorithm = 0;
  EXPECT_EQ(TPxQuantizer(img.get(), pal, 16).GetMethod(), 0);
  // The fixture's TearDown resets only the core settings, so this one is put back by hand;
  // otherwise later tests that rely on the default choice would get NeuQuant for small palettes.
  gs.ColorReductionAlgorithm = -1;
}

TEST_F(QuantizerTest, NeuQuantSamplingFactor) {
  // With -1 the factor grows with the first argument, from 1 just below 2000 to a ceiling of 30.
  // NeuQuant trains on fewer pixels as the factor rises, so large inputs stay affordable.
  EXPECT_EQ(PxNeuQuantSamplingFactor(1999, -1), 1);
  EXPECT_EQ(PxNeuQuantSamplingFactor(2000, -1), 2);
  EXPECT_EQ(PxNeuQuantSamplingFactor(150000, -1), 15);
  EXPECT_EQ(PxNeuQuantSamplingFactor(100000000, -1), 30);
  // An explicit second argument takes over from the size and runs the other way: 100 gives the
  // densest sampling, factor 1, and 0 gives the sparsest, 30.
  EXPECT_EQ(PxNeuQuantSamplingFactor(5000, 100), 1);
  EXPECT_EQ(PxNeuQuantSamplingFactor(5000, 0), 30);
  EXPECT_EQ(PxNeuQuantSamplingFactor(5000, 50), 15);
}

TEST_F(QuantizerTest, MedianCutPaletteOfTheFixedImage) {
  auto img = proctest::MakePhoto(64, 64);
  TRGB pal[256] = {};
  TPxQuantizer q(img.get(), pal, 16, 1, -1);
  ASSERT_EQ(q.GetColorCount(), 16);
  std::set<std::uint32_t> distinct;
  for (int i = 0; i < 16; ++i) {
    // Median cut works on coarse colour cells, so the low three bits of each palette channel are
    // zero.
    EXPECT_EQ(pal[i].r % 8, 0);
    EXPECT_EQ(pal[i].g % 8, 0);
    EXPECT_EQ(pal[i].b % 8, 0);
    // Packing each colour into one integer lets the set count distinct entries; a repeated colour
    // would waste a palette slot.
    distinct.insert(PxPackRGB(pal[i]));
  }
  EXPECT_EQ(distinct.size(), 16u);
  // Every pixel maps to the box that holds it: its index lies within the palette.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) EXPECT_LT(q.GetRGBIndex(img->GetPixels_px24RGB(x, y)), 16);
  std::string table;
  for (int i = 0; i < 16; ++i)
    table += std::to_string(pal[i].r) + "," + std::to_string(pal[i].g) + "," + std::to_string(pal[i].b) + " ";
  // The palette goes into the test report as text, because a changed checksum alone would not show
  // which colours moved.
  RecordProperty("palette", table);
  // This pins each palette byte, so a change to either the builder or MakePhoto alters it.
  EXPECT_EQ(proctest::Checksum(pal, 16), 0x311a50ac511e699bull) << table;
}

TEST_F(QuantizerTest, MedianCutStopsWhenNoBoxCanBeSplit) {
  // Four colours in four separate cells: four one-level boxes, never more.
  auto img = TPxBitmap::CreateSized(8, 8, px24RGB);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int i = (x + y) % 5;
      img->SetPixels_px24RGB(x, y, PxCreateRGB(i * 40, i * 20, 255 - i * 40));
    }
  TRGB pal[256] = {};
  // The pattern (x + y) % 5 yields five colours, one more than the limit of 4, which forces a
  // builder. With a limit of 6 they all fit, and the exact list wins although median cut is
  // requested.
  TPxQuantizer q(img.get(), pal, 4, 1, -1);  // 5 colours > 4: builder
  EXPECT_EQ(q.GetColorCount(), 4);
  TPxQuantizer q2(img.get(), pal, 6, 1, -1);  // exact list
  EXPECT_EQ(q2.GetMethod(), -1);
  TRGB pal3[256] = {};
  auto six = TPxBitmap::CreateSized(6, 1, px24RGB);
  for (int x = 0; x < 6; ++x) six->SetPixels_px24RGB(x, 0, PxCreateRGB(x * 40, 0, 0));
  TPxQuantizer q3(six.get(), pal3, 5, 1, -1);
  // Only the bounds are checked here, because splitting may end before the limit is reached.
  EXPECT_LE(q3.GetColorCount(), 5);
  EXPECT_GE(q3.GetColorCount(), 1);
}

TEST_F(QuantizerTest, NeuQuantPaletteOfTheFixedImage) {
  auto img = proctest::MakePhoto(64, 64);
  TRGB pal[256] = {};
  TPxQuantizer q(img.get(), pal, 256);
  ASSERT_EQ(q.GetMethod(), 0);
  EXPECT_EQ(q.GetColorCount(), 256);
  // The search finds the nearest palette entry in the L1 sense for the image's colours (the
  // green-ordered walk is exact for its own metric).
  int exactHits = 0;
  // Every third row and column gives 22 * 22 = 484 lookups, each checked against a full scan of
  // the palette.
  for (int y = 0; y < 64; y += 3)
    for (int x = 0; x < 64; x += 3) {
      const TRGB c = img->GetPixels_px24RGB(x, y);
      const int i = q.GetRGBIndex(c);
      // These two checks must stop the test on failure, since i indexes pal just below.
      ASSERT_GE(i, 0);
      ASSERT_LT(i, 256);
      const int d = std::abs(pal[i].r - c.r) + std::abs(pal[i].g - c.g) + std::abs(pal[i].b - c.b);
      // The largest possible distance is 3 * 255 = 765, so the first entry always replaces this
      // start value.
      int best = 1000;
      for (int j = 0; j < 256; ++j)
        best = std::min(best, std::abs(pal[j].r - c.r) + std::abs(pal[j].g - c.g) + std::abs(pal[j].b - c.b));
      // Two entries may be equally near, so the distance has to match and not the index.
      EXPECT_EQ(d, best);
      exactHits += d == best;
    }
  EXPECT_GT(exactHits, 0);
  EXPECT_EQ(proctest::Checksum(pal, 256), 0xf69df504588236b6ull);
}

// PSNR of our reduction against ImageMagick's on the same photo (ImageMagick's built-in rose,
// enlarged), no dithering on either side.
TEST_F(QuantizerTest, QualityWithin2dBOfImageMagick) {
  const auto in = dir_ / "photo.ppm";
  // A missing convert program makes RunTool return -1, so the test fails here and is not skipped.
  ASSERT_EQ(proctest::RunTool({"convert", "rose:", "-resize", "300%", "-depth", "8", "ppm:" + in.string()}), 0);
  auto img = proctest::ReadPPM(in);
  ASSERT_TRUE(img);
  for (int n : {16, 256}) {
    const auto out = dir_ / ("im" + std::to_string(n) + ".ppm");
    ASSERT_EQ(proctest::RunTool({"convert", "ppm:" + in.string(), "+dither", "-colors", std::to_string(n),
                                 "ppm:" + out.string()}),
              0);
    auto theirs = proctest::ReadPPM(out);
    ASSERT_TRUE(theirs);
    // ConvertTo changes its image in place. Working on a copy keeps img as the common reference
    // for both PSNR values.
    auto ours = TPxBitmap::CreateCopy(img.get());
    TImageProc proc(ours.get());
    proc.ConvertTo(n, pxOrdered);
    const double pOurs = proctest::PSNR(img.get(), ours.get()), pTheirs = proctest::PSNR(img.get(), theirs.get());
    RecordProperty("psnr_" + std::to_string(n), std::to_string(pOurs) + " vs " + std::to_string(pTheirs));
    std::printf("%d colours: ours %.2f dB, ImageMagick %.2f dB\n", n, pOurs, pTheirs);
    // A gap of 2 dB allows our mean squared error to be about 1.58 times ImageMagick's (10 to the
    // power 0.2).
    EXPECT_GE(pOurs, pTheirs - 2.0) << n << " colours";
  }
}

}  // namespace quantizer_test
}  // namespace pav
