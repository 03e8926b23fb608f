#include <gtest/gtest.h>

#include <sstream>

#include "imagecore/codecs/ico/ico.h"
#include "imagecore/codecs/tests/small_codec_helpers.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace ico_test {

using namespace pav::testing;

uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }

// icotool -l's lines (one per entry), or empty when it fails.
std::vector<std::string> IcotoolList(const std::string& File, TempDir& Dir) {
  const std::string out = Dir / "list.txt";
  if (RunTool({"sh", "-c", "icotool -l \"$0\" > \"$1\"", File, out}) != 0) return {};
  const auto b = ReadFile(out);
  std::istringstream in(std::string(b.begin(), b.end()));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) lines.push_back(l);
  return lines;
}

// A 16-byte directory entry and its 40-byte header for hand-made icons.
std::vector<uint8_t> MakeIcon(int Type, int W, int H, int Bits, const std::vector<uint8_t>& Palette,
                              const std::vector<uint8_t>& Xor, const std::vector<uint8_t>& And, int EntryW = -1,
                              int HotX = 0, int HotY = 0) {
  std::vector<uint8_t> f = {0, 0, uint8_t(Type), 0, 1, 0};
  std::vector<uint8_t> img(40, 0);
  auto put32 = [&](std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
  };
  put32(img, 0, 40), put32(img, 4, W), put32(img, 8, 2 * H);
  img[12] = 1, img[14] = uint8_t(Bits);
  img.insert(img.end(), Palette.begin(), Palette.end());
  img.insert(img.end(), Xor.begin(), Xor.end());
  img.insert(img.end(), And.begin(), And.end());
  const int ew = EntryW < 0 ? W : EntryW;
  std::vector<uint8_t> e(16, 0);
  e[0] = uint8_t(ew), e[1] = uint8_t(H);
  if (Type == 2) e[4] = uint8_t(HotX), e[6] = uint8_t(HotY);
  else e[4] = 1, e[6] = uint8_t(Bits);
  put32(e, 8, uint32_t(img.size())), put32(e, 12, 22);
  f.insert(f.end(), e.begin(), e.end());
  f.insert(f.end(), img.begin(), img.end());
  return f;
}

class Ico : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveMagick() || !HaveTool("icotool")) PAV_SKIP_WITHOUT_TOOL() << "ImageMagick or icoutils is not installed";
    WriteFile(src, PatternPPM());
    // The right part transparent (AND-mask material), and a soft ramp for 32-bit alpha.
    ASSERT_EQ(RunTool({"convert", src, "-alpha", "set", "-channel", "A", "-fx", "i<20?1:0", "+channel", binary}), 0);
    ASSERT_EQ(RunTool({"convert", src, "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", ramp}), 0);
  }
  TempDir dir;
  std::string src = dir / "src.ppm", binary = dir / "binary.png", ramp = dir / "ramp.png";
};

