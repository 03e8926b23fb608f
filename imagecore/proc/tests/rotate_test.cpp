/*
 * Checks rotation and flipping of images in every pixel format. Most tests turn a copy with
 * PxRotateEx, which picks a path by angle, antialiasing flag and mode, and some call the
 * three-shear, 8-bit and 1-bit routines directly. Quarter turns and flips are compared exactly,
 * while free angles are judged by where a bright block ends up, by the background in the corners
 * and by the blended values along edges. The alpha channel is followed along with the picture. The
 * last test goes through TImageProc with its background colour, finish event and undo caption.
 */
#include "imagecore/proc/rotate.h"

#include <gtest/gtest.h>

#include <cmath>

#include "imagecore/container/color.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/tests/geometry_fixture.h"

namespace pav {
namespace rotate_test {

using test::ProcTest;

const TPxPixelFormat kAllFormats[] = {px1g, px8p, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB};

// An image of format f with distinct bytes per pixel (bits for px1g).
std::unique_ptr<TPxBitmap> pattern(int w, int h, TPxPixelFormat f) {
  auto b = test::make(w, h, f);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* r = b->GetScanLine(y);
    // The bytes are written straight into the whole row, whatever the format makes of them, and
    // wrap on purpose. Exact comparisons then notice any pixel that is moved wrongly or converted
    // on the way.
    for (std::int64_t i = 0; i < b->GetRowLen(); ++i) r[i] = static_cast<std::uint8_t>(i * 37 + y * 11 + 5);
  }
  if (f == px32f)  // keep the reals finite
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b->SetPixels_px32f(x, y, float(x * 0.01 + y * 0.1));
  if (f == px8p)
    for (int i = 0; i < 256; ++i) b->SetPalette(i, TRGB{uint8_t(i), uint8_t(i / 2), uint8_t(255 - i)});
  return b;
}

TEST_F(ProcTest, QuarterTurnOfThreeByTwo) {
  // Columns a b c / d e f; turned 90 counter-clockwise the right column (c, f) is the top row.
  auto b = test::rgb_image(3, 2, [](int x, int y) { return TRGB{uint8_t(x + 3 * y), 0, 0}; });
  const struct {
    double angle;
    bool aa;
    TPxAntialiasMode mode;
    // The expected blue values by target row. The source is numbered 0 1 2 over 3 4 5, so a
    // quarter turn counter-clockwise puts 2 and 5 on top, and -270 must give the same as 90.
    int rows[3][2];
  } cases[] = {
      {90, false, pxrFast, {{2, 5}, {1, 4}, {0, 3}}},
      {-270, false, pxrFast, {{2, 5}, {1, 4}, {0, 3}}},
      {-90, true, pxrFast, {{3, 0}, {4, 1}, {5, 2}}},  // through the shear path's quarter turn
      {270, true, pxrBicubic, {{3, 0}, {4, 1}, {5, 2}}},
  };
  for (auto c : cases) {
    auto t = TPxBitmap::CreateCopy(b.get());
    PxRotateEx(t.get(), c.angle, c.aa, c.mode, clBlack);
    ASSERT_EQ(t->GetWidth(), 2) << c.angle;
    ASSERT_EQ(t->GetHeight(), 3) << c.angle;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 2; ++x) EXPECT_EQ(t->GetPixels(x, y).b, c.rows[y][x]) << c.angle << " at " << x << "," << y;
  }
  // The shear routine on its own: the same quarter turn.
  auto t = TPxBitmap::CreateCopy(b.get());
  PxRotateBitmap(t.get(), true, nullptr, {}, TRGB{0, 0, 0}, -90);
  ASSERT_EQ(t->GetWidth(), 2);
  EXPECT_EQ(t->GetPixels(0, 0).b, 3);
  EXPECT_EQ(t->GetPixels(1, 2).b, 2);
}

