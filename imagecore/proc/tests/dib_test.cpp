/*
 * Checks the conversions between bitmaps and packed DIBs in both directions, with the bit copying,
 * channel swapping, gamma and system-bitmap helpers beside them. DIBs written here go through
 * WriteBmp and Decode so that ImageMagick judges them independently; files made by ImageMagick
 * take the opposite way. Other tests build headers byte by byte to reach row orders, colour tables
 * and video formats. A packed DIB has no 14-byte file header, so that part is added before writing
 * a file and skipped before reading one.
 */
#include "imagecore/proc/dib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "imagecore/container/color.h"
#include "imagecore/proc/row_pixels.h"
#include "imagecore/proc/image_proc.h"
#include "imagecore/proc/tests/proc_test_util.h"

namespace pav {
namespace dib_test {

class DibTest : public proctest::ProcTest {
 protected:
  std::vector<std::uint8_t> ReadFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  // A BMP file around a packed DIB, for ImageMagick.
  void WriteBmp(const TPxDIB& dib, const std::filesystem::path& p) {
    std::uint32_t hdr = dib[0] | (dib[1] << 8), bits = dib[14] | (dib[15] << 8);
    // Pixels start after the 14-byte file header, the info header and the colour table: 2 entries
    // x 4 = 8 bytes at 1 bit, 256 x 4 = 1024 at 8 bits, none at 24. With a 40-byte header that
    // gives 62, 1078 or 54.
    const std::uint32_t off = 14 + hdr + (bits == 1 ? 8 : bits == 8 ? 1024 : 0);
    std::uint8_t fh[14] = {'B', 'M'};
    const std::uint32_t size = static_cast<std::uint32_t>(14 + dib.size());
    std::memcpy(fh + 2, &size, 4);
    std::memcpy(fh + 10, &off, 4);
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(fh), 14);
    f.write(reinterpret_cast<const char*>(dib.data()), static_cast<std::streamsize>(dib.size()));
  }
  // ImageMagick's decoding of a file as 8-bit RGB.
  std::unique_ptr<TPxBitmap> Decode(const std::filesystem::path& p) {
    const auto out = dir_ / (p.stem().string() + "_im.ppm");
    if (proctest::RunTool({"convert", "bmp:" + p.string(), "-depth", "8", "ppm:" + out.string()}) != 0) return nullptr;
    return proctest::ReadPPM(out);
  }
  // ASSERT leaves only this function, not the calling test. Sizes are compared first so that the
  // loop does not read outside b.
  static void ExpectSamePixels(TPxBitmap* a, TPxBitmap* b) {
    ASSERT_EQ(a->GetWidth(), b->GetWidth());
    ASSERT_EQ(a->GetHeight(), b->GetHeight());
    for (int y = 0; y < a->GetHeight(); ++y)
      for (int x = 0; x < a->GetWidth(); ++x) ASSERT_EQ(a->GetPixels(x, y), b->GetPixels(x, y)) << x << "," << y;
  }
};

TEST_F(DibTest, CopyBitsAtEveryBitOffset) {
  // Against a plain bit model: every source offset, target offset and length up to 40 bits.
  std::uint8_t src[8];
  for (int i = 0; i < 8; ++i) src[i] = static_cast<std::uint8_t>(0x5B * (i + 1) ^ 0xC3);
  // Running hash over the fast copy's output. The source pattern, the 0xAA fill and the loop order
  // all feed it, so changing one of them needs a new constant at the end.
  std::uint64_t sum = 1469598103934665603ull;
  for (int so = 0; so < 16; ++so)
    for (int to = 0; to < 16; ++to)
      for (int n = 1; n <= 40; ++n) {
        std::uint8_t dst[8], slow[8];
        std::memset(dst, 0xAA, 8);
        std::memset(slow, 0xAA, 8);
        PxCopyBits(dst, src, to, so, n, 8);
        PxCopyBitsSlow(slow, src, to, so, n, 8);
        for (int b = 0; b < 64; ++b) {
          // Outside the run the target must keep its 0xAA fill, so a copy that spills over a byte
          // edge fails here.
          const bool inRun = b >= to && b < to + n;
          const bool want = inRun ? PxGetBit(src, so + (b - to)) : PxGetBit(reinterpret_cast<const std::uint8_t*>("\xAA\xAA\xAA\xAA\xAA\xAA\xAA\xAA"), b);
          ASSERT_EQ(PxGetBit(dst, b), want) << so << " " << to << " " << n << " bit " << b;
        }
        ASSERT_EQ(std::memcmp(dst, slow, 8), 0);
        for (std::uint8_t v : dst) sum = (sum ^ v) * 1099511628211ull;
      }
  EXPECT_EQ(sum, 0x273b0e5f5e5a66e3ull);
  // 3 bits from source bit 6 into target bit 7 touch two bytes and keep their other 13 bits.
  const std::uint8_t s[2] = {0x03, 0x80};  // bits 6, 7, 8 set
  std::uint8_t t[3] = {0x00, 0x00, 0x5A};
  // Bits count from the high end of a byte. The three set bits go to 7, 8 and 9: the last bit of
  // t[0] gives 0x01 and the top two of t[1] give 0xC0.
  PxCopyBits(t, s, 7, 6, 3, 2);
  EXPECT_EQ(t[0], 0x01);
  EXPECT_EQ(t[1], 0xC0);
  EXPECT_EQ(t[2], 0x5A);
  // Bits past the source bytes read as 0; nothing for a bad count or offset.
  std::uint8_t u[2] = {0xFF, 0xFF};
  // Bits 8 to 23 are asked for but the last argument gives only 2 source bytes, so bits 16 to 23
  // arrive as 0 and u[1] is cleared.
  PxCopyBits(u, s, 0, 8, 16, 2);
  EXPECT_EQ(u[0], 0x80);
  EXPECT_EQ(u[1], 0x00);
  PxCopyBits(u, s, -1, 0, 4, 2);
  PxCopyBits(u, s, 0, 0, 0, 2);
  EXPECT_EQ(u[0], 0x80);
}

TEST_F(DibTest, SwapsAndNearestColour) {
  std::uint8_t px[6] = {1, 2, 3, 4, 5, 6}, out[6];
  PxCopySwapRB(out, px, 2);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[5], 4);
  PxSwapRB(px, 2);
  EXPECT_EQ(std::memcmp(px, out, 6), 0);
  std::uint16_t w[3] = {1, 2, 3};
  PxSwapRB48(w, 1);
  EXPECT_EQ(w[0], 3);
  TRGB t[1] = {PxCreateRGB(1, 2, 3)};
  PxSwapRBTriples(t, 1);
  EXPECT_EQ(t[0], PxCreateRGB(3, 2, 1));
  const TRGB pal[3] = {PxCreateRGB(0, 0, 0), PxCreateRGB(10, 10, 10), PxCreateRGB(10, 10, 10)};
  // Entries 1 and 2 are equally near; the lower index wins. An empty palette gives 0.
  EXPECT_EQ(PxFindNearestPaletteColor(pal, 3, PxCreateRGB(9, 9, 9)), 1);
  EXPECT_EQ(PxFindNearestPaletteColor(pal, 0, PxCreateRGB(9, 9, 9)), 0);
}

