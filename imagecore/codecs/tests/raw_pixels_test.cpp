/*
 * Checks the headerless pixel data that TImageIO writes and reads through its BMPRAW calls. Fill
 * puts a pattern into a bitmap, Save turns it into bytes under given parameters, and the round
 * trip loads those bytes into a second bitmap and compares the two with SameRows. The data carries
 * neither size nor pixel format, so the target must be allocated before loading and both
 * directions need the same parameters. The other tests pin exact byte positions and the results
 * for short, refused or empty input.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imagecore/container/stream.h"
#include "imagecore/io/image_io.h"

namespace pav {
namespace raw_pixels_test {

void Fill(TPxBitmap& b) {
  for (int y = 0; y < b.GetHeight(); ++y) {
    auto* row = b.GetScanLine(y);
    const auto n = (static_cast<std::int64_t>(b.GetWidth()) * b.GetBitCount() + 7) / 8;
    // The pattern wraps modulo 256 and differs between neighbouring bytes and rows, so swapped
    // channels or rows show up: byte 2 of row 1 is 74 + 11 + 1 = 86.
    for (std::int64_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(i * 37 + y * 11 + 1);
    // Float rows are overwritten with multiples of 0.25, which are exact in binary and short in
    // decimal; arbitrary bytes could form NaNs that text cannot carry bit for bit.
    if (b.GetPixelFormat() == px32f)
      for (int x = 0; x < b.GetWidth(); ++x) b.SetPixels_px32f(x, y, 0.25f * x + y);
  }
}

// A failed save is reported here without stopping the test, and whatever was written is still
// returned.
std::vector<std::uint8_t> Save(TPxBitmap& b, TPxIOParams& p) {
  TImageIO io(&b);
  io.AssignParams(p);
  TMemoryStream m;
  io.SaveToStreamBMPRAW(m);
  EXPECT_FALSE(io.Aborting()) << io.ErrorText();
  return m.Data();
}

// Both bitmaps must have the same size and format, as only the first one's are consulted. Padding
// after the pixel bytes is left out.
bool SameRows(TPxBitmap& a, TPxBitmap& b) {
  const auto n = (static_cast<std::int64_t>(a.GetWidth()) * a.GetBitCount() + 7) / 8;
  for (int y = 0; y < a.GetHeight(); ++y)
    if (std::memcmp(a.GetScanLine(y), b.GetScanLine(y), static_cast<std::size_t>(n)) != 0) return false;
  return true;
}

TEST(RawPixels, RoundTripsEveryLayout) {
  const TPxPixelFormat formats[] = {px1g, px8p, px8g, px16g, px32f, px24RGB, pxCMYK, px48RGB};
  int cases = 0;
  for (auto fmt : formats)
    for (auto planes : {plInterleaved, plPlanar})
      for (auto data : {dfBinary, dfTextDecimal, dfTextHex})
        for (auto order : {coRGB, coBGR})
          for (int align : {8, 32}) {
            if (fmt == px32f && data == dfTextHex) continue;  // refused, below
            // Five 24-bit pixels take 15 bytes, so an alignment of 32 bits really adds padding,
            // one byte per row.
            TPxBitmap src(5, 3, fmt);
            Fill(src);
            TPxIOParams p;
            p.BMPRAW_Planes = planes, p.BMPRAW_DataFormat = data, p.BMPRAW_ChannelOrder = order;
            p.BMPRAW_RowAlign = align;
            auto bytes = Save(src, p);
            TPxBitmap dst(5, 3, fmt);
            TImageIO io(&dst);
            io.AssignParams(p);
            TPxMemStream m(bytes.data(), static_cast<std::int64_t>(bytes.size()));
            io.LoadFromStreamBMPRAW(m);
            const std::string what = std::to_string(fmt) + "/" + std::to_string(planes) + "/" + std::to_string(data) +
                                     "/" + std::to_string(order) + "/" + std::to_string(align);
            ASSERT_FALSE(io.Aborting()) << what << ": " << io.ErrorText();
            EXPECT_FALSE(io.Params().Incomplete) << what;
            EXPECT_EQ(io.Params().FileType, iofBMPRAW) << what;
            EXPECT_TRUE(SameRows(src, dst)) << what;
            ++cases;
          }
  EXPECT_GT(cases, 0);
}

TEST(RawPixels, ByteLayout) {
  TPxBitmap b(3, 2, px24RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) b.SetPixels_px24RGB(x, y, TRGB{1, 2, 3});  // b, g, r
  TPxIOParams p;
  EXPECT_EQ(Save(b, p).size(), 18u);
  // The alignment is counted in bits: each 9-byte row grows to 12 bytes, 24 for both rows.
  p.BMPRAW_RowAlign = 32;
  auto aligned = Save(b, p);
  ASSERT_EQ(aligned.size(), 24u);
  EXPECT_EQ(aligned[0], 3);  // coRGB: red first
  EXPECT_EQ(aligned[9], 0);  // padding
  p.BMPRAW_RowAlign = 8;
  p.BMPRAW_Planes = plPlanar;
  auto planar = Save(b, p);
  EXPECT_EQ(planar[0], 3);  // red plane first
  // Each plane holds 3 * 2 = 6 bytes, so green starts at 6 and blue at 12.
  EXPECT_EQ(planar[6], 2);
  EXPECT_EQ(planar[12], 1);
  p.BMPRAW_ChannelOrder = coBGR;
  EXPECT_EQ(Save(b, p)[0], 1);  // blue plane first
  p.BMPRAW_Planes = plInterleaved;
  p.BMPRAW_DataFormat = dfTextHex;
  TPxBitmap g(1, 1, px8g);
  g.GetScanLine(0)[0] = 255;
  auto hex = Save(g, p);
  // An 8-bit sample is written as four hexadecimal digits, and the row ends with a newline.
  EXPECT_EQ(std::string(hex.begin(), hex.end()), "00FF\n");
}

TEST(RawPixels, ReadRules) {
  const std::vector<std::uint8_t> red = {9, 9, 255, 0, 0};  // two header bytes, then one pel
  for (auto order : {coRGB, coBGR}) {
    TPxBitmap b(1, 1, px24RGB);
    TImageIO io(&b);
    io.Params().BMPRAW_HeaderSize = 2;
    io.Params().BMPRAW_ChannelOrder = order;
    TPxMemStream m(red.data(), 5);
    io.LoadFromStreamBMPRAW(m);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    // TRGB lists blue first, so the leading 255 lands in the last field for coRGB and in the first
    // for coBGR.
    EXPECT_EQ(b.GetPixels(0, 0), order == coRGB ? (TRGB{0, 0, 255}) : (TRGB{255, 0, 0}));
  }
  // Short data: the rows not in the data are zero and the load says so.
  TPxBitmap b(2, 3, px8g);
  // The fill makes untouched memory visible: a row the loader skipped would still read 77 instead
  // of 0.
  b.Fill(77);
  TImageIO io(&b);
  const std::vector<std::uint8_t> three = {1, 2, 3};
  TPxMemStream m(three.data(), 3);
  io.LoadFromStreamBMPRAW(m);
  EXPECT_FALSE(io.Aborting());
  EXPECT_TRUE(io.Params().Incomplete);
  // Six bytes are needed and three are there, enough for row 0 and the first pixel of row 1.
  EXPECT_EQ(b.GetScanLine(1)[0], 3);
  EXPECT_EQ(b.GetScanLine(1)[1], 0);
  EXPECT_EQ(b.GetScanLine(2)[0], 0);
  // Hexadecimal text for float samples is refused; an image without size is refused.
  TPxBitmap f(1, 1, px32f);
  TImageIO fio(&f);
  fio.Params().BMPRAW_DataFormat = dfTextHex;
  TPxMemStream m2(three.data(), 3);
  fio.LoadFromStreamBMPRAW(m2);
  EXPECT_TRUE(fio.Aborting());
  EXPECT_NE(fio.ErrorText().find("Format unsupported"), std::string::npos);
  TPxBitmap empty;
  TImageIO eio(&empty);
  TPxMemStream m3(three.data(), 3);
  eio.LoadFromStreamBMPRAW(m3);
  EXPECT_TRUE(eio.Aborting());
  // Empty names do nothing, not even a notification.
  int finished = 0;
  // The handler is attached after the refused load, so it counts only the two calls with empty
  // names.
  eio.OnFinishWork = [&](TImageIO*) { ++finished; };
  eio.LoadFromFileBMPRAW("");
  eio.SaveToFileBMPRAW("");
  EXPECT_EQ(finished, 0);
}

}  // namespace raw_pixels_test
}  // namespace pav
