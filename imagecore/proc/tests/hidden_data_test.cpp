#include "imagecore/proc/hidden_data.h"

#include <gtest/gtest.h>

#include "imagecore/proc/tests/proc_fixture.h"

namespace pav {
namespace hidden_data_test {

TEST(HiddenData, SpaceAndRoundTrip) {
  TPxBitmap ten(10, 10, px24RGB);
  EXPECT_EQ(PxGetHiddenDataSpace(ten), 29);
  TPxBitmap tiny(1, 1, px24RGB);
  EXPECT_EQ(PxGetHiddenDataSpace(tiny), 0);
  TPxBitmap grey(10, 10, px8g);
  EXPECT_EQ(PxGetHiddenDataSpace(grey), 0);
  EXPECT_EQ(PxWriteHiddenText(grey, "x"), -1);

  for (int width : {5, 37}) {  // narrow rows: the header spans several rows
    auto img = testing::Noise(width, 30, 2);
    auto orig = TPxBitmap::CreateCopy(img.get());
    const std::string msg = "Meet at the old mill, 6 o'clock.";
    EXPECT_EQ(PxWriteHiddenText(*img, msg), static_cast<int>(msg.size()));
    EXPECT_EQ(PxReadHiddenText(*img), msg);
    // Every channel byte moved by at most one level.
    EXPECT_LE(testing::MaxDiff(testing::RGBBytes(*img), testing::RGBBytes(*orig)), 1);
    // A shorter second record: the reader stops at the new length.
    EXPECT_EQ(PxWriteHiddenText(*img, "Mill"), 4);
    EXPECT_EQ(PxReadHiddenText(*img), "Mill");
    std::uint8_t buf[3] = {};
    EXPECT_EQ(PxReadHiddenData(*img, buf, 2), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "Mi");
    EXPECT_EQ(buf[2], 0);
  }
}

TEST(HiddenData, TooSmallReportsWhatFitted) {
  TPxBitmap img(10, 10, px24RGB);  // 37 whole bytes: header + 29
  img.Fill(0x808080);
  std::vector<std::uint8_t> data(50);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
  EXPECT_EQ(PxWriteHiddenData(img, data.data(), 50), 29);
  // The header claims 50 (below the 300-byte capacity); the bytes that fitted read back.
  std::vector<std::uint8_t> back(50, 0);
  EXPECT_EQ(PxReadHiddenData(img, back.data(), 50), 50);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 29, back.begin()));
}

TEST(HiddenData, ParityRulesEraseAndClear) {
  TPxBitmap img(4, 4, px24RGB);  // 48 channel bytes = 6 whole bytes
  img.Fill(0xFFFFFF);
  // Erased header: seven FF bytes, no valid record.
  EXPECT_EQ(PxWriteHiddenData(img, nullptr, -1), 0);
  EXPECT_EQ(PxReadHiddenData(img, nullptr, 0), 0);
  EXPECT_EQ(PxReadHiddenText(img), "");

  auto img2 = testing::Noise(7, 3, 5);  // 63 channel bytes: 7 whole bytes, 7 left over
  auto before = testing::RGBBytes(*img2);
  PxClearHiddenText(*img2);
  const auto after = testing::RGBBytes(*img2);
  // Channel bytes in writing order (rows, then b, g, r of each pixel).
  std::vector<std::uint8_t> mem, memBefore;
  auto orig = testing::FromRGBBytes(7, 3, before);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 21; ++x) mem.push_back(img2->GetScanLine(y)[x]), memBefore.push_back(orig->GetScanLine(y)[x]);
  for (int i = 0; i < 56; ++i) EXPECT_EQ(mem[i] % 2, 0) << i;
  for (int i = 56; i < 63; ++i) EXPECT_EQ(mem[i], memBefore[i]) << i;
  // An odd 255 stays in range when it must become even.
  TPxBitmap white(8, 8, px24RGB);
  white.Fill(0xFFFFFF);
  PxWriteHiddenText(white, "A");
  EXPECT_EQ(white.GetScanLine(0)[1], 254);  // bit 1 of 'A' (0x41) is 0
  EXPECT_EQ(white.GetScanLine(0)[0], 254);  // the header's first bit is 0
  EXPECT_EQ(PxReadHiddenText(white), "A");
}

TEST(PixelScrambling, RestoresEveryFormatWithTheKey) {
  const TPxScrambleKey key = PxScrambleKeyFromText("correct horse");
  EXPECT_EQ(PxScrambleKeyFromText(""), TPxScrambleKey{});
  EXPECT_NE(PxScrambleKeyFromText("a"), PxScrambleKeyFromText("b"));
  for (TPxPixelFormat pf : {px1g, px8p, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB}) {
    TPxBitmap img(13, 9, pf);
    std::mt19937 rng(pf);
    const std::size_t n = (13 * static_cast<std::size_t>(img.GetBitCount()) + 7) / 8;
    for (int y = 0; y < 9; ++y)
      for (std::size_t i = 0; i < n; ++i) img.GetScanLine(y)[i] = static_cast<std::uint8_t>(rng());
    if (pf == px24RGB) img.SetAlpha(3, 3, 17);
    auto orig = TPxBitmap::CreateCopy(&img);
    PxScramblePixels(img, key);
    EXPECT_FALSE(testing::SamePixels(img, *orig)) << int(pf);
    if (pf == px24RGB) {
      EXPECT_FALSE(testing::SamePixels(*img.GetAlphaChannel(), *orig->GetAlphaChannel()));
    }
    TPxBitmap wrong;
    wrong.Assign(&img);
    PxUnscramblePixels(wrong, PxScrambleKeyFromText("correct horsf"));
    EXPECT_FALSE(testing::SamePixels(wrong, *orig));
    PxUnscramblePixels(img, key);
    EXPECT_TRUE(testing::SamePixels(img, *orig)) << int(pf);
    if (pf == px24RGB) {
      EXPECT_TRUE(testing::SamePixels(*img.GetAlphaChannel(), *orig->GetAlphaChannel()));
    }
  }
}

TEST(PixelScrambling, BlockAndTailOfATenByteRow) {
  TPxBitmap img(10, 1, px8g);  // one 8-byte block and two XORed bytes
  for (int i = 0; i < 10; ++i) img.GetScanLine(0)[i] = static_cast<std::uint8_t>(i);
  TPxScrambleKey key{};
  for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(0x10 + i);
  PxScramblePixels(img, key);
  EXPECT_EQ(img.GetScanLine(0)[8], 8 ^ 0x10);
  EXPECT_EQ(img.GetScanLine(0)[9], 9 ^ 0x11);
  // Same output with 1 and 8 row workers.
  auto src = testing::Noise(50, 64, 3);
  auto one = testing::WithWorkers(1, *src, [&](TPxBitmap& b) { PxScramblePixels(b, key); });
  auto eight = testing::WithWorkers(8, *src, [&](TPxBitmap& b) { PxScramblePixels(b, key); });
  EXPECT_TRUE(testing::SamePixels(*one, *eight));
}

}  // namespace hidden_data_test
}  // namespace pav
