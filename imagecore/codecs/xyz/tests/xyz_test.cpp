/*
 * Saves a small picture to a temporary XYZ file, loads it back and compares the width and one
 * pixel.
 */
#include <gtest/gtest.h>

#include "imagecore/codecs/tests/small_codec_helpers.h"
#include "imagecore/codecs/xyz/xyz.h"

namespace pav {
namespace xyz_test {

using namespace pav::testing;

TEST(Xyz, RoundTrip) {
  TempDir dir;
  TPxBitmap img(3, 2, px24RGB);
  // The last column of the last row, with three different values, shows swapped channels or
  // reversed rows.
  img.SetPixels_px24RGB(2, 1, TRGB{10, 20, 30});
  TImageIO io(&img);
  const std::string f = dir / "a.xyz";
  io.SaveToFile(f);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  auto r = LoadBytes(ReadFile(f), iofXYZ);
  ASSERT_FALSE(r.aborting) << r.error;
  EXPECT_EQ(r.bmp->GetWidth(), 3);
  EXPECT_EQ(r.bmp->GetPixels_px24RGB(2, 1), (TRGB{10, 20, 30}));
}

}  // namespace xyz_test
}  // namespace pav
