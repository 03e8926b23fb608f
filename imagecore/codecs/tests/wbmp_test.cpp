/*
 * Tests the WBMP codec on a checker picture that SaveChecker writes through the hub and returns as
 * bytes. The tests look at the header and row sizes, load the bytes again, exchange files with
 * netpbm and ImageMagick where they are installed, and feed in headers and data that must be
 * refused.
 */
#include <gtest/gtest.h>

#include "imagecore/codecs/tests/small_codec_helpers.h"
#include "imagecore/codecs/wbmp/wbmp.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace wbmp_test {

using namespace pav::testing;

// Writes a W x H black-and-white image (a checker of 3-pixel squares) through the hub.
std::vector<uint8_t> SaveChecker(TempDir& dir, int W, int H, TPxPixelFormat Format = px1g) {
  TPxBitmap img(W, H, Format);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Square (0, 0) is black and its neighbour from x = 3 is white, which the tests rely on when
      // they probe single pixels.
      const bool white = ((x / 3) + (y / 3)) & 1;
      if (Format == px1g)
        img.SetPixels_px1g(x, y, white);
      else
        img.SetPixels_px24RGB(x, y, white ? TRGB{255, 255, 255} : TRGB{0, 0, 0});
    }
  TImageIO io(&img);
  // The name is fixed, so a second call in the same directory replaces the file; the comparison
  // with netpbm opens it by this name.
  const std::string f = dir / "w.wbmp";
  io.SaveToFile(f);
  // An ASSERT cannot be used in a function that returns a value, so a failed save still goes on to
  // read the file.
  EXPECT_FALSE(io.Aborting()) << io.ErrorText();
  return ReadFile(f);
}

TEST(Wbmp, HeaderSizesAndScaling) {
  TempDir dir;
  auto b = SaveChecker(dir, 100, 50);
  // Two zero bytes, one byte each for width and height, then 50 rows of (100 + 7) / 8 = 13 bytes.
  ASSERT_EQ(b.size(), 4u + 50 * 13);
  EXPECT_EQ((std::vector<uint8_t>(b.begin(), b.begin() + 4)), (std::vector<uint8_t>{0, 0, 100, 50}));
  b = SaveChecker(dir, 200, 10);
  // Sizes are stored 7 bits a byte with the top bit meaning that more follow: 200 = 1 * 128 + 72
  // gives 0x81, 0x48.
  EXPECT_EQ((std::vector<uint8_t>(b.begin(), b.begin() + 5)), (std::vector<uint8_t>{0, 0, 0x81, 0x48, 10}));
  auto r = LoadBytes(b, iofWBMP);
  ASSERT_FALSE(r.aborting) << r.error;
  EXPECT_EQ(r.bmp->GetWidth(), 200);
  EXPECT_TRUE(r.bmp->GetPixels_px1g(3, 0));
  EXPECT_FALSE(r.bmp->GetPixels_px1g(0, 0));
  // Larger than the format's 255-pixel limit: scaled so that the larger side is 255.
  b = SaveChecker(dir, 510, 100, px24RGB);
  r = LoadBytes(b, iofWBMP);
  ASSERT_FALSE(r.aborting) << r.error;
  EXPECT_EQ(r.bmp->GetWidth(), 255);
  EXPECT_EQ(r.bmp->GetHeight(), 50);
  b = SaveChecker(dir, 40, 300);
  r = LoadBytes(b, iofWBMP);
  // 40 * 255 / 300 = 34, so the shorter side keeps the proportion.
  EXPECT_EQ(r.bmp->GetWidth(), 34);
  EXPECT_EQ(r.bmp->GetHeight(), 255);
  // A width that needs three bytes reads whole.
  std::vector<uint8_t> wide = {0, 0, 0x81, 0x80, 0x01, 1};
  // 0x81, 0x80, 0x01 is 1 * 16384 + 0 * 128 + 1 = 16385, and one row of that takes 2049 bytes.
  wide.resize(wide.size() + (16385 + 7) / 8, 0xFF);
  r = LoadBytes(wide, iofWBMP);
  ASSERT_FALSE(r.aborting) << r.error;
  EXPECT_EQ(r.bmp->GetWidth(), 16385);
}

// netpbm's pbmtowbmp and ImageMagick read what we write and we read what they write.
TEST(Wbmp, MatchesNetpbmAndImageMagick) {
  if (!HaveMagick() || !HaveTool("pbmtowbmp")) PAV_SKIP_WITHOUT_TOOL() << "ImageMagick or netpbm is not installed";
  TempDir dir;
  SaveChecker(dir, 37, 23);
  const std::string ours = dir / "w.wbmp";
  EXPECT_TRUE(IdentifyReads(ours));
  ExpectSame(OurRGBA(ours), MagickRGBA(ours, dir), 0, "our file");
  ASSERT_EQ(RunTool({"convert", ours, dir / "w.pbm"}), 0);
  // pbmtowbmp writes to standard output, so a shell is needed to redirect it. The paths go in as
  // arguments, which keeps them out of the command text.
  ASSERT_EQ(RunTool({"sh", "-c", "pbmtowbmp \"$0\" > \"$1\"", dir / "w.pbm", dir / "net.wbmp"}), 0);
  const auto net = ReadFile(dir / "net.wbmp"), mine = ReadFile(ours);
  EXPECT_EQ(net.size(), mine.size());
  EXPECT_TRUE(std::equal(net.begin(), net.begin() + 4, mine.begin()));  // the padding bits of a row may differ
  ExpectSame(OurRGBA(ours), OurRGBA(dir / "net.wbmp", iofWBMP), 0, "pbmtowbmp's pixels");
  ExpectSame(OurRGBA(dir / "net.wbmp", iofWBMP), MagickRGBA(dir / "net.wbmp", dir), 0, "pbmtowbmp's file");
}

TEST(Wbmp, BadAndTruncatedFilesFail) {
  struct Case {
    std::vector<uint8_t> data;
    const char* reason;
  };
  // 0xCE, 0x10 is 78 * 128 + 16 = 10000, so the last case announces a 10000 x 10000 picture with a
  // single byte of data. The 16 x 2 case needs 4 bytes and has 3.
  const Case cases[] = {
      {{1, 0, 8, 1, 0xFF}, "type 1"},        {{0, 1, 8, 1, 0xFF}, "header 1"},
      {{0, 0, 0, 1, 0xFF}, "no pixels"},     {{0, 0, 8}, "header is truncated"},
      {{0, 0, 16, 2, 0xFF, 0xFF, 0xFF}, "truncated"}, {{0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F}, "too large"},
      {{0, 0, 0xCE, 0x10, 0xCE, 0x10, 0xFF}, "truncated"},
  };
  for (const auto& c : cases) {
    auto r = LoadBytes(c.data, iofWBMP);
    EXPECT_TRUE(r.aborting) << c.reason;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
    EXPECT_TRUE(r.bmp->IsEmpty()) << c.reason;
  }
  TempDir dir;
  const auto good = SaveChecker(dir, 30, 9);
  // 30 x 9 gives 4 + 9 * 4 = 40 bytes, so the cuts step through each length from 0 to 39.
  ExpectHostileSafe(good, iofWBMP, "WBMP", good.size());
}

}  // namespace wbmp_test
}  // namespace pav