TEST_F(ProcTest, WholeTurnsAreExactForEveryFormat) {
  for (TPxPixelFormat f : kAllFormats) {
    // With 13 columns a 1-bit row ends inside a byte, so a turn that mixes up unused bits and
    // pixels would be noticed.
    auto b = pattern(13, 7, f);
    b->GetAlphaChannel()->SetPixels_px8(12, 0, 3);
    const auto before = test::pixels(b.get());
    const auto alphaBefore = test::pixels(b->GetAlphaChannel());
    for (bool aa : {false, true}) {
      auto t = TPxBitmap::CreateCopy(b.get());
      // Four quarter turns make a full circle, so each pixel has to return to its place without
      // any loss.
      for (int k = 0; k < 4; ++k) PxRotateEx(t.get(), 90, aa, pxrBilinear, clWhite);
      EXPECT_EQ(test::pixels(t.get()), before) << "format " << int(f);
      EXPECT_EQ(test::pixels(t->GetAlphaChannel()), alphaBefore) << "format " << int(f);
      PxRotateEx(t.get(), 180, aa, pxrFast, clWhite);
      PxRotateEx(t.get(), -180, aa, pxrBicubic, clWhite);
      // 180 and -180 cancel out and 450 is one quarter turn more than a full circle, so together
      // these three calls turn the image by 90 degrees. The -90 below takes it back.
      PxRotateEx(t.get(), 450, aa, pxrFast, clWhite);
      ASSERT_EQ(t->GetWidth(), 7);
      ASSERT_EQ(t->GetHeight(), 13);
      // The corner marker of the alpha channel travelled with the image: (12, 0) -> (0, 0).
      EXPECT_EQ(t->GetAlphaChannel()->GetPixels_px8(0, 0), 3) << int(f);
      PxRotateEx(t.get(), -90, aa, pxrFast, clWhite);
      EXPECT_EQ(test::pixels(t.get()), before) << "format " << int(f);
      if (f == px8p) {
        EXPECT_EQ(t->GetPalette(10), b->GetPalette(10));
      }
    }
  }
}

TEST_F(ProcTest, ThreeShearSizeOfTheDocumentedCase) {
  auto b = test::rgb_image(100, 50, [](int, int) { return TRGB{9, 9, 9}; });
  PxRotateBitmap(b.get(), true, nullptr, {}, TRGB{0, 0, 0}, 45);
  // The plain bounding box at 45 degrees would be (100 + 50) * 0.707, about 106 on each side.
  // 108x105 is the size the shear routines produce, so it cannot be worked out from the sines
  // alone.
  EXPECT_EQ(b->GetWidth(), 108);
  EXPECT_EQ(b->GetHeight(), 105);
  auto g = test::grey_image(100, 50, [](int, int) { return 9; });
  PxRotate8Bit(g.get(), true, 0, nullptr, {}, 45);
  EXPECT_EQ(g->GetWidth(), 108);
  EXPECT_EQ(g->GetHeight(), 105);
  // 360.0004 keeps three decimals: a full turn, nothing changes.
  auto c = test::rgb_image(10, 6, [](int x, int y) { return TRGB{uint8_t(x), uint8_t(y), 1}; });
  const auto before = test::pixels(c.get());
  PxRotateBitmap(c.get(), true, nullptr, {}, TRGB{0, 0, 0}, 360.0004);
  EXPECT_EQ(test::pixels(c.get()), before);
}

// Centre of the bright pixels, relative to the image centre.
std::pair<double, double> bright_centre(TPxBitmap* b) {
  // Each pixel counts by its green value, so antialiased edges pull the mean only a little. The
  // background has to be black or the corners would count too, and an image without any bright
  // pixel would divide by zero.
  double sx = 0, sy = 0, n = 0;
  for (int y = 0; y < b->GetHeight(); ++y)
    for (int x = 0; x < b->GetWidth(); ++x) {
      const double v = b->GetPixels(x, y).g;
      sx += v * x;
      sy += v * y;
      n += v;
    }
  // Measuring from the centre makes the paths comparable, since they may give results of slightly
  // different size.
  return {sx / n - (b->GetWidth() - 1) / 2.0, sy / n - (b->GetHeight() - 1) / 2.0};
}