// Our DIBs decoded by ImageMagick, and read back by us, at 1, 8 and 24 bits.
TEST_F(DibTest, WrittenDibsRoundTripThroughImageMagick) {
  // Width 37 exercises row padding: 5 bytes pad to 8 at 1 bit, 37 to 40 at 8 bits and 111 to 112
  // at 24 bits.
  auto photo = proctest::MakePhoto(37, 23);
  auto bw = TPxBitmap::CreateCopy(photo.get());
  bw->SetPixelFormat(px1g);
  auto pal = TPxBitmap::CreateCopy(photo.get());
  pal->SetPixelFormat(px8p);
  auto grey = TPxBitmap::CreateCopy(photo.get());
  grey->SetPixelFormat(px8g);
  struct Case {
    TPxBitmap* img;
    int bits;
  } cases[] = {{bw.get(), 1}, {pal.get(), 8}, {grey.get(), 8}, {photo.get(), 24}};
  int i = 0;
  for (const auto& k : cases) {
    TPxDIB dib = _CopyBitmaptoDIBEx(k.img, 0, 0, 0, 0, 96, 96);
    ASSERT_FALSE(dib.empty());
    EXPECT_EQ(dib[14], k.bits);
    EXPECT_EQ(dib[24] | (dib[25] << 8), 3779);  // Trunc(96 x 39.3700787)
    const auto file = dir_ / ("ours" + std::to_string(i++) + ".bmp");
    WriteBmp(dib, file);
    auto theirs = Decode(file);
    ASSERT_TRUE(theirs);
    ExpectSamePixels(k.img, theirs.get());
    TPxBitmap back;
    EXPECT_EQ(PxCopyDIBToBitmap(dib.data(), dib.size(), &back), k.bits);
    EXPECT_EQ(back.GetPixelFormat(), k.bits == 1 ? px1g : px24RGB);
    ExpectSamePixels(k.img, &back);
  }
  // A rectangle, and a format without its own DIB depth (16-bit grey goes through 24 bits).
  TPxDIB part = _CopyBitmaptoDIBEx(bw.get(), 3, 2, 20, 9, 72, 72);
  TPxBitmap back;
  ASSERT_EQ(PxCopyDIBToBitmap(part.data(), part.size(), &back), 1);
  // The right and bottom of this rectangle are exclusive: 20 - 3 = 17 and 9 - 2 = 7. Starting at
  // column 3 also makes the 1-bit rows shift inside their bytes.
  ASSERT_EQ(back.GetWidth(), 17);
  ASSERT_EQ(back.GetHeight(), 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 17; ++x) ASSERT_EQ(back.GetPixels_px1g(x, y), bw->GetPixels_px1g(x + 3, y + 2));
  auto g16 = TPxBitmap::CreateSized(5, 3, px16g);
  g16->Fill(0x8000);
  TPxDIB d16 = _CopyBitmaptoDIBEx(g16.get(), 0, 0, 0, 0, 96, 96);
  EXPECT_EQ(d16[14], 24);
  TPxBitmap empty;
  TPxDIB bare = _CopyBitmaptoDIBEx(&empty, 0, 0, 0, 0, 96, 96);
  ASSERT_GE(bare.size(), 40u);
  EXPECT_EQ(bare[14], 0);
}