// ImageMagick's auto-resized icon: a 256-pixel PNG entry and 32-bit entries with AND masks.
TEST_F(Ico, ReadsImageMagickIconsEntryByEntry) {
  const std::string f = dir / "auto.ico";
  ASSERT_EQ(RunTool({"convert", ramp, "-define", "icon:auto-resize=256,48,16", f}), 0);
  const auto b = ReadFile(f);
  ASSERT_EQ(std::string(b.begin() + U32(b, 18), b.begin() + U32(b, 18) + 4), "\x89PNG");
  const int sizes[] = {256, 48, 16};
  for (int i = 0; i < 3; ++i) {
    TImageIO info;
    auto ours = OurRGBA(f, -1, [&](TImageIO& io) { io.Params().SetICO_ImageIndex(i); }, &info);
    EXPECT_EQ(ours.w, sizes[i]) << i;
    EXPECT_EQ(info.Params().ImageCount(), 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(info.Params().ICO_Sizes[k].Width, sizes[k]);
    EXPECT_EQ(info.Params().ICO_Sizes[3].Width, 0);
    ExpectSame(ours, MagickRGBA(f, dir, i), 0, "entry " + std::to_string(i));
  }
  TImageIO io;
  EXPECT_EQ(io.ICOImageCountOfFile(f), 3);
  // An index past the directory fails (it must not pass for an empty success).
  TPxBitmap none;
  TImageIO past(&none);
  past.Params().SetICO_ImageIndex(3);
  past.LoadFromFile(f);
  EXPECT_TRUE(past.Aborting());
  EXPECT_NE(past.ErrorText().find("does not exist"), std::string::npos) << past.ErrorText();
}

// Our writer: BMP entries of 1, 4, 8, 24 and 32 bits with AND masks, listed by icotool and read by
// ImageMagick as we read them.
TEST_F(Ico, WritesEveryDepthWithAndMasks) {
  const std::string f = dir / "ours.ico";
  TPxBitmap img;
  TImageIO io(&img);
  io.LoadFromFile(binary);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  ASSERT_TRUE(img.GetHasAlphaChannel());
  auto& P = io.Params();
  const int bits[] = {1, 4, 8, 24, 32, 32};
  const int side[] = {16, 32, 48, 37, 64, 256};
  for (int i = 0; i < 6; ++i) P.ICO_Sizes[i] = TPxIconSize{side[i], i == 3 ? 23 : side[i]}, P.ICO_BitCount[i] = bits[i];
  io.SaveToFile(f);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  const auto list = IcotoolList(f, dir);
  ASSERT_EQ(list.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    const std::string w = std::to_string(side[i]);
    EXPECT_NE(list[i].find("--width=" + w), std::string::npos) << list[i];
    if (bits[i] >= 24) {
      EXPECT_NE(list[i].find("--bit-depth=" + std::to_string(bits[i])), std::string::npos) << list[i];
    }
  }
  const auto b = ReadFile(f);
  EXPECT_EQ(b[6 + 5 * 16], 0);  // 256 is written as 0
  EXPECT_TRUE(IdentifyReads(f));
  for (int i = 0; i < 6; ++i) {
    auto ours = OurRGBA(f, -1, [&](TImageIO& x) { x.Params().SetICO_ImageIndex(i); });
    EXPECT_EQ(ours.w, side[i]) << i;
    ExpectSame(ours, MagickRGBA(f, dir, i), 0, std::to_string(bits[i]) + "-bit entry");
    // The opaque left part is opaque in every entry; the transparent right part transparent.
    ASSERT_FALSE(ours.px.empty());
    EXPECT_EQ(ours.px[3], 255) << i;
    EXPECT_EQ(ours.px[4 * (side[i] - 1) + 3], 0) << i;
  }
  // The 4-bit entry: the palette starts with black, transparent pixels use index 0.
  const size_t e4 = U32(b, 6 + 16 + 12);
  EXPECT_EQ(b[6 + 16 + 2], 16);  // colour count
  EXPECT_EQ(U32(b, e4 + 40), 0u);
  EXPECT_EQ(b[e4 + 40 + 16 * 4 + 31 * 16 + 15] & 15, 0);  // the top row's last pixel is transparent
}

// A 32-bit soft alpha survives, and an icon written behind other data counts its offsets from the
// directory.
TEST_F(Ico, SoftAlphaAndOffsetsFromTheDirectory) {
  TPxBitmap img;
  TImageIO io(&img);
  io.LoadFromFile(ramp);
  auto& P = io.Params();
  P.ICO_Sizes[0] = TPxIconSize{kPatW, kPatH}, P.ICO_BitCount[0] = 32;
  TMemoryStream m;
  const uint8_t junk[7] = {1, 2, 3, 4, 5, 6, 7};
  m.Write(junk, 7);
  io.SaveToStream(m, iofICO);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  EXPECT_EQ(U32(m.Data(), 7 + 6 + 12), 22u);
  m.SetPosition(7);
  TPxBitmap back;
  TImageIO in(&back);
  in.LoadFromStreamFormat(m, iofICO);
  ASSERT_FALSE(in.Aborting()) << in.ErrorText();
  ASSERT_TRUE(back.GetHasAlphaChannel());
  for (int x = 0; x < kPatW; x += 6) EXPECT_EQ(back.GetAlpha(x, 3), img.GetAlpha(x, 3)) << x;
}

// icotool's cursor: the hot spot comes back; the pixels as ImageMagick reads them.
TEST_F(Ico, CursorHotSpot) {
  const std::string png = dir / "c.png", cur = dir / "c.cur";
  ASSERT_EQ(RunTool({"convert", binary, "-resize", "32x32!", png}), 0);
  ASSERT_EQ(RunTool({"icotool", "-c", "--cursor", "--hotspot-x=3", "--hotspot-y=5", "-o", cur, png}), 0);
  TImageIO info;
  auto ours = OurRGBA(cur, -1, {}, &info);
  EXPECT_EQ(info.Params().CUR_XHotSpot, 3);
  EXPECT_EQ(info.Params().CUR_YHotSpot, 5);
  EXPECT_EQ(info.Params().FileType, iofCUR);
  ExpectSame(ours, MagickRGBA(cur, dir), 0, "cursor");
  // A cursor keeps its mask even when it is fully opaque.
  const std::vector<uint8_t> xorRows(4 * 2, 0), andRows(4 * 2, 0);
  auto r = LoadBytes(MakeIcon(2, 2, 2, 1, {0, 0, 0, 0, 255, 255, 255, 0}, xorRows, andRows, -1, 1, 1), iofCUR);
  ASSERT_FALSE(r.aborting) << r.error;
  EXPECT_TRUE(r.bmp->GetHasAlphaChannel());
}

TEST(IcoRead, EntryRules) {
  // 1 bit, AND bits set on the first pixel of the top row; white background inverts its bit.
  const std::vector<uint8_t> pal = {0, 0, 0, 0, 255, 255, 255, 0};
  const std::vector<uint8_t> xorRows = {0x40, 0, 0, 0, 0x40, 0, 0, 0};  // bottom row first
  const std::vector<uint8_t> andRows = {0x00, 0, 0, 0, 0x80, 0, 0, 0};
  auto r = LoadBytes(MakeIcon(1, 2, 2, 1, pal, xorRows, andRows), iofICO);
  ASSERT_FALSE(r.aborting) << r.error;
  EXPECT_EQ(r.bmp->GetPixelFormat(), px1g);
  EXPECT_TRUE(r.bmp->GetPixels_px1g(0, 0));  // black, masked, inverted to white
  EXPECT_TRUE(r.bmp->GetPixels_px1g(1, 0));
  EXPECT_FALSE(r.bmp->GetPixels_px1g(0, 1));
  ASSERT_TRUE(r.bmp->GetHasAlphaChannel());
  EXPECT_EQ(r.bmp->GetAlpha(0, 0), 0);
  EXPECT_EQ(r.bmp->GetAlpha(1, 1), 255);
  // 4 bits native with no alpha: both pixels of a byte in their own columns.
  std::vector<uint8_t> pal16(64, 0);
  r = LoadBytes(MakeIcon(1, 2, 1, 4, pal16, {0x3A, 0, 0, 0}, {0, 0, 0, 0}), iofICO,
                [](TImageIO& io) { io.SetNativePixelFormat(true); });
  ASSERT_FALSE(r.aborting) << r.error;
  EXPECT_EQ(r.bmp->GetPixelFormat(), px8p);
  EXPECT_EQ(r.bmp->GetScanLine(0)[0], 3);
  EXPECT_EQ(r.bmp->GetScanLine(0)[1], 10);
  EXPECT_FALSE(r.bmp->GetHasAlphaChannel());  // a fully opaque icon has no mask
  // An entry that says 32 while its header says 48 x 96 reads as 48 x 48.
  const std::vector<uint8_t> rows24(48 * 48 * 3 + 48 * 4, 0);
  r = LoadBytes(MakeIcon(1, 48, 48, 24, {}, rows24, {}, 32), iofICO);
  ASSERT_FALSE(r.aborting) << r.error;
  EXPECT_EQ(r.bmp->GetWidth(), 48);
  EXPECT_EQ(r.bmp->GetHeight(), 48);
  // A 32-bit icon whose alpha bytes are all 0 takes its transparency from the AND mask.
  r = LoadBytes(MakeIcon(1, 2, 1, 32, {}, {1, 2, 3, 0, 4, 5, 6, 0}, {0x40, 0, 0, 0}), iofICO);
  ASSERT_TRUE(r.bmp->GetHasAlphaChannel());
  EXPECT_EQ(r.bmp->GetAlpha(0, 0), 255);
  EXPECT_EQ(r.bmp->GetAlpha(1, 0), 0);
  // 4-bit cursor: transparent pixels take CUR_Background.
  pal16[4] = 9;
  r = LoadBytes(MakeIcon(2, 2, 1, 4, pal16, {0x11, 0, 0, 0}, {0x40, 0, 0, 0}), iofCUR,
                [](TImageIO& io) { io.Params().CUR_Background = TRGB{7, 7, 7}; });
  ASSERT_FALSE(r.aborting) << r.error;
  EXPECT_EQ(r.bmp->GetPixels(0, 0).b, 9);
  EXPECT_EQ(r.bmp->GetPixels(1, 0).b, 7);
}

TEST(IcoRead, HostileFilesFailCleanly) {
  const std::vector<uint8_t> pal = {0, 0, 0, 0, 255, 255, 255, 0};
  auto good = MakeIcon(1, 8, 8, 1, pal, std::vector<uint8_t>(32, 0x55), std::vector<uint8_t>(32, 0x0F));
  auto offsetPast = good;
  offsetPast[18] = 0xF0, offsetPast[19] = 0xFF;
  auto cursorPast = MakeIcon(2, 8, 8, 1, pal, std::vector<uint8_t>(32, 0x55), std::vector<uint8_t>(32, 0));
  cursorPast[18] = 0xF0;
  auto bits7 = MakeIcon(1, 8, 8, 7, {}, std::vector<uint8_t>(64, 0), {});
  auto noBits = MakeIcon(1, 8, 8, 0, {}, std::vector<uint8_t>(64, 0), {});
  noBits[12] = 0;
  auto hugeHeader = good;
  hugeHeader[22] = 0xFF, hugeHeader[23] = 0xFF;
  auto manyEntries = good;
  manyEntries[4] = 0xFF, manyEntries[5] = 0xFF;
  // A PNG entry whose header chunk fails its CRC: the PNG reader's own words reach the icon's.
  std::vector<uint8_t> pngEntry = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 45, 0, 0, 0, 22, 0, 0, 0};
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0,
                                    0, 16, 0, 0, 0, 16, 8, 6, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0, 'I', 'E', 'N',
                                    'D', 0xAE, 0x42, 0x60, 0x82};
  pngEntry.insert(pngEntry.end(), png.begin(), png.end());
  struct Case {
    std::vector<uint8_t> data;
    int format;
    const char* reason;
  };
  const Case cases[] = {
      {offsetPast, iofICO, "past the end"},       {cursorPast, iofCUR, "past the end"},
      {bits7, iofICO, "Unsupported pixel format"}, {noBits, iofICO, "neither a bit count"},
      {hugeHeader, iofICO, "header size"},         {manyEntries, iofICO, "directory is truncated"},
      {{0, 0, 1, 0}, iofICO, "directory is truncated"}, {pngEntry, iofICO, "CRC error"},
  };
  for (const auto& c : cases) {
    auto r = LoadBytes(c.data, c.format);
    EXPECT_TRUE(r.aborting) << c.reason;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.reason << ": " << r.error;
    EXPECT_TRUE(r.bmp->IsEmpty()) << c.reason;
  }
  TMemoryStream probe;
  probe.Write(good.data(), int64_t(good.size()));
  probe.SetPosition(0);
  EXPECT_TRUE(ICOTryImageStream(probe));
  EXPECT_EQ(probe.GetPosition(), 0);
  // Colour rows cut short: zero rows, flagged; every cut and flip stays safe.
  ExpectHostileSafe(good, iofICO, "1-bit icon", 22 + 40 + 8 + 32);
  ExpectHostileSafe(cursorPast, iofCUR, "cursor", 0);
}

// A short write (a full disk) is reported.
TEST(IcoWrite, ShortWritesFail) {
  class Full : public TMemoryStream {
   public:
    int64_t Write(const void* b, int64_t n) override { return GetSize() + n > 100 ? 0 : TMemoryStream::Write(b, n); }
  };
  TPxBitmap img(32, 32, px24RGB);
  img.Fill(0);
  TPxIOParams P;
  P.ICO_Sizes[0] = TPxIconSize{32, 32};
  Full f;
  TProgressRec pr;
  bool aborting = false;
  pr.Aborting = &aborting;
  TPxWriteContext ctx(f, img, P, pr);
  ICOWriteImageStream(ctx);
  EXPECT_TRUE(aborting);
  EXPECT_FALSE(ctx.Error.empty());
}

}  // namespace ico_test
}  // namespace pav