TEST_F(ProcTest, EveryPathTurnsTheSameWay) {
  // A bright block near the top right; 30 degrees counter-clockwise lifts it up and left.
  auto b = test::rgb_image(120, 80, [](int x, int y) {
    const bool on = x >= 90 && x < 110 && y >= 10 && y < 25;
    return on ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
  });
  const double a = 30 * M_PI / 180;
  // The block covers columns 90 to 109 and rows 10 to 24, so its centre is (99.5, 17), and that of
  // the image is (59.5, 39.5). The offset is 40 to the right and 22.5 up.
  const double bx = 99.5 - 59.5, by = 17 - 39.5;
  // y grows downwards, hence the signs for a counter-clockwise turn. The expected offset is 40 *
  // 0.866 - 22.5 * 0.5 = 23.4 and -40 * 0.5 - 22.5 * 0.866 = -39.5.
  const double ex = bx * std::cos(a) + by * std::sin(a), ey = -bx * std::sin(a) + by * std::cos(a);
  const struct {
    bool aa;
    TPxAntialiasMode mode;
  } paths[] = {{false, pxrFast}, {true, pxrFast}, {true, pxrBilinear}, {true, pxrBicubic}};
  for (auto p : paths) {
    auto t = TPxBitmap::CreateCopy(b.get());
    PxRotateEx(t.get(), 30, p.aa, p.mode, clBlack);
    const auto [cx, cy] = bright_centre(t.get());
    EXPECT_NEAR(cx, ex, 1.5) << p.aa << int(p.mode);
    EXPECT_NEAR(cy, ey, 1.5) << p.aa << int(p.mode);
  }
  auto bits = test::bit_image(120, 80, [](int x, int y) { return x >= 90 && x < 110 && y >= 10 && y < 25; });
  PxRotate1Bit(bits.get(), false, {}, nullptr, 30);
  // This path truncates its sines and offsets: a little more slack.
  const auto [cx, cy] = bright_centre(bits.get());
  EXPECT_NEAR(cx, ex, 2.5);
  EXPECT_NEAR(cy, ey, 2.5);
}

TEST_F(ProcTest, SmoothRotationTurnsAlphaWithTransparentCorners) {
  auto b = test::rgb_image(40, 30, [](int x, int) { return TRGB{uint8_t(x * 6), 50, 50}; });
  // Called for its effect: the image has to own an alpha channel before the turn. Nothing is
  // written to it, and the centre is expected to read 255 afterwards.
  b->GetAlphaChannel();
  PxRotateEx(b.get(), 30, true, pxrBilinear, clWhite);
  ASSERT_TRUE(b->GetHasAlphaChannel());
  TPxBitmap* a = b->GetAlphaChannel();
  EXPECT_EQ(a->GetWidth(), b->GetWidth());
  EXPECT_EQ(a->GetHeight(), b->GetHeight());
  const int w = a->GetWidth() - 1, h = a->GetHeight() - 1;
  for (auto [x, y] : {std::pair{0, 0}, std::pair{w, 0}, std::pair{0, h}, std::pair{w, h}})
    EXPECT_EQ(a->GetPixels_px8(x, y), 0) << x << "," << y;
  EXPECT_EQ(a->GetPixels_px8(w / 2, h / 2), 255);
  // The corner holds the background colour even though its alpha is 0, so both have to be filled
  // in.
  EXPECT_EQ(b->GetPixels(0, 0), (TRGB{255, 255, 255}));
  // The three-shear path gives the alpha channel the image's size too.
  auto c = test::rgb_image(40, 30, [](int, int) { return TRGB{1, 2, 3}; });
  c->GetAlphaChannel();
  PxRotateEx(c.get(), 20, true, pxrFast, clBlack);
  EXPECT_EQ(c->GetAlphaChannel()->GetWidth(), c->GetWidth());
  EXPECT_EQ(c->GetAlphaChannel()->GetHeight(), c->GetHeight());
  EXPECT_EQ(c->GetAlphaChannel()->GetPixels_px8(0, 0), 0);
}