// ImageMagick's BMPs at 1, 4, 8, 24 and 32 bits read by us as ImageMagick reads them.
TEST_F(DibTest, ImageMagickDibsReadAtEveryDepth) {
  const auto src = dir_ / "rose.ppm";
  ASSERT_EQ(proctest::RunTool({"convert", "rose:", "-resize", "37x23!", "ppm:" + src.string()}), 0);
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* format;
    int bits;
  } cases[] = {
      {"d1", {"-monochrome"}, "BMP3", 1},
      {"d4", {"+dither", "-colors", "16"}, "BMP3", 4},
      {"d8", {"+dither", "-colors", "200", "-compress", "none"}, "BMP3", 8},
      {"d24", {"-type", "truecolor"}, "BMP3", 24},
      {"d32", {"-alpha", "on"}, "BMP", 32},
  };
  for (const auto& k : cases) {
    const auto bmp = dir_ / (std::string(k.name) + ".bmp");
    std::vector<std::string> argv = {"convert", "ppm:" + src.string()};
    // Options must stand between input and output, since ImageMagick applies them to the image
    // already read.
    argv.insert(argv.end(), k.options.begin(), k.options.end());
    argv.push_back(std::string(k.format) + ":" + bmp.string());
    ASSERT_EQ(proctest::RunTool(argv), 0) << k.name;
    const auto bytes = ReadFile(bmp);
    ASSERT_GT(bytes.size(), 54u);
    // Offset 28 is the bit count: 14 bytes of file header plus 14. The check makes sure
    // ImageMagick really wrote the depth under test.
    ASSERT_EQ(bytes[28], k.bits) << k.name;
    TPxBitmap ours;
    ASSERT_EQ(PxCopyDIBToBitmap(bytes.data() + 14, bytes.size() - 14, &ours), k.bits) << k.name;
    auto theirs = Decode(bmp);
    ASSERT_TRUE(theirs);
    ExpectSamePixels(&ours, theirs.get());
  }
}

