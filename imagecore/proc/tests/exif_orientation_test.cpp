#include "imagecore/proc/exif_orientation.h"

#include <gtest/gtest.h>

#include "imagecore/proc/tests/geometry_fixture.h"

namespace pav {
namespace exif_orientation_test {

using test::ProcTest;

// Where display pixel (x, y) comes from in a W x H stored image, by the tag's definition of
// where the stored row 0 and column 0 lie.
void source_of(int o, int x, int y, int W, int H, int& sx, int& sy) {
  switch (o) {
    case 2: sx = W - 1 - x, sy = y; break;
    case 3: sx = W - 1 - x, sy = H - 1 - y; break;
    case 4: sx = x, sy = H - 1 - y; break;
    case 5: sx = y, sy = x; break;
    case 6: sx = y, sy = H - 1 - x; break;
    case 7: sx = W - 1 - y, sy = H - 1 - x; break;
    case 8: sx = W - 1 - y, sy = x; break;
    default: sx = x, sy = y; break;
  }
}

TEST_F(ProcTest, ExifOrientationTable) {
  const int W = 3, H = 2;
  for (int o : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
    SCOPED_TRACE(o);
    auto b = test::rgb_image(W, H, [](int x, int y) { return TRGB{0, 0, uint8_t(x + 3 * y)}; });
    b->GetAlphaChannel();  // created full; values set below
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) b->GetAlphaChannel()->SetPixels_px8(x, y, uint8_t(100 + x + 3 * y));
    PxApplyEXIFOrientation(b.get(), o);
    const bool swaps = o >= 5 && o <= 8;
    ASSERT_EQ(b->GetWidth(), swaps ? H : W);
    ASSERT_EQ(b->GetHeight(), swaps ? W : H);
    ASSERT_TRUE(b->GetHasAlphaChannel());
    TPxBitmap* a = b->GetAlphaChannel();
    ASSERT_EQ(a->GetWidth(), b->GetWidth());
    for (int y = 0; y < b->GetHeight(); ++y)
      for (int x = 0; x < b->GetWidth(); ++x) {
        int sx, sy;
        source_of(o, x, y, W, H, sx, sy);
        EXPECT_EQ(b->GetPixels_px24RGB(x, y).r, sx + 3 * sy) << x << "," << y;
        EXPECT_EQ(a->GetPixels_px8(x, y), 100 + sx + 3 * sy) << x << "," << y;
      }
  }
}

TEST_F(ProcTest, ExifOrientationKeepsOneBitFormat) {
  // A 1-bit image turns exactly: only the stored top-left bit is set; orientation 6 moves it to
  // the top-right corner of the 2 x 3 result.
  auto b = test::bit_image(3, 2, [](int x, int y) { return x == 0 && y == 0; });
  PxApplyEXIFOrientation(b.get(), 6);
  ASSERT_EQ(b->GetPixelFormat(), px1g);
  ASSERT_EQ(b->GetWidth(), 2);
  ASSERT_EQ(b->GetHeight(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(b->GetPixels_px1g(x, y), x == 1 && y == 0) << x << "," << y;
}

}  // namespace exif_orientation_test
}  // namespace pav