TEST_F(ProcTest, OneBitBackgroundFollowsTheColour) {
  // The background bit does not follow brightness: 0x010101 is nearly black and yet gives white,
  // while the fully saturated 0x0000FF gives black.
  const struct {
    bool aa;
    TColor bg;
    bool white;
  } cases[] = {{false, clWhite, true}, {false, clBlack, false}, {true, clWhite, true},
               {true, 0x0000FF, false}, {true, 0x010101, true}, {false, 0x00FF00, false}};
  for (auto c : cases) {
    auto b = test::bit_image(31, 17, [](int x, int y) { return (x + y) % 3 == 0; });
    PxRotateEx(b.get(), 30, c.aa, pxrBilinear, c.bg);
    ASSERT_EQ(b->GetPixelFormat(), px1g);
    // At 30 degrees the corners of the result lie outside the turned source, so they show the
    // background and the pattern of the image does not matter.
    EXPECT_EQ(b->GetPixels_px1g(0, 0), c.white) << c.aa << " " << c.bg;
    EXPECT_EQ(b->GetPixels_px1g(b->GetWidth() - 1, b->GetHeight() - 1), c.white) << c.aa << " " << c.bg;
  }
}

TEST_F(ProcTest, AntialiasingBlendsEveryPixelFormat) {
  // A sharp vertical edge: rotated with antialiasing it must show in-between values.
  for (TPxPixelFormat f : kAllFormats) {
    if (f == px1g) continue;
    auto src = test::rgb_image(40, 40, [](int x, int) { return x < 20 ? TRGB{10, 10, 10} : TRGB{240, 240, 240}; });
    auto b = test::make(40, 40, f);
    if (f == px8p) {
      // A grey ramp as palette makes index and colour the same number, so there is an entry for
      // every blended grey.
      for (int i = 0; i < 256; ++i) b->SetPalette(i, TRGB{uint8_t(i), uint8_t(i), uint8_t(i)});
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) b->SetPixels_px8(x, y, src->GetPixels(x, y).r);
    } else {
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
          const TRGB c = src->GetPixels(x, y);
          switch (f) {
            case px8g: b->SetPixels_px8(x, y, c.r); break;
            // Multiplying by 257 spreads a byte over 16 bits, so that 255 becomes 65535 and 240
            // becomes 61680.
            case px16g: b->SetPixels_px16g(x, y, c.r * 257); break;
            case px24RGB: b->SetPixels_px24RGB(x, y, c); break;
            case px32f: b->SetPixels_px32f(x, y, c.r / 255.f); break;
            case pxCMYK: b->SetPixels_pxCMYK(x, y, PxUnpackCMYK(RGBToCMYK(PxPackRGB(c)))); break;
            case px48RGB: b->SetPixels_px48RGB(x, y, TRGB48{uint16_t(c.r * 257), uint16_t(c.g * 257), uint16_t(c.b * 257)}); break;
            case pxCIELab: b->SetPixels_pxCIELab(x, y, PxRGBToCIELab(c)); break;
            case px32RGB: b->SetPixels_px32RGB(x, y, TRGBA{c.b, c.g, c.r, 0}); break;
            default: break;
          }
        }
    }
    for (TPxAntialiasMode m : {pxrFast, pxrBilinear, pxrBicubic}) {
      auto t = TPxBitmap::CreateCopy(b.get());
      PxRotateEx(t.get(), 10, true, m, clBlack);
      EXPECT_EQ(t->GetPixelFormat(), f);
      int blends = 0;
      // Fifteen rows are left out at the top and bottom, where the slanted borders against the
      // black background would add blends of their own.
      for (int y = 15; y < t->GetHeight() - 15; ++y)
        for (int x = 0; x < t->GetWidth(); ++x) {
          const int g = t->GetPixels(x, y).g;
          // The unblended values 10 and 240 and the black background all lie outside 40 to 210, so
          // only mixed pixels are counted.
          blends += g > 40 && g < 210;
        }
      EXPECT_GT(blends, 10) << "format " << int(f) << " mode " << int(m);
    }
  }
}