TEST_F(DibTest, OneBitTablesTopDownRowsAndBadBlocks) {
  // 2 x 2 one-bit DIB: rows bottom-up, first row 0b10, second 0b01.
  std::vector<std::uint8_t> dib(40 + 8 + 8, 0);
  // The block has 40 header bytes, 8 for two table entries and 8 for two rows: a row holds one
  // byte of pixels but is padded to 4.
  auto put32 = [&](int at, std::int32_t v) { std::memcpy(&dib[at], &v, 4); };
  put32(0, 40);
  put32(4, 2);
  put32(8, 2);
  dib[12] = 1;
  dib[14] = 1;
  std::memset(&dib[44], 255, 3);  // entry 0 black, entry 1 white
  dib[48] = 0x80;                 // bottom row
  dib[52] = 0x40;                 // top row
  TPxBitmap a;
  ASSERT_EQ(PxCopyDIBToBitmap(dib.data(), dib.size(), &a), 1);
  EXPECT_TRUE(a.GetPixels_px1g(1, 0));
  EXPECT_TRUE(a.GetPixels_px1g(0, 1));
  EXPECT_FALSE(a.GetPixels_px1g(0, 0));
  // White listed first: index 1 is black, so the picture must not come in inverted.
  std::memset(&dib[40], 255, 3);
  std::memset(&dib[44], 0, 3);
  TPxBitmap b;
  ASSERT_EQ(PxCopyDIBToBitmap(dib.data(), dib.size(), &b), 1);
  // Top row 0x40 has index 1 at x = 1, now black, and index 0 at x = 0, now white.
  EXPECT_FALSE(b.GetPixels_px1g(1, 0));
  EXPECT_TRUE(b.GetPixels_px1g(0, 0));
  // Negative height: the first stored row is the top row.
  put32(8, -2);
  TPxBitmap c;
  ASSERT_EQ(PxCopyDIBToBitmap(dib.data(), dib.size(), &c), 1);
  EXPECT_FALSE(c.GetPixels_px1g(0, 0));
  EXPECT_TRUE(c.GetPixels_px1g(1, 0));
  EXPECT_FALSE(c.GetPixels_px1g(1, 1));
  // Truncated rows, absurd sizes and short headers are refused with an empty target.
  put32(8, 2);
  TPxBitmap d;
  // One byte short of the last row is enough to refuse the block, even though that byte is only
  // padding.
  EXPECT_EQ(PxCopyDIBToBitmap(dib.data(), dib.size() - 1, &d), 0);
  EXPECT_TRUE(d.IsEmpty());
  put32(4, 0x7FFFFFFF);
  EXPECT_EQ(PxCopyDIBToBitmap(dib.data(), dib.size(), &d), 0);
  EXPECT_EQ(PxCopyDIBToBitmap(dib.data(), 39, &d), 0);
  // 24 bits with bit fields: allocated, black.
  std::vector<std::uint8_t> bf(40 + 12 + 8, 0xEE);
  std::memset(bf.data(), 0, 40);
  bf[0] = 40, bf[4] = 2, bf[8] = 1, bf[12] = 1, bf[14] = 24, bf[16] = 3;
  TPxBitmap e;
  // The 0xEE filler stands where the pixels would be, so black shows that they were not taken from
  // the block.
  EXPECT_EQ(PxCopyDIBToBitmap(bf.data(), bf.size(), &e), 24);
  EXPECT_EQ(e.GetPixels_px24RGB(1, 0), (TRGB{0, 0, 0}));
}

