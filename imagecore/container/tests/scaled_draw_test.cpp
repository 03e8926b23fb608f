// Scaled drawing: clipping at negative offsets, column and row maps, reduction, blending and
// the tables handed back; drawing into a destination held in a temporary file.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "imagecore/container/bitmap.h"
#include "imagecore/container/color.h"
#include "imagecore/container/core_settings.h"

namespace pav {
namespace {

// Each source pixel encodes its own column and row: r = x, g = y.
std::unique_ptr<TPxBitmap> coords(int w, int h) {
  // Coordinates are stored directly in 8-bit channels, so w and h may not exceed 256. The constant
  // blue of 77 tells even pixel (0, 0) from a black or white background.
  auto b = TPxBitmap::CreateSized(w, h, px24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixels_px24RGB(x, y, PxCreateRGB(x, y, 77));
  return b;
}

// The destination rectangle comes before the source rectangle. The defaults draw opaquely without
// alpha, and the null pointers mean that no tables are handed back.
void draw(TPxBitmap& s, TPxBitmap& d, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs,
          int transparency = 255, double opacity = 1.0, bool alpha = false) {
  s.RenderToTPxBitmap(&d, nullptr, nullptr, nullptr, nullptr, xd, yd, wd, hd, xs, ys, ws, hs, alpha, false,
                      transparency, 0, true, pxlNormal, opacity);
}

TEST(ScaledDraw, OneToOneAtNegativeOffset) {
  auto s = coords(10, 10);
  TPxBitmap d(10, 10, px24RGB);
  d.Fill(0xFFFFFF);
  draw(*s, d, -3, -2, 10, 10, 0, 0, 10, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const TRGB p = d.GetPixels_px24RGB(x, y);
      // Destination x 0 shows source column 3, so the last source column, 9, lands at x 6, and row
      // 9 lands at y 7. Everything beyond must keep the white fill.
      if (x <= 6 && y <= 7)
        ASSERT_EQ(p, PxCreateRGB(x + 3, y + 2, 77)) << x << "," << y;
      else
        ASSERT_EQ(p, PxCreateRGB(255, 255, 255)) << x << "," << y;
    }
}

TEST(ScaledDraw, FourToEightColumnMapAndHandedBackTables) {
  auto s = coords(4, 4);
  for (TPxPixelFormat f : {px24RGB, px8g}) {
    SCOPED_TRACE(f);
    // The conversion changes s in place and discards its colours, so the 24-bit pass has to come
    // first.
    if (f == px8g) s->SetPixelFormat(px8g);
    TPxBitmap d(8, 8, px24RGB);
    std::vector<std::uint8_t*> rows;
    std::vector<std::int32_t> xl, yl;
    s->RenderToTPxBitmap(&d, &rows, &xl, &yl, nullptr, 0, 0, 8, 8, 0, 0, 4, 4, false, false, 255, 0, false, pxlNormal, 1.0);
    // Entry x holds the source column for destination column x, here x / 2. The line map is the
    // same because both directions are doubled.
    EXPECT_EQ(xl, (std::vector<std::int32_t>{0, 0, 1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(yl, xl);
    EXPECT_EQ(rows.size(), 8u);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(d.GetPixels_px24RGB(x, y), s->GetPixels(x / 2, y / 2));
    // A second call with the same tables draws the same.
    TPxBitmap d2(8, 8, px24RGB);
    std::vector<std::uint8_t*> rows2;
    // xl and yl go in already filled by the first call and serve as input this time, while rows2
    // starts empty.
    s->RenderToTPxBitmap(&d2, &rows2, &xl, &yl, nullptr, 0, 0, 8, 8, 0, 0, 4, 4, false, false, 255, 0, true, pxlNormal, 1.0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(d2.GetPixels_px24RGB(x, y), d.GetPixels_px24RGB(x, y));
  }
}

TEST(ScaledDraw, TwoTimesReduction) {
  auto s = coords(20, 12);
  TPxBitmap d(10, 6, px24RGB);
  draw(*s, d, 0, 0, 10, 6, 0, 0, 20, 12);
  // Halving reads the even columns and rows: destination (9, 5) shows source (18, 10).
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(d.GetPixels_px24RGB(x, y), PxCreateRGB(2 * x, 2 * y, 77));
}

TEST(ScaledDraw, OneToOnePlainCopyHandsBackOnlyRows) {
  auto s = coords(5, 5);
  TPxBitmap d(5, 5, px24RGB);
  std::vector<std::uint8_t*> rows;
  std::vector<std::int32_t> xl, yl;
  s->RenderToTPxBitmap(&d, &rows, &xl, &yl, nullptr, 0, 0, 5, 5, 0, 0, 5, 5, false, false, 255, 0, false, pxlNormal, 1.0);
  EXPECT_EQ(rows.size(), 5u);
  // An unscaled plain copy needs no column or line map, so callers must be ready for both to stay
  // empty even though the drawing succeeded.
  EXPECT_TRUE(xl.empty());
  EXPECT_TRUE(yl.empty());
  EXPECT_EQ(d.GetPixels_px24RGB(4, 3), PxCreateRGB(4, 3, 77));
}

TEST(ScaledDraw, NothingForEmptyOrOutsideRectangles) {
  auto s = coords(4, 4);
  TPxBitmap d(4, 4, px24RGB);
  d.Fill(0);
  std::vector<std::int32_t> xl;
  // A destination width of 0 ends the call before the column map is filled.
  s->RenderToTPxBitmap(&d, nullptr, &xl, nullptr, nullptr, 0, 0, 0, 4, 0, 0, 4, 4, false, false, 255, 0, false, pxlNormal, 1.0);
  // x 4 is just past the right edge of a 4-pixel destination, so nothing overlaps.
  draw(*s, d, 4, 0, 4, 4, 0, 0, 4, 4);
  EXPECT_TRUE(xl.empty());
  EXPECT_TRUE(d.IsAllBlack());
  TPxBitmap p(4, 4, px8p);
  // The destructor still runs after this, so releasing has to cope with an image whose memory is
  // already gone.
  p.FreeImage();
}

TEST(ScaledDraw, BlendingWeights) {
  // Opaque white over black stays white (division by 255 with rounding); half opacity is 127.
  TPxBitmap white(2, 1, px24RGB);
  white.Fill(0xFFFFFF);
  white.GetAlphaChannel()->SetPixels_px8(0, 0, 255);
  white.GetAlphaChannel()->SetPixels_px8(1, 0, 0);
  // The values were written straight into the channel, so its full flag is cleared by hand. A
  // channel still marked full could be treated as opaque throughout, and the 0 at x 1 would be
  // missed.
  white.GetAlphaChannel()->SetFull(false);
  TPxBitmap d(2, 1, px24RGB);
  d.Fill(0);
  draw(white, d, 0, 0, 2, 1, 0, 0, 2, 1, 255, 1.0, true);
  EXPECT_EQ(d.GetPixels_px24RGB(0, 0), PxCreateRGB(255, 255, 255));
  EXPECT_EQ(d.GetPixels_px24RGB(1, 0), PxCreateRGB(0, 0, 0));
  d.Fill(0);
  draw(white, d, 0, 0, 2, 1, 0, 0, 2, 1, 255, 0.5, false);
  EXPECT_EQ(d.GetPixels_px24RGB(0, 0).r, 127);
  // Black with alpha 255 over white gives black; transparency 0 leaves the destination.
  TPxBitmap black(1, 1, px24RGB);
  black.Fill(0);
  black.SetAlpha(0, 0, 255);
  d.Fill(0xFFFFFF);
  draw(black, d, 0, 0, 1, 1, 0, 0, 1, 1, 255, 1.0, true);
  EXPECT_EQ(d.GetPixels_px24RGB(0, 0).g, 0);
  d.Fill(0xFFFFFF);
  // The alpha is still 255 here; the overall transparency of 0 outweighs it and white remains.
  draw(black, d, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1.0, true);
  EXPECT_EQ(d.GetPixels_px24RGB(0, 0).g, 255);
}

TEST(ScaledDraw, IntoFileDestinationRowByRow) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("pxdraw_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  PxCoreSettings().Reset();
  // Must follow Reset, which would discard the path, and precede Allocate, which creates the file.
  PxCoreSettings().DefTempPath = dir.string();
  {
    // The inner block destroys d, and with it the use of its file, before the directory is
    // removed.
    auto s = coords(6, 6);
    TPxBitmap d;
    // A threshold of 0 sends even this small image to a file; it has to be set before Allocate
    // chooses the location.
    d.SetMinFileSize(0);
    ASSERT_TRUE(d.Allocate(12, 12, px24RGB));
    ASSERT_EQ(d.GetLocation(), pxFile);
    d.Fill(0);
    // Opacity just under 1 asks for a blend over black instead of a plain copy. A source value of
    // 5 becomes about 4.995 and must still read 5, so the blend has to round and not truncate.
    draw(*s, d, 0, 0, 12, 12, 0, 0, 6, 6, 255, 0.999);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) {
        const TRGB p = d.GetPixels_px24RGB(x, y);
        ASSERT_EQ(p.r, x / 2) << x << "," << y;
        ASSERT_EQ(p.g, y / 2) << x << "," << y;
      }
  }
  // The settings are global, so later tests would otherwise inherit a path that no longer exists.
  PxCoreSettings().Reset();
  std::filesystem::remove_all(dir);
}

TEST(ScaledDraw, GreyStretchAndFormats) {
  TPxBitmap g(2, 1, px8g);
  g.SetPixels_px8(0, 0, 100);
  g.SetPixels_px8(1, 0, 200);
  // The limits are stretched to the full range when drawing: 100 becomes 0 and 200 becomes 255.
  g.fBlackValue = 100;
  g.fWhiteValue = 200;
  TPxBitmap d(2, 1, px24RGB);
  draw(g, d, 0, 0, 2, 1, 0, 0, 2, 1);
  EXPECT_EQ(d.GetPixels_px24RGB(0, 0).r, 0);
  EXPECT_EQ(d.GetPixels_px24RGB(1, 0).r, 255);
  // Every source format draws what GetPixels reports for it.
  for (TPxPixelFormat f : {px1g, px8g, px16g, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB}) {
    auto s = coords(8, 3);
    // Some of these conversions lose colour, so the drawing is compared with what s reports
    // afterwards and not with the original coordinates.
    s->SetPixelFormat(f);
    TPxBitmap out(8, 3, px24RGB);
    draw(*s, out, 0, 0, 8, 3, 0, 0, 8, 3);
    for (int x = 0; x < 8; ++x) ASSERT_EQ(out.GetPixels_px24RGB(x, 2), s->GetPixels(x, 2)) << int(f) << " " << x;
  }
}

}  // namespace
}  // namespace pav