TEST_F(ProcTest, OneBitAntialiasedRotationIsTheThresholdedGreyRotation) {
  auto bits = test::bit_image(45, 33, [](int x, int y) { return ((x / 5) + (y / 4)) % 2 == 0; });
  auto grey = test::grey_image(45, 33, [&](int x, int y) { return bits->GetPixels_px1g(x, y) ? 255 : 0; });
  PxRotateEx(bits.get(), 25, true, pxrBilinear, clWhite);
  // The 1-bit turn above uses clWhite as background, so the grey one has to use 255. With another
  // value the corners would differ after the threshold at 128.
  PxRotateSmooth8(grey.get(), 255, pxrBilinear, 25);
  ASSERT_EQ(bits->GetWidth(), grey->GetWidth());
  ASSERT_EQ(bits->GetHeight(), grey->GetHeight());
  for (int y = 0; y < grey->GetHeight(); ++y)
    for (int x = 0; x < grey->GetWidth(); ++x)
      ASSERT_EQ(bits->GetPixels_px1g(x, y), grey->GetPixels_px8(x, y) >= 128) << x << "," << y;
}

TEST_F(ProcTest, BicubicRingingKeepsItsSign) {
  // A bright column on black: beside it the cubic's negative lobes give values below zero, which
  // must clamp to black instead of turning into a bright ghost.
  auto b = test::rgb_image(40, 60, [](int x, int) { return x == 20 ? TRGB{255, 255, 255} : TRGB{0, 0, 0}; });
  // The copy has to be made before the next line, which rotates b in place.
  auto bil = TPxBitmap::CreateCopy(b.get());
  PxRotateEx(b.get(), 7, true, pxrBicubic, clBlack);
  PxRotateEx(bil.get(), 7, true, pxrBilinear, clBlack);
  ASSERT_EQ(b->GetWidth(), bil->GetWidth());
  int ghosts = 0, checked = 0;
  for (int y = 10; y < b->GetHeight() - 10; ++y)
    for (int x = 0; x < b->GetWidth(); ++x) {
      // Bilinear gives 0 where the bright column is at least a pixel away. The cubic reaches one
      // pixel further, but only with negative weights, so nothing above 0 may appear there.
      if (bil->GetPixels(x, y).g != 0) continue;
      ++checked;
      ghosts += b->GetPixels(x, y).g != 0;
    }
  // Makes sure that enough pixels were compared, since a result without ghosts means little if the
  // loop skipped nearly everything.
  EXPECT_GT(checked, 1000);
  EXPECT_EQ(ghosts, 0);
}

TEST_F(ProcTest, FlipTable) {
  // 13-pixel 1-bit rows: once mirrored the bits reverse, twice they come back.
  auto bits = test::bit_image(13, 3, [](int x, int y) { return (x * 7 + y) % 3 == 0 || x == 0; });
  // The copy is indexed below as y * 13 + x, one element per pixel even for the 1-bit format.
  const auto before = test::pixels(bits.get());
  PxFlipBitmap(bits.get(), fdHorizontal);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 13; ++x) EXPECT_EQ(bits->GetPixels_px1g(x, y), before[y * 13 + 12 - x] != 0);
  PxFlipBitmap(bits.get(), fdHorizontal);
  EXPECT_EQ(test::pixels(bits.get()), before);

  for (TPxPixelFormat f : kAllFormats) {
    auto b = pattern(7, 5, f);
    b->GetAlphaChannel()->SetPixels_px8(0, 0, 1);
    auto h = TPxBitmap::CreateCopy(b.get()), v = TPxBitmap::CreateCopy(b.get());
    PxFlipBitmap(h.get(), fdHorizontal);
    PxFlipBitmap(v.get(), fdVertical);
    // Bytes per pixel. It is 0 for px1g, which is why that format is compared pixel by pixel in
    // the loop.
    const int bpp = b->GetBitCount() / 8;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) {
        if (f == px1g) {
          EXPECT_EQ(h->GetPixels_px1g(x, y), b->GetPixels_px1g(6 - x, y));
          EXPECT_EQ(v->GetPixels_px1g(x, y), b->GetPixels_px1g(x, 4 - y));
          continue;
        }
        EXPECT_EQ(0, std::memcmp(h->GetScanLine(y) + x * bpp, b->GetScanLine(y) + (6 - x) * bpp, bpp)) << int(f);
        EXPECT_EQ(0, std::memcmp(v->GetScanLine(y) + x * bpp, b->GetScanLine(4 - y) + x * bpp, bpp)) << int(f);
      }
    // The marker at (0, 0) has to move with the image: to the last column when mirrored sideways,
    // to the last row when turned upside down.
    EXPECT_EQ(h->GetAlphaChannel()->GetPixels_px8(6, 0), 1);
    EXPECT_EQ(v->GetAlphaChannel()->GetPixels_px8(0, 4), 1);
    if (f == px8p) {
      EXPECT_EQ(h->GetPalette(77), b->GetPalette(77));
    }
  }
}