TEST_F(DibTest, VideoFrames) {
  auto frame = [](const char* fourcc, int w, int h, std::vector<std::uint8_t> data) {
    std::vector<std::uint8_t> dib(40, 0);
    dib[0] = 40;
    std::memcpy(&dib[4], &w, 4);
    std::memcpy(&dib[8], &h, 4);
    dib[12] = 1;
    dib[14] = 16;
    std::memcpy(&dib[16], fourcc, 4);
    dib.insert(dib.end(), data.begin(), data.end());
    return dib;
  };
  // YUY2: Y0 U Y1 V; white (Y 235) and a red (Y 81, U 90, V 240); positive height = top first.
  auto yuy2 = frame("YUY2", 2, 2, {235, 128, 235, 128, 81, 90, 81, 240});
  TPxBitmap a;
  ASSERT_EQ(PxCopyDIBToBitmap(yuy2.data(), yuy2.size(), &a), 16);
  EXPECT_EQ(a.GetPixels_px24RGB(0, 0), (TRGB{255, 255, 255}));
  const TRGB red = a.GetPixels_px24RGB(1, 1);
  EXPECT_GT(red.r, 230);
  EXPECT_LT(red.g, 30);
  EXPECT_LT(red.b, 30);
  // YV12 grey frame: Y plane then quarter-size V and U planes.
  auto yv12 = frame("YV12", 2, 2, {16, 126, 16, 126, 128, 128});
  TPxBitmap b;
  // Video luma runs from 16 to 235: 16 becomes 0 and 126 becomes (126 - 16) x 255 / 219, about
  // 128. The return value is the header's 16, although YV12 stores 6 bytes for 4 pixels.
  ASSERT_EQ(PxCopyDIBToBitmap(yv12.data(), yv12.size(), &b), 16);
  EXPECT_EQ(b.GetPixels_px24RGB(0, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(b.GetPixels_px24RGB(1, 1), (TRGB{128, 128, 128}));
  auto shortFrame = frame("UYVY", 4, 2, {1, 2, 3});
  // A 4 x 2 UYVY frame needs 4 x 2 x 2 = 16 bytes, so three are refused.
  EXPECT_EQ(PxCopyDIBToBitmap(shortFrame.data(), shortFrame.size(), &b), 0);
}

TEST_F(DibTest, GammaCurve) {
  auto img = proctest::MakePhoto(5, 3);
  TPxDIB dib = _CopyBitmaptoDIBEx(img.get(), 0, 0, 0, 0, 96, 96);
  TPxDIB same = dib;
  PxGammaCorrectDIB(same, 1.0);
  EXPECT_EQ(same, dib);
  TPxDIB brighter = dib;
  PxGammaCorrectDIB(brighter, 2.0);
  // Byte 44 is pixel data, since this 24-bit DIB has no colour table after its 40 header bytes.
  // Gamma 2.0 means exponent 1 / 2: a value of 64 would become 127.75, rounded to 128.
  const std::uint8_t v = dib[44], g = brighter[44];
  EXPECT_EQ(g, static_cast<std::uint8_t>(std::nearbyint(std::pow(v / 255.0, 0.5) * 255)));
  std::vector<std::uint8_t> d32(40 + 8, 7);
  std::memset(d32.data(), 0, 40);
  d32[0] = 40, d32[4] = 2, d32[8] = 1, d32[14] = 32;
  auto before = d32;
  PxGammaCorrectDIB(d32, 2.0);
  EXPECT_EQ(d32, before);
}

TEST_F(DibTest, SystemBitmapCopies) {
  TPxSysBitmap s;
  ASSERT_TRUE(s.SetSize(5, 3, 24));
  s.ScanLine(2)[4] = 77;
  auto c = PxCloneTBitmap(&s);
  EXPECT_EQ(c->Width(), 5);
  EXPECT_EQ(c->ScanLine(2)[4], 77);
  TPxSysBitmap e, t;
  // Copying an empty system bitmap leaves a target 1 pixel wide and not an empty one.
  PxCopyTBitmap(&e, &t);
  EXPECT_EQ(t.Width(), 1);
}

}  // namespace dib_test
}  // namespace pav
