/*
 * Checks the BMP reader and writer against two references: ImageMagick's own decode of the same
 * file, and byte arrays built by hand. The fixture tests make their source picture with
 * WritePattern, run convert on it or save a bitmap through TImageIO, then turn both decodes into
 * plain RGBA buffers for ExpectClose. The hand-made tests need no outside tool: MakeBmp lays out
 * header, palette and pixels, and LoadBytes runs them through the hub and keeps the outcome. In
 * both paths the parameters have to be set before the load or save they steer, and read back after
 * it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imagecore/codecs/bmp/bmp.h"
#include "imagecore/codecs/tests/codec_fixture.h"
#include "imagecore/container/stream.h"
#include "imagecore/io/detect.h"
#include "imagecore/io/image_io.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace bmp_test {

using testing::HaveTool;
using testing::ReadFile;
using testing::RunTool;
using testing::TempDir;
using testing::WriteFile;

// At 24 bits a row is 37 * 3 = 111 bytes and is padded to 112. At 4 bits it is 18.5 bytes, so the
// last byte is half used and the row is padded to 20.
constexpr int kW = 37, kH = 23;  // odd sizes exercise row padding and half bytes

// A colourful PPM with a few flat areas (so RLE has runs) and a soft alpha ramp in a PAM twin.
void WritePattern(const std::string& ppm) {
  std::string s = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // The nine equal pixels at the left give each row one run of odd length. The products to the
      // right change from pixel to pixel; x * y reaches 36 * 22 = 792, so it is masked to a byte.
      const bool flat = x < 9;
      s += static_cast<char>(flat ? 200 : (x * 7) & 255);
      s += static_cast<char>(flat ? 30 : (y * 11) & 255);
      s += static_cast<char>(flat ? 90 : (x * y) & 255);
    }
  WriteFile(ppm, std::vector<uint8_t>(s.begin(), s.end()));
}

// Pixels are four bytes each, row by row from the top. A decode that fails leaves rgba empty,
// which ExpectClose then reports as a size mismatch.
struct Decoded {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
};

// The independent decode: ImageMagick's RGBA bytes.
Decoded ImageMagickRGBA(const std::string& file, TempDir& dir) {
  Decoded d;
  const std::string out = dir / "im.rgba";
  // Raw RGBA output carries no header, so w and h stay 0 here and only the byte count can reveal a
  // wrong size. The output file has a fixed name and is overwritten by the next call, hence it is
  // read back at once.
  if (RunTool({"convert", file, "-depth", "8", "rgba:" + out}) != 0) return d;
  d.rgba = ReadFile(out);
  return d;
}

// Our decode through the hub, as RGBA (255 without an alpha channel).
Decoded OurRGBA(const std::string& file, bool alpha, TImageIO* hub = nullptr) {
  // The bitmap is declared before the hub that holds its address, so it is destroyed after it.
  TPxBitmap bmp;
  TImageIO io(&bmp);
  io.Params().BMP_HandleTransparency = alpha;
  io.LoadFromFile(file);
  Decoded d;
  // ADD_FAILURE is used because the ASSERT macros return without a value and cannot stand in a
  // function that returns Decoded.
  if (io.Aborting()) {
    ADD_FAILURE() << io.ErrorText();
    return d;
  }
  d.w = bmp.GetWidth(), d.h = bmp.GetHeight();
  for (int y = 0; y < d.h; ++y)
    for (int x = 0; x < d.w; ++x) {
      const TRGB c = bmp.GetPixels(x, y);
      // The cast keeps the conditional a byte; a plain 255 would make it an int, which the braced
      // list of bytes does not accept.
      d.rgba.insert(d.rgba.end(), {c.r, c.g, c.b, bmp.GetHasAlphaChannel() ? bmp.GetAlpha(x, y) : uint8_t(255)});
    }
  // The local hub ends with this function, so a caller who wants the parameters gets them copied
  // out. After a failed load this is not reached and the caller's hub keeps its defaults.
  if (hub) hub->AssignParams(io.Params());
  return d;
}

// Passes when no single channel byte differs by more than the tolerance; differences are not
// averaged or summed.
void ExpectClose(const Decoded& a, const Decoded& b, int tolerance, const std::string& what) {
  // The sizes must match before the loop, which indexes b by a's length. A failed ASSERT leaves
  // only this helper, so the calling test goes on to its next case.
  ASSERT_EQ(a.rgba.size(), b.rgba.size()) << what;
  int worst = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i) worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
  EXPECT_LE(worst, tolerance) << what;
}

// Tests on this fixture need convert to make or check their files. Those built from byte arrays
// use plain TEST instead, so they run without ImageMagick.
class Bmp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "ImageMagick convert is not installed";
    src = dir / "src.ppm";
    WritePattern(src);
  }
  TempDir dir;
  std::string src;
};

TEST_F(Bmp, ReadsImageMagickFilesOfEveryLayout) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int version;      // BMP_Version read back
    int tolerance;    // 16-bit: ImageMagick widens 5-bit fields by replication, we by shifting
    bool alpha = false;
  };
  const Case cases[] = {
      {"1bit.bmp", {"-monochrome", "BMP3:"}, ioBMP_BM3, 0},
      {"4bit.bmp", {"-colors", "16", "-type", "Palette", "-compress", "None", "BMP3:"}, ioBMP_BM3, 0},
      {"8bit.bmp", {"-colors", "200", "-type", "Palette", "BMP3:"}, ioBMP_BM3, 0},
      {"rle8.bmp", {"-colors", "200", "-type", "Palette", "-compress", "RLE", "BMP3:"}, ioBMP_BM3, 0},
      {"rgb565.bmp", {"-define", "bmp:subtype=RGB565", "BMP:"}, ioBMP_BM, 7},
      {"rgb555.bmp", {"-define", "bmp:subtype=RGB555", "BMP:"}, ioBMP_BM, 7},
      {"24bit.bmp", {"-type", "TrueColor", "BMP3:"}, ioBMP_BM3, 0},
      {"os2v1.bmp", {"-type", "TrueColor", "BMP2:"}, ioBMP_BMOS2V1, 0},
      {"os2v1_8.bmp", {"-colors", "100", "-type", "Palette", "BMP2:"}, ioBMP_BMOS2V1, 0},
      {"v5.bmp", {"-type", "TrueColor", "BMP:"}, ioBMP_BM, 0},
      {"v4.bmp", {"-type", "TrueColor", "-define", "bmp:format=bmp4", "BMP:"}, ioBMP_BM, 0},
      {"v5_alpha.bmp", {"-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", "BMP:"}, ioBMP_BM, 0, true},
  };
  for (const auto& c : cases) {
    const std::string f = dir / c.name;
    std::vector<std::string> cmd = {"convert", src};
    // The last argument is a format prefix and must be joined to the path, as in "BMP3:" plus the
    // file name, so it is held back here and added below.
    cmd.insert(cmd.end(), c.args.begin(), c.args.end() - 1);
    cmd.push_back(c.args.back() + f);
    ASSERT_EQ(RunTool(cmd), 0) << c.name;
    // Receives the parameters of the load inside OurRGBA; no bitmap is attached because nothing is
    // decoded through it.
    TImageIO info;
    auto ours = OurRGBA(f, c.alpha, &info);
    EXPECT_EQ(ours.w, kW) << c.name;
    EXPECT_EQ(ours.h, kH) << c.name;
    EXPECT_EQ(info.Params().BMP_Version, c.version) << c.name;
    EXPECT_EQ(info.Params().FileType, iofBMP) << c.name;
    ExpectClose(ours, ImageMagickRGBA(f, dir), c.tolerance, c.name);
  }
}

// Our writer at every depth and header version; ImageMagick reads each file back, and so do we.
TEST_F(Bmp, WritesFilesImageMagickReads) {
  struct Case {
    const char* name;
    TPxPixelFormat fmt;
    // Bits are counted per sample, so a 24-bit file is 8 bits with 3 samples. The 4-bit rows start
    // from an 8-bit palette bitmap whose indices stay below 16.
    int bits, samples;
    TPxIOBMPVersion version;
    TPxIOBMPCompression compression;
  };
  const Case cases[] = {
      {"w1.bmp", px1g, 1, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED},
      {"w4.bmp", px8p, 4, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED},
      {"w4rle.bmp", px8p, 4, 1, ioBMP_BM3, ioBMP_RLE},
      {"w8.bmp", px8p, 8, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED},
      {"w8rle.bmp", px8p, 8, 1, ioBMP_BM3, ioBMP_RLE},
      {"w8grey.bmp", px8g, 8, 1, ioBMP_BM, ioBMP_UNCOMPRESSED},
      {"w24.bmp", px24RGB, 8, 3, ioBMP_BM3, ioBMP_UNCOMPRESSED},
      {"w24os2.bmp", px24RGB, 8, 3, ioBMP_BMOS2V1, ioBMP_RLE},  // OS/2 1.x never compresses
      {"w8os2.bmp", px8p, 8, 1, ioBMP_BMOS2V1, ioBMP_RLE},
      {"w24os2v2.bmp", px24RGB, 8, 3, ioBMP_BMOS2V2, ioBMP_UNCOMPRESSED},
      {"w32.bmp", px24RGB, 8, 3, ioBMP_BM3, ioBMP_UNCOMPRESSED},
  };
  for (const auto& c : cases) {
    TPxBitmap img(kW, kH, c.fmt);
    // Each index gets its own colour, so a wrongly stored index shows up as a wrong pixel. The
    // third component wraps: entry 100 holds 100, 155 and 300 - 256 = 44.
    for (int i = 0; i < 256; ++i)
      if (c.fmt == px8p) img.SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // The first nine columns form a run for RLE. Elsewhere x = 20, y = 10 gives 70, stored as
        // 6 in a 4-bit file and as 70 in an 8-bit one; without the modulo 16 the index would not
        // fit a half byte.
        const int v = x < 9 ? 5 : (x * 3 + y) % (c.bits == 4 ? 16 : 256);
        if (c.fmt == px1g)
          img.SetPixels_px1g(x, y, (x + y) % 3 == 0);
        else if (c.fmt == px24RGB)
          img.SetPixels_px24RGB(x, y, TRGB{uint8_t(v), uint8_t(x * 5), uint8_t(y * 9)});
        else
          img.SetPixels_px8(x, y, uint8_t(v));
      }
    const bool alpha = std::string(c.name) == "w32.bmp";
    // The ramp ends at 36 * 6 = 216, so it never reaches 255. That matters because the reader
    // makes no alpha channel when every alpha byte is 255.
    if (alpha)
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) img.SetAlpha(x, y, uint8_t(x * 6));
    TImageIO io(&img);
    io.Params().BitsPerSample = c.bits;
    io.Params().SamplesPerPixel = c.samples;
    io.Params().BMP_Version = c.version;
    io.Params().BMP_Compression = c.compression;
    io.Params().BMP_HandleTransparency = alpha;
    const std::string f = dir / c.name;
    io.SaveToFile(f);
    ASSERT_FALSE(io.Aborting()) << c.name << ": " << io.ErrorText();
    // The expected colours come from the bitmap itself, which resolves palette, grey and 1-bit
    // values to RGB the same way for every case. The tolerance can then be 0, as none of these
    // layouts loses data.
    Decoded expect;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const TRGB p = img.GetPixels(x, y);
        expect.rgba.insert(expect.rgba.end(), {p.r, p.g, p.b, alpha ? img.GetAlpha(x, y) : uint8_t(255)});
      }
    ExpectClose(ImageMagickRGBA(f, dir), expect, 0, std::string(c.name) + " by ImageMagick");
    ExpectClose(OurRGBA(f, alpha), expect, 0, std::string(c.name) + " by us");
    const auto bytes = ReadFile(f);
    // 54 is the 14-byte file header plus a 40-byte info header; the check also keeps the index 30
    // below inside the file.
    ASSERT_GT(bytes.size(), 54u);
    const uint32_t compression = bytes[30] | bytes[31] << 8;
    // The compression field sits 16 bytes into the info header, at 14 + 16 = 30. An OS/2 1.x
    // header is only 12 bytes long and ends at 26, so there is no such field to check. Code 1 is
    // RLE8 and 2 is RLE4: w8rle expects 1, w4rle 2, the uncompressed cases 0.
    if (c.version != ioBMP_BMOS2V1)
      EXPECT_EQ(compression, c.compression == ioBMP_RLE && c.bits <= 8 ? (c.bits == 4 ? 2u : 1u) : 0u) << c.name;
    // The RLE data is the last thing in the file, so its closing escape must be the final two
    // bytes.
    if (c.compression == ioBMP_RLE && c.version != ioBMP_BMOS2V1) {
      EXPECT_EQ(bytes[bytes.size() - 2], 0) << c.name;
      EXPECT_EQ(bytes.back(), 1) << c.name;  // end of bitmap
    }
  }
}

TEST_F(Bmp, TopDownEqualsBottomUp) {
  const std::string f = dir / "up.bmp";
  ASSERT_EQ(RunTool({"convert", src, "-type", "TrueColor", "BMP3:" + f}), 0);
  auto bytes = ReadFile(f);
  // Flip the rows and negate the height: the same picture stored top-down.
  const uint32_t off = bytes[10] | bytes[11] << 8;
  // Rows are padded to whole 32-bit words: (37 * 24 + 31) / 32 = 28 words, or 112 bytes. The flip
  // must move whole padded rows or the pixels would shift.
  const size_t row = ((kW * 24 + 31) / 32) * 4;
  std::vector<uint8_t> td(bytes.begin(), bytes.begin() + off);
  for (int r = kH - 1; r >= 0; --r) td.insert(td.end(), bytes.begin() + off + r * row, bytes.begin() + off + (r + 1) * row);
  const int32_t negH = -kH;
  // The height is the 4-byte field at 22, eight bytes into the info header; its sign alone tells
  // the reader the row order.
  std::memcpy(&td[22], &negH, 4);
  WriteFile(dir / "down.bmp", td);
  // ImageMagick decodes the untouched bottom-up file, so the reference does not depend on how it
  // treats a negative height.
  ExpectClose(OurRGBA(dir / "down.bmp", false), ImageMagickRGBA(f, dir), 0, "top-down");
}

TEST(BmpRle, EncoderCodes) {
  // A run count is one byte, so 600 equal pixels split into 255 + 255 + 90. The final 0, 0 is the
  // end-of-line code.
  std::vector<uint8_t> same(600, 7);
  EXPECT_EQ(BMPEncodeRLE8Row(same.data(), 600), (std::vector<uint8_t>{255, 7, 255, 7, 90, 7, 0, 0}));
  const uint8_t alt[5] = {1, 2, 1, 2, 1};
  // Five pixels go out as a literal block: 0, the pixel count 5, then two pixels per byte. The
  // three data bytes get one zero byte to reach an even length, before the end-of-line code.
  EXPECT_EQ(BMPEncodeRLE4Row(alt, 5), (std::vector<uint8_t>{0, 5, 0x12, 0x12, 0x10, 0, 0, 0}));
  const uint8_t two[2] = {3, 4};
  // A literal block needs at least three pixels, since 0 followed by 0, 1 or 2 is an escape code.
  // Two different pixels therefore become two runs of one; RLE4 can hold them in a single run
  // because its byte alternates two values.
  EXPECT_EQ(BMPEncodeRLE8Row(two, 2), (std::vector<uint8_t>{1, 3, 1, 4, 0, 0}));
  EXPECT_EQ(BMPEncodeRLE4Row(two, 2), (std::vector<uint8_t>{2, 0x34, 0, 0}));
}

// ---- hand-made files for the header rules and for hostile data ----
std::vector<uint8_t> MakeBmp(int32_t w, int32_t h, uint16_t bits, uint32_t compression, std::vector<uint8_t> palette,
                             std::vector<uint8_t> pixels, uint32_t headerSize = 40, uint32_t clrUsed = 0) {
  // Starts zeroed, so fields not set below read as 0, including the image size and the extra part
  // of a 124-byte header. The header size must be at least 36, as the last field written ends at
  // byte 49.
  std::vector<uint8_t> f(14 + headerSize, 0);
  auto w16 = [&](size_t o, uint32_t v) { f[o] = uint8_t(v), f[o + 1] = uint8_t(v >> 8); };
  auto w32 = [&](size_t o, uint32_t v) { w16(o, v & 0xFFFF), w16(o + 2, v >> 16); };
  f[0] = 'B', f[1] = 'M';
  // A negative size keeps its bit pattern through the cast, so -5 is stored as 0xFFFFFFFB.
  w32(14, headerSize), w32(18, uint32_t(w)), w32(22, uint32_t(h)), w16(26, 1), w16(28, bits), w32(30, compression);
  w32(38, 3780), w32(42, 0), w32(46, clrUsed);
  f.insert(f.end(), palette.begin(), palette.end());
  // Taken once the palette is in place, so the offset points just behind it: 14 + 40 + 8 = 62 for
  // two colours. Bit-field masks are passed as the palette and land in the same spot. Pixel rows
  // are copied as given, so the caller supplies their padding.
  w32(10, uint32_t(f.size()));
  f.insert(f.end(), pixels.begin(), pixels.end());
  w32(2, uint32_t(f.size()));
  return f;
}

// What is left of a load once its hub is gone. The bitmap is on the heap so that its address stays
// the same when the result is returned.
struct Loaded {
  bool aborting;
  std::string error;
  bool incomplete;
  std::unique_ptr<TPxBitmap> bmp;
  int dpiX, dpiY;
};
Loaded LoadBytes(const std::vector<uint8_t>& f, bool native = false) {
  Loaded r;
  r.bmp = std::make_unique<TPxBitmap>();
  TImageIO io(r.bmp.get());
  // Native format keeps palette indices, which lets the RLE tests compare scan line bytes with the
  // codes they wrote.
  io.SetNativePixelFormat(native);
  int finished = 0;
  io.OnFinishWork = [&](TImageIO*) { ++finished; };
  TPxMemStream m(f.data(), int64_t(f.size()));
  io.LoadFromStreamFormat(m, iofBMP);
  // Every load through this helper, failed or not, must report its end exactly once.
  EXPECT_EQ(finished, 1);
  r.aborting = io.Aborting();
  r.error = io.ErrorText();
  r.incomplete = io.Params().Incomplete;
  r.dpiX = io.Params().DpiX(), r.dpiY = io.Params().DpiY();
  return r;
}

std::vector<uint8_t> Pal(std::initializer_list<TRGB> c) {
  std::vector<uint8_t> p;
  // Palette entries in the file are blue, green, red and a zero byte.
  for (auto e : c) p.insert(p.end(), {e.b, e.g, e.r, 0});
  return p;
}

TEST(BmpRead, HeaderRules) {
  // 1-bit with (white, black) reads inverted; (black, white) unchanged.
  {
    // Index 1 is black here, so 0xF0 means four black pixels and then four white ones. In the
    // loaded bitmap a set bit is white, which gives 0x0F.
    auto r = LoadBytes(MakeBmp(8, 1, 1, 0, Pal({{255, 255, 255}, {0, 0, 0}}), {0xF0, 0, 0, 0}));
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(r.bmp->GetScanLine(0)[0], 0x0F);
    auto s = LoadBytes(MakeBmp(8, 1, 1, 0, Pal({{0, 0, 0}, {255, 255, 255}}), {0xF0, 0, 0, 0}));
    EXPECT_EQ(s.bmp->GetScanLine(0)[0], 0xF0);
    EXPECT_EQ(r.dpiX, 96);  // 3780 pixels per metre
    EXPECT_EQ(r.dpiY, 300);  // 0 takes the default
  }
  // 16-bit: compression 0 is 5-5-5, bit fields 5-6-5; narrow channels widen by repeating their
  // bits, so full scale is 255.
  {
    const uint16_t p555 = (31 << 10) | (1 << 5) | 16, p565 = (31 << 11) | (63 << 5) | 0;
    auto a = LoadBytes(MakeBmp(1, 1, 16, 0, {}, {uint8_t(p555), uint8_t(p555 >> 8), 0, 0}));
    // Five bits widen as v * 8 + v / 4: blue 16 gives 128 + 4 = 132, green 1 gives 8, red 31 gives
    // 248 + 7 = 255.
    EXPECT_EQ(a.bmp->GetPixels(0, 0), (TRGB{132, 8, 255}));
    // The red, green and blue masks 0xF800, 0x07E0 and 0x001F, low byte first. Green has six bits,
    // so 63 widens to 252 + 3 = 255.
    std::vector<uint8_t> masks = {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
    auto b = LoadBytes(MakeBmp(1, 1, 16, 3, masks, {uint8_t(p565), uint8_t(p565 >> 8), 0, 0}));
    EXPECT_EQ(b.bmp->GetPixels(0, 0), (TRGB{0, 255, 255}));
  }
  // biClrUsed 300 on an 8-bit file counts as 256; a 124-byte header has its palette behind it.
  {
    std::vector<uint8_t> pal(256 * 4, 0);
    // Byte 2 of entry 7 is its red value; the single pixel has index 7, so 99 appears only if the
    // palette was found at the right place.
    pal[4 * 7 + 2] = 99;
    // The palette holds 256 entries, 1024 bytes. Taking the count of 300 literally would need 1200
    // bytes and run into the pixel data and past it.
    auto r = LoadBytes(MakeBmp(1, 1, 8, 0, pal, {7, 0, 0, 0}, 40, 300));
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(r.bmp->GetPixels(0, 0).r, 99);
    auto v5 = LoadBytes(MakeBmp(1, 1, 8, 0, pal, {7, 0, 0, 0}, 124));
    ASSERT_FALSE(v5.aborting) << v5.error;
    EXPECT_EQ(v5.bmp->GetPixels(0, 0).r, 99);
  }
  // 32-bit alpha all 255: no mask.
  {
    auto r = LoadBytes(MakeBmp(2, 1, 32, 0, {}, {1, 2, 3, 255, 4, 5, 6, 255}));
    EXPECT_FALSE(r.bmp->GetHasAlphaChannel());
  }
}

TEST(BmpRead, RleRules) {
  const auto pal = Pal({{0, 0, 0}, {10, 10, 10}, {20, 20, 20}, {30, 30, 30}});
  // RLE8 overflow is dropped (ImageMagick pads rows with runs past the end).
  {
    // Two pixels of index 1 leave one free column, so the run of three stores one pixel of index 2
    // and drops two.
    auto r = LoadBytes(MakeBmp(3, 1, 8, 1, pal, {2, 1, 3, 2, 0, 1}, 40, 4), true);
    ASSERT_FALSE(r.aborting) << r.error;
    const auto* row = r.bmp->GetScanLine(0);
    EXPECT_EQ(row[0], 1);
    EXPECT_EQ(row[1], 1);
    EXPECT_EQ(row[2], 2);
  }
  // RLE4 overflow is dropped.
  {
    // The same case with two indices per byte. The loaded row still has one byte per pixel.
    auto r = LoadBytes(MakeBmp(3, 1, 4, 2, pal, {2, 0x11, 3, 0x22, 0, 1}, 40, 4), true);
    ASSERT_FALSE(r.aborting) << r.error;
    const auto* row = r.bmp->GetScanLine(0);
    EXPECT_EQ(row[0], 1);
    EXPECT_EQ(row[1], 1);
    EXPECT_EQ(row[2], 2);
  }
  // Delta then run: the run starts at the old column plus dx; skipped pixels are index 0.
  {
    // The codes are a delta of 2 right and 1 up, a run of one pixel with index 3, then the end of
    // the bitmap. Decoding starts at the bottom left, so the pixel lands in column 2 of the top
    // row.
    auto r = LoadBytes(MakeBmp(4, 2, 8, 1, pal, {0, 2, 2, 1, 1, 3, 0, 1}, 40, 4), true);
    ASSERT_FALSE(r.aborting) << r.error;
    EXPECT_EQ(r.bmp->GetScanLine(0)[2], 3);  // top row (one up from the bottom)
    EXPECT_EQ(r.bmp->GetScanLine(0)[0], 0);
    EXPECT_EQ(r.bmp->GetScanLine(1)[0], 0);
  }
  // No end-of-bitmap code: stops at the end of the block, and says the upper rows are missing.
  {
    auto r = LoadBytes(MakeBmp(2, 3, 8, 1, pal, {2, 3}, 40, 4), true);
    EXPECT_FALSE(r.aborting);
    EXPECT_TRUE(r.incomplete);
    EXPECT_EQ(r.bmp->GetScanLine(2)[1], 3);
    EXPECT_EQ(r.bmp->GetScanLine(0)[1], 0);
  }
}

TEST(BmpRead, HostileFilesFailCleanly) {
  // The reason is a piece of the expected error text, so a case cannot pass by failing for some
  // other cause.
  struct Case {
    std::vector<uint8_t> data;
    const char* what;
    const char* reason;
  };
  const auto pal = Pal({{0, 0, 0}, {255, 255, 255}});
  auto offsetPastEnd = MakeBmp(4, 4, 24, 0, {}, std::vector<uint8_t>(64, 1));
  // The pixel offset becomes 0xFFFFFF, about 16 million, in a file of 118 bytes.
  offsetPastEnd[10] = 0xFF, offsetPastEnd[11] = 0xFF, offsetPastEnd[12] = 0xFF;
  auto headerPastEnd = MakeBmp(4, 4, 24, 0, {}, std::vector<uint8_t>(64, 1));
  headerPastEnd[14] = 0xFF, headerPastEnd[15] = 0xFF, headerPastEnd[16] = 0xFF;
  auto tinyHeader = MakeBmp(4, 4, 24, 0, {}, std::vector<uint8_t>(64, 1));
  tinyHeader[14] = 8;
  // Every pixel there, but the header's file size leaves room for none (as a bomb's header does).
  auto sizeFieldTooSmall = MakeBmp(2400, 2400, 24, 0, {}, std::vector<uint8_t>(2400 * 2400 * 3, 0));
  // 54 is the headers alone. Rows of 2400 * 3 = 7200 bytes need no padding, so the data itself is
  // complete and only the size field is wrong.
  sizeFieldTooSmall[2] = 54, sizeFieldTooSmall[3] = sizeFieldTooSmall[4] = sizeFieldTooSmall[5] = 0;
  std::vector<uint8_t> runPastRow;
  // Each round is a run of 255 pixels, for a row of 16, and then a delta of 200 columns to the
  // right and none up.
  for (int i = 0; i < 200; ++i) runPastRow.insert(runPastRow.end(), {255, 1, 0, 2, 200, 0});
  // In the first row width times height times 24 bits is over 2^66, more than a 64-bit product can
  // hold.
  const Case cases[] = {
      {MakeBmp(0x7FFFFFFF, 0x7FFFFFFF, 24, 0, {}, {1, 2, 3}), "huge width and height", "too large"},
      {MakeBmp(0x7FFFFFFF, 1, 32, 0, {}, {1, 2, 3}), "huge width", "too large"},
      {MakeBmp(4, -0x7FFFFFFF, 8, 1, pal, {0, 1}, 40, 2), "huge top-down RLE", "too large"},
      {MakeBmp(-5, 4, 24, 0, {}, std::vector<uint8_t>(64, 1)), "negative width", "negative image width"},
      {MakeBmp(4, 4, 7, 0, std::vector<uint8_t>(512, 0), std::vector<uint8_t>(64, 1)), "bit count 7",
       "unsupported layout: 7 bits"},
      {MakeBmp(4, 4, 1, 1, pal, std::vector<uint8_t>(64, 1)), "1 bit with RLE", "unsupported layout"},
      {MakeBmp(4, 4, 24, 4, {}, std::vector<uint8_t>(64, 1)), "embedded JPEG", "unsupported layout"},
      {offsetPastEnd, "offset past the end", "past the end of the file"},
      {sizeFieldTooSmall, "file size field smaller than the pixels", "the file header gives the file's size as 54 bytes"},
      {headerPastEnd, "header past the end", "wrong bitmap header size"},
      {tinyHeader, "8-byte header", "wrong bitmap header size"},
      {MakeBmp(4, 4, 8, 0, std::vector<uint8_t>(20, 0), {}, 40, 0), "palette cut short", "palette is truncated"},
      {{'B', 'M', 0, 0}, "file header cut short", "file header is truncated"},
      {{'P', 'K', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0}, "wrong signature", "no \"BM\" signature"},
  };
  for (const auto& c : cases) {
    auto r = LoadBytes(c.data);
    EXPECT_TRUE(r.aborting) << c.what;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.what << ": " << r.error;
    // A refused file must leave no half-built picture behind.
    EXPECT_TRUE(r.bmp->IsEmpty()) << c.what;
  }
  // A run past the row and deltas past the top end decoding without overrunning anything.
  auto r = LoadBytes(MakeBmp(16, 4, 8, 1, pal, runPastRow, 40, 2), true);
  EXPECT_FALSE(r.aborting) << r.error;
  // Truncated uncompressed data: the rows present are kept, the rest are zero and flagged.
  auto full = MakeBmp(2, 3, 24, 0, {}, std::vector<uint8_t>(24, 0x77));
  // Each row takes 8 bytes, 6 of pixels and 2 of padding. Dropping 10 of the 24 leaves the bottom
  // row whole and nothing of the top one.
  full.resize(full.size() - 10);
  auto t = LoadBytes(full);
  EXPECT_FALSE(t.aborting);
  EXPECT_TRUE(t.incomplete);
  EXPECT_EQ(t.bmp->GetPixels(0, 2).r, 0x77);  // bottom row came first
  EXPECT_EQ(t.bmp->GetPixels(0, 0).r, 0);
}

// The extension alone picks the reader in LoadFromFile; LoadFromFileAuto goes by content.
TEST_F(Bmp, WrongExtensionByFileAndAuto) {
  const std::string f = dir / "picture.jpg";
  ASSERT_EQ(RunTool({"convert", src, "BMP3:" + f}), 0);
  EXPECT_EQ(DetectFormatOfFile(f, false), iofBMP);
  EXPECT_EQ(DetectFormatOfFile(f, true), iofUnknown);  // content and extension disagree
  TPxBitmap bmp;
  TImageIO io(&bmp);
  int finished = 0;
  io.OnFinishWork = [&](TImageIO*) { ++finished; };
  io.LoadFromFile(f);
  EXPECT_TRUE(io.Aborting());  // the JPEG reader gets it
  EXPECT_EQ(finished, 1);
  EXPECT_NE(io.ErrorText().find("JPEG"), std::string::npos) << io.ErrorText();
  // The same hub is used again, so this also checks that the earlier failure does not stick to the
  // next load.
  io.LoadFromFileAuto(f);
  EXPECT_FALSE(io.Aborting()) << io.ErrorText();
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(bmp.GetWidth(), kW);
  EXPECT_EQ(io.Params().FileType, iofBMP);
  EXPECT_EQ(io.Params().FileName, f);
  // Parameters only: strict detection refuses the mismatch.
  io.ParamsFromFile(f);
  EXPECT_EQ(io.Params().FileType, iofUnknown);
  // A file that does not exist also resets the type to unknown.
  io.ParamsFromFile(dir / "none.bmp");
  EXPECT_EQ(io.Params().FileType, iofUnknown);
}

TEST_F(Bmp, ParamsOnlyAndStreamSave) {
  const std::string f = dir / "p.bmp";
  ASSERT_EQ(RunTool({"convert", src, "-colors", "16", "-type", "Palette", "BMP3:" + f}), 0);
  TPxBitmap bmp;
  TImageIO io(&bmp);
  io.SetNativePixelFormat(true);  // keeps the palette, so the 4-bit save needs no quantiser
  io.ParamsFromFile(f);
  EXPECT_EQ(io.Params().FileType, iofBMP);
  EXPECT_EQ(io.Params().Width, kW);
  EXPECT_EQ(io.Params().Height, kH);
  EXPECT_EQ(io.Params().BitsPerSample, 4);
  // Reading the parameters must leave the attached bitmap untouched.
  EXPECT_TRUE(bmp.IsEmpty());
  EXPECT_EQ(io.Params().FileTypeStr(), "Windows Bitmap (BMP) ver.3");
  // A stream save writes a complete file that loads back.
  io.LoadFromFile(f);
  TMemoryStream m;
  io.SaveToStreamBMP(m);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  TPxBitmap back;
  TImageIO io2(&back);
  // The stream has to be rewound to where the saved file begins before it is read.
  m.SetPosition(0);
  io2.LoadFromStream(m);
  ASSERT_FALSE(io2.Aborting()) << io2.ErrorText();
  // Column 20 lies outside the flat area of the pattern, which ends at column 8.
  EXPECT_EQ(back.GetPixels(20, 10), bmp.GetPixels(20, 10));
}

}  // namespace bmp_test
}  // namespace pav