TEST_F(ProcTest, RotationIsTheSameWithOneAndEightBands) {
  auto b = test::rgb_image(157, 93, [](int x, int y) { return TRGB{uint8_t(x * 3), uint8_t(y * 5), uint8_t(x ^ y)}; });
  for (auto p : {std::pair{false, pxrFast}, std::pair{true, pxrFast}, std::pair{true, pxrBilinear},
                 std::pair{true, pxrBicubic}}) {
    std::vector<std::uint8_t> out[3];
    for (int k = 0; k < 3; ++k) {
      // Run 0 uses one worker, and runs 1 and 2 use eight. Both are compared with run 0, so a
      // difference points either to the bands or to the file storage.
      PxSetRowWorkers(k ? 8 : 1);
      // The third run works on an image kept in a temporary file (its rows mapped one at a time).
      auto t = std::make_unique<TPxBitmap>();
      // The limit has to be set before Assign, which is when the image gets its storage. The
      // location check below confirms that it took effect.
      if (k == 2) t->SetMinFileSize(0);
      t->Assign(b.get());
      if (k == 2) {
        ASSERT_EQ(t->GetLocation(), pxFile);
      }
      PxRotateEx(t.get(), 17.5, p.first, p.second, clWhite);
      out[k] = test::pixels(t.get());
    }
    EXPECT_EQ(out[0], out[1]) << p.first << " " << int(p.second);
    EXPECT_EQ(out[0], out[2]) << p.first << " " << int(p.second);
  }
}

}  // namespace rotate_test
}  // namespace pav

namespace pav {
namespace rotate_test {

TEST_F(ProcTest, ProcessingObjectRotateAndFlip) {
  auto b = test::rgb_image(20, 10, [](int x, int y) { return TRGB{uint8_t(x), uint8_t(y), 0}; });
  TImageProc proc(b.get());
  int finished = 0;
  proc.OnFinishWork = [&](void*) { ++finished; };
  // An angle of 0 is no change, so the work must not be reported as finished.
  proc.Rotate(0, true, pxrBilinear, -1);
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(b->GetWidth(), 20);
  proc.SetBackground(clWhite);
  proc.Rotate(30, false, pxrFast, -1);  // -1: the object's background
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(b->GetPixels(0, 0), (TRGB{255, 255, 255}));
  auto c = test::rgb_image(3, 1, [](int x, int) { return TRGB{uint8_t(x), 0, 0}; });
  TImageProc flip(c.get());
  flip.Flip(fdHorizontal);
  // The pixels are numbered 0, 1, 2 in blue, so after mirroring the first one holds 2.
  EXPECT_EQ(c->GetPixels(0, 0).b, 2);
  int owner = 0;
  TImageProc undo(&owner);
  undo.SetAttachedPxBitmap(b.get());
  undo.Rotate(12.5, true, pxrBicubic, clBlack);
  // The caption shows the angle with six decimals, so the expected text depends on that number
  // format as well as on the angle.
  EXPECT_EQ(undo.GetUndoCaptions(0), "Rotate 12.500000");
}

}  // namespace rotate_test
}  // namespace pav
