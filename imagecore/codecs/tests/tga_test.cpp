/*
 * Exercises the TGA codec in both directions, through files that ImageMagick writes or reads and
 * through files put together byte by byte with MakeTga. Tests on the Tga fixture share a temporary
 * directory with two source pictures and are skipped when ImageMagick is absent; the TgaRead and
 * TgaWrite tests need no outside tool. Reading tests decode with OurRGBA or LoadBytes, then
 * compare pixels, alpha and the parameters the load filled in. Writing tests change TImageIO's
 * parameters between load and save, then look at the raw bytes of the file and read it back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "imagecore/codecs/tests/small_codec_helpers.h"
#include "imagecore/codecs/tga/tga.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace tga_test {

using namespace pav::testing;

// An uncompressed TGA from parts: Pixels in file order (rows as the descriptor says).
std::vector<uint8_t> MakeTga(int W, int H, int Type, int Depth, int Descriptor, const std::vector<uint8_t>& Pixels,
                             const std::vector<uint8_t>& Map = {}, int MapLength = 0, int MapEntry = 0,
                             std::string Id = {}) {
  // Bytes not set below stay 0: the index of the first map entry and the X and Y origin. Nothing
  // checks the header against the data, so the failing cases can announce more than they hold.
  std::vector<uint8_t> f(18, 0);
  f[0] = uint8_t(Id.size());
  // The map flag follows MapLength, not Map, so a map given with length 0 would be taken for pixel
  // data.
  f[1] = MapLength ? 1 : 0;
  f[2] = uint8_t(Type);
  f[5] = uint8_t(MapLength), f[6] = uint8_t(MapLength >> 8), f[7] = uint8_t(MapEntry);
  f[12] = uint8_t(W), f[13] = uint8_t(W >> 8), f[14] = uint8_t(H), f[15] = uint8_t(H >> 8);
  f[16] = uint8_t(Depth), f[17] = uint8_t(Descriptor);
  // The ID goes in without a closing zero; the reader has to stop at the length in byte 0.
  for (char ch : Id) f.push_back(uint8_t(ch));
  f.insert(f.end(), Map.begin(), Map.end());
  f.insert(f.end(), Pixels.begin(), Pixels.end());
  return f;
}

// ImageMagick keeps a TGA's origin as orientation metadata; -auto-orient applies it, giving the
// picture as the file's origin bits place it (netpbm's tgatoppm agrees).
Rgba MagickTga(const std::string& f, TempDir& dir) { return MagickRGBA(f, dir, -1, {"-auto-orient"}); }

// The directory and both source pictures are made anew for each test, so files written by one case
// cannot be picked up by another test.
class Tga : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveMagick()) PAV_SKIP_WITHOUT_TOOL() << "ImageMagick is not installed";
    WriteFile(src, PatternPPM());
    // An alpha ramp over the pattern for the 32-bit cases.
    ASSERT_EQ(RunTool({"convert", src, "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", alphaSrc}), 0);
  }
  TempDir dir;
  // dir has to be declared before these two, because members are initialised in order and both
  // paths are built from it.
  std::string src = dir / "src.ppm", alphaSrc = dir / "alpha.png";
};

// ImageMagick's TGAs of every type, raw and run-length, read as ImageMagick reads them.
TEST_F(Tga, ReadsImageMagickFilesOfEveryType) {
  // type is the image type byte expected in the file: 1 mapped, 2 true colour, 3 grey, and 8 more
  // when run-length packed, so 9, 10 and 11.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int type;
    bool alpha;
  };
  const Case cases[] = {
      {"t1.tga", {"-colors", "200", "-type", "Palette", "-compress", "None"}, 1, false},
      {"t9.tga", {"-colors", "200", "-type", "Palette", "-compress", "RLE"}, 9, false},
      {"t2.tga", {"-type", "TrueColor", "-compress", "None"}, 2, false},
      {"t10.tga", {"-type", "TrueColor", "-compress", "RLE"}, 10, false},
      {"t3.tga", {"-colorspace", "Gray", "-type", "Grayscale", "-compress", "None"}, 3, false},
      {"t11.tga", {"-colorspace", "Gray", "-type", "Grayscale", "-compress", "RLE"}, 11, false},
      {"t2a.tga", {"-type", "TrueColorAlpha", "-compress", "None"}, 2, true},
      {"t10a.tga", {"-type", "TrueColorAlpha", "-compress", "RLE"}, 10, true},
      {"t2flip.tga", {"-flip", "-flop", "-compress", "None"}, 2, false},
  };
  for (const auto& c : cases) {
    const std::string f = dir / c.name;
    // The source comes first and the options after it, so that ImageMagick applies them to the
    // picture already read.
    std::vector<std::string> cmd = {"convert", c.alpha ? alphaSrc : src};
    cmd.insert(cmd.end(), c.args.begin(), c.args.end());
    cmd.push_back(f);
    ASSERT_EQ(RunTool(cmd), 0) << c.name;
    const auto bytes = ReadFile(f);
    ASSERT_GT(bytes.size(), 18u);
    // Confirms that ImageMagick really wrote the wanted type; otherwise a case could pass while
    // testing another branch of the decoder.
    EXPECT_EQ(bytes[2], c.type) << c.name;
    // Has no bitmap of its own. OurRGBA copies the parameters of its load into it, which would
    // otherwise go away with the local TImageIO there.
    TImageIO info;
    auto ours = OurRGBA(f, -1, {}, &info);
    EXPECT_EQ(ours.w, kPatW) << c.name;
    EXPECT_EQ(info.Params().TGA_Compressed, c.type >= 9) << c.name;
    ExpectSame(ours, MagickTga(f, dir), 0, c.name);
  }
}

// One image stored in all four origins (descriptor bits 5 and 4 each on its own) reads the same;
// right-to-left rows are mirrored, their alpha with them, at 32, 24, 8 and 1 bits.
TEST(TgaRead, AllFourOriginsGiveOneImage) {
  // Five columns leave three padding bits in a 1-bit row, so mirroring must go by pixel position
  // and not just reverse the byte.
  const int W = 5, H = 3;
  // Blue, green, red and alpha in file order. The largest value is 40 * 4 + 2 = 162, so nothing
  // wraps in a byte, and the 24-bit case simply drops the fourth.
  auto pixel = [](int x, int y) { return std::vector<uint8_t>{uint8_t(10 * x), uint8_t(50 * y), uint8_t(x + y), uint8_t(40 * x + y)}; };
  for (int depth : {32, 24, 8, 1}) {
    for (int desc : {0x00, 0x10, 0x20, 0x30}) {
      std::vector<uint8_t> data;
      for (int k = 0; k < H; ++k) {
        // k counts rows as stored and y rows as seen. With bit 5 clear, the first stored row is y
        // = 2, the bottom one.
        const int y = (desc & 0x20) ? k : H - 1 - k;
        std::vector<uint8_t> bits((W + 7) / 8, 0);
        for (int i = 0; i < W; ++i) {
          // i is the place in the file and x the column it shows. With bit 4 set, the first stored
          // pixel is x = 4.
          const int x = (desc & 0x10) ? W - 1 - i : i;
          const auto p = pixel(x, y);
          if (depth == 1) {
            // Bits are packed by file place i, highest bit first, while the colour comes from the
            // picture place.
            if ((x + y) & 1) bits[i >> 3] |= uint8_t(0x80 >> (i & 7));
          } else if (depth == 8) {
            data.push_back(uint8_t(x * 40 + y));
          } else {
            data.insert(data.end(), p.begin(), p.begin() + depth / 8);
          }
        }
        if (depth == 1) data.insert(data.end(), bits.begin(), bits.end());
      }
      const int type = depth == 32 || depth == 24 ? 2 : 3;
      // The low descriptor bits give the number of alpha bits, 8 for the 32-bit case; the origin
      // bits are kept beside them.
      auto r = LoadBytes(MakeTga(W, H, type, depth, desc | (depth == 32 ? 8 : 0), data), iofTGA);
      ASSERT_FALSE(r.aborting) << r.error;
      const std::string what = "depth " + std::to_string(depth) + " descriptor " + std::to_string(desc);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const TRGB c = r.bmp->GetPixels(x, y);
          const auto p = pixel(x, y);
          if (depth == 1) {
            EXPECT_EQ(c.r, ((x + y) & 1) ? 255 : 0) << what;
          } else if (depth == 8) {
            // Without a colour map the reader uses a grey ramp, so the stored byte itself comes
            // back as red.
            EXPECT_EQ(c.r, x * 40 + y) << what;
          } else {
            EXPECT_EQ(c.b, p[0]) << what << " at " << x << "," << y;
            EXPECT_EQ(c.r, p[2]) << what;
            if (depth == 32) {
              ASSERT_TRUE(r.bmp->GetHasAlphaChannel()) << what;
              EXPECT_EQ(r.bmp->GetAlpha(x, y), p[3]) << what << " at " << x << "," << y;
            }
          }
        }
    }
  }
}

TEST(TgaRead, RunsAcrossRowsColourMapsAndAlphaRules) {
  // A run of 5 pixels that covers the whole first file row (3 pixels) and two of the next.
  const std::vector<uint8_t> rle = {0x84, 1, 2, 3, 0x00, 9, 9, 9};
  // 0x84 is a run of (0x84 & 127) + 1 = 5 pixels. Row 0 uses 3 and the decoder must carry 2 into
  // row 1, where the raw packet 0x00 supplies the last pixel.
  auto r = LoadBytes(MakeTga(3, 2, 10, 24, 0x20, rle), iofTGA);
  ASSERT_FALSE(r.aborting) << r.error;
  EXPECT_EQ(r.bmp->GetPixels(2, 0).r, 3);
  EXPECT_EQ(r.bmp->GetPixels(1, 1).b, 1);
  EXPECT_EQ(r.bmp->GetPixels(2, 1).b, 9);
  EXPECT_FALSE(r.incomplete);
  // An 8-bit mapped image whose map has 32-bit entries takes its alpha from the map.
  const std::vector<uint8_t> map = {0, 0, 255, 40, 255, 0, 0, 255};
  // Map entries are blue, green, red, alpha: entry 0 is red with alpha 40 and entry 1 is opaque
  // blue. The pixels 1, 0 use them in reverse, so x = 1 must show entry 0.
  r = LoadBytes(MakeTga(2, 1, 1, 8, 0x20, {1, 0}, map, 2, 32), iofTGA);
  ASSERT_FALSE(r.aborting) << r.error;
  ASSERT_TRUE(r.bmp->GetHasAlphaChannel());
  EXPECT_EQ(r.bmp->GetAlpha(1, 0), 40);
  EXPECT_EQ(r.bmp->GetAlpha(0, 0), 255);
  EXPECT_EQ(r.bmp->GetPixels(1, 0).r, 255);
  EXPECT_EQ(r.io->Params().ColorMapCount(), 2);
  // Alpha bytes all 0: read as opaque, no alpha; all 255: an opaque alpha channel stays.
  r = LoadBytes(MakeTga(2, 1, 2, 32, 0x28, {1, 2, 3, 0, 4, 5, 6, 0}), iofTGA);
  // The reader makes a mask for any 32-bit file and drops it at the end if no alpha byte differs
  // from 0.
  EXPECT_FALSE(r.bmp->GetHasAlphaChannel());
  r = LoadBytes(MakeTga(2, 1, 2, 32, 0x28, {1, 2, 3, 255, 4, 5, 6, 255}), iofTGA);
  EXPECT_TRUE(r.bmp->GetHasAlphaChannel());
  // A colour map reaching past entry 255 is read past, not stored outside the table.
  std::vector<uint8_t> bigMap(300 * 3, 7);
  // The header announces 300 entries while the table has 256. The other 44 must still be consumed,
  // as the pixel data starts after them.
  r = LoadBytes(MakeTga(1, 1, 1, 8, 0x20, {5}, bigMap, 300, 24), iofTGA);
  EXPECT_FALSE(r.aborting) << r.error;
  EXPECT_EQ(r.bmp->GetPixels(0, 0).r, 7);
  // No footer: today, aspect 1 and gamma 2.2.
  EXPECT_DOUBLE_EQ(r.io->Params().TGA_AspectRatio, 1.0);
  EXPECT_DOUBLE_EQ(r.io->Params().TGA_Gamma, 2.2);
  const double today =
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()).time_since_epoch().count() + 25569.0;
  // The default date is taken at load time and today afterwards, so a tolerance of one day lets
  // the test pass over midnight.
  EXPECT_NEAR(r.io->Params().TGA_Date, today, 1.0);
}

TEST(TgaRead, UnhandledLayoutsAndBadFilesFail) {
  // reason is a part of the expected error text, which shows that the file failed at the intended
  // check and not at an earlier one.
  struct Case {
    std::vector<uint8_t> data;
    const char* what;
    const char* reason;
  };
  // Unsupported layouts have a believable header and fail once the decoder's list of layouts is
  // consulted; width 0 and type 5 fail at the header. The 9000 x 9000 case announces 324,000,000
  // bytes of pixels and holds 3, and the cut raw case needs 2 * 2 * 3 = 12 and holds 7.
  const Case cases[] = {
      {MakeTga(2, 1, 2, 8, 0, {1, 2}), "true colour at 8 bits", "unsupported TGA layout"},
      {MakeTga(2, 1, 1, 16, 0, {1, 2, 3, 4}, {0, 0, 0}, 1, 24), "16-bit indices", "unsupported TGA layout"},
      {MakeTga(2, 1, 3, 4, 0, {0x12}), "4-bit grey", "unsupported TGA layout"},
      {MakeTga(8, 1, 11, 1, 0, {0x80, 0xFF}), "run-length 1-bit", "unsupported TGA layout"},
      {MakeTga(2, 1, 1, 8, 0, {1, 0}, {0, 0}, 2, 12), "12-bit map entries", "colour map entry size"},
      {MakeTga(2, 1, 1, 8, 0, {}, {0, 0, 0}, 2, 24), "map cut short", "colour map is truncated"},
      {MakeTga(0, 1, 2, 24, 0, {1, 2, 3}), "width 0", "not a TGA image"},
      {MakeTga(2, 1, 5, 24, 0, {1, 2, 3}), "image type 5", "not a TGA image"},
      {MakeTga(9000, 9000, 2, 32, 0, {1, 2, 3}), "huge image in a small file", "truncated"},
      {MakeTga(2, 2, 2, 24, 0x20, {9, 9, 9, 9, 9, 9, 9}), "raw data cut short", "pixel data is truncated"},
      {{0, 0, 2, 0}, "header cut short", "header is truncated"},
  };
  for (const auto& c : cases) {
    auto r = LoadBytes(c.data, iofTGA);
    EXPECT_TRUE(r.aborting) << c.what;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.what << ": " << r.error;
    // These checks run before the bitmap is allocated, so a refused file leaves it empty.
    EXPECT_TRUE(r.bmp->IsEmpty()) << c.what;
  }
  // Run-length data that ends early: the rows not decoded are zero, and the load says so.
  auto r = LoadBytes(MakeTga(2, 2, 10, 24, 0x20, {0x82, 9, 9, 9}), iofTGA);
  // Four bytes are the least that four packed pixels can take, so the length check lets this file
  // through. The run 0x82 gives 3 pixels, filling row 0 and one pixel of row 1; the data ends at
  // the fourth, which turns black.
  EXPECT_FALSE(r.aborting);
  EXPECT_TRUE(r.incomplete);
  EXPECT_EQ(r.bmp->GetPixels(1, 0).r, 9);
  EXPECT_EQ(r.bmp->GetPixels(1, 1).r, 0);
}

// Our writer at every depth: ImageMagick reads each file as we do, identify -verbose accepts it.
TEST_F(Tga, WritesFilesImageMagickReads) {
  // rle is the request and type the outcome. They differ for w32 and w1, since the writer packs
  // 8-bit and 24-bit rows only.
  struct Case {
    const char* name;
    int bits, samples;
    bool rle, grey, alpha;
    int type;
  };
  const Case cases[] = {
      {"w24.tga", 8, 3, false, false, false, 2},  {"w24rle.tga", 8, 3, true, false, false, 10},
      {"w32.tga", 8, 3, true, false, true, 2},    {"w8.tga", 8, 1, false, false, false, 1},
      {"w8rle.tga", 8, 1, true, false, false, 9}, {"w8grey.tga", 8, 1, false, true, false, 3},
      {"w8greyrle.tga", 8, 1, true, true, false, 11}, {"w1.tga", 1, 1, true, false, false, 3},
      {"w4.tga", 4, 1, false, false, false, 1},
  };
  for (const auto& c : cases) {
    TPxBitmap img;
    TImageIO io(&img);
    io.LoadFromFile(c.alpha ? alphaSrc : src);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    auto& P = io.Params();
    // Set after the load, so that nothing the load puts into Params can replace them.
    P.BitsPerSample = c.bits, P.SamplesPerPixel = c.samples;
    P.TGA_Compressed = c.rle, P.TGA_GrayLevel = c.grey;
    const std::string f = dir / c.name;
    io.SaveToFile(f);
    ASSERT_FALSE(io.Aborting()) << c.name << ": " << io.ErrorText();
    const auto bytes = ReadFile(f);
    EXPECT_EQ(bytes[2], c.type) << c.name;
    // Both readers decode the same written file, so the colours lost to a palette do not matter
    // here; only the true colour cases are held against the source further down.
    auto ours = OurRGBA(f);
    EXPECT_EQ(ours.w, kPatW) << c.name;
    if (c.bits != 1) {  // ImageMagick reads no 1-bit TGA
      EXPECT_TRUE(IdentifyReads(f)) << c.name;
      ExpectSame(ours, MagickTga(f, dir), 0, c.name);
    } else {
      TPxBitmap bw;
      TImageIO back(&bw);
      back.LoadFromFile(f);
      // A 1-bit file has to come back as px1g and not widened to 24 bits.
      EXPECT_EQ(bw.GetPixelFormat(), px1g);
    }
    if (c.bits == 8 && c.samples == 3)  // true colour is lossless
      ExpectSame(ours, OurRGBA(c.alpha ? alphaSrc : src), 0, c.name);
  }
}

// Covers what the writer adds around the pixels. Author, name and descriptor are cut to their
// field sizes, and ratios are stored as 16-bit fractions.
TEST(TgaWrite, ExtensionAreaIdAndDepthRules) {
  TempDir dir;
  TPxBitmap img(3, 2, px24RGB);
  img.Fill(0);
  TImageIO io(&img);
  auto& P = io.Params();
  P.TGA_Author = std::string(60, 'a');
  P.TGA_ImageName = "job";
  P.TGA_Descriptor = std::string(300, 'd');
  P.TGA_Gamma = 2.2, P.TGA_AspectRatio = 1.5;
  P.TGA_Background = TRGB{3, 2, 1};
  // 2 February 1999 14:05:30
  const double date = 36193.0 + (14 * 3600 + 5 * 60 + 30) / 86400.0;
  // Day 36193 counts from 1899-12-30; the time of day is the fraction 50730 / 86400.
  P.TGA_Date = date;
  const std::string f = dir / "ext.tga";
  io.SaveToFile(f);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  const auto b = ReadFile(f);
  EXPECT_EQ(b[0], 255);  // the ID is cut to what the length byte can say, its zero included
  EXPECT_EQ(b[18 + 254], 0);
  // The footer is the last 26 bytes and starts with the offset of the extension area, low byte
  // first. Three of its four bytes are enough for a file this small.
  const size_t ext = b[b.size() - 26] | b[b.size() - 25] << 8 | b[b.size() - 24] << 16;
  // Numerators over the fixed denominator 10000: 2.2 becomes 22000 and the aspect 1.5 becomes
  // 15000.
  EXPECT_EQ(b[ext + 478] | b[ext + 479] << 8, 22000);
  EXPECT_EQ(b[ext + 474] | b[ext + 475] << 8, 15000);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[b.size() - 18])), "TRUEVISION-XFILE.");

  TPxBitmap back;
  TImageIO in(&back);
  in.LoadFromFile(f);
  ASSERT_FALSE(in.Aborting()) << in.ErrorText();
  EXPECT_EQ(in.Params().TGA_Author, std::string(40, 'a'));
  EXPECT_EQ(in.Params().TGA_ImageName, "job");
  EXPECT_EQ(in.Params().TGA_Descriptor, std::string(254, 'd'));
  // The file stores whole seconds, so half a second is the most that rounding can take away.
  EXPECT_NEAR(in.Params().TGA_Date, date, 0.5 / 86400);
  EXPECT_DOUBLE_EQ(in.Params().TGA_Gamma, 2.2);
  EXPECT_DOUBLE_EQ(in.Params().TGA_AspectRatio, 1.5);
  EXPECT_EQ(in.Params().TGA_Background, (TRGB{3, 2, 1}));

  // An empty descriptor gives an ID of 1 byte; an alpha channel makes an uncompressed 32-bit file.
  P.TGA_Descriptor.clear();
  auto a = TPxBitmap::CreateSized(3, 2, px8g);
  a->Fill(128);
  img.SetAlphaChannel(std::move(a));
  P.TGA_Compressed = true;
  io.SaveToFile(f);
  const auto c = ReadFile(f);
  EXPECT_EQ(c[0], 1);
  EXPECT_EQ(c[2], 2);
  EXPECT_EQ(c[16], 32);
  // Compression was asked for, but 32-bit files are written raw, and the writer reports that back
  // through the same parameters.
  EXPECT_FALSE(P.TGA_Compressed);

  // The codec itself refuses formats other than 24-bit and 1-bit.
  TPxBitmap grey(2, 2, px8g);
  TMemoryStream m;
  TProgressRec pr;
  bool aborting = false;
  pr.Aborting = &aborting;
  TPxWriteContext ctx(m, grey, P, pr);
  // Called directly and not through the hub, so the px8g bitmap reaches the writer as it is.
  TGAWriteImageStream(ctx);
  EXPECT_TRUE(aborting);
  // The refusal has to come before the header is written, or the stream would keep a partial file.
  EXPECT_EQ(m.GetSize(), 0);
}

TEST(TgaRead, HostileFilesFailCleanly) {
  std::vector<uint8_t> px;
  for (int i = 0; i < 16 * 9; ++i) px.insert(px.end(), {uint8_t(i), uint8_t(i * 3), uint8_t(i * 5), uint8_t(i)});
  const auto raw = MakeTga(16, 9, 2, 32, 0x28, px);
  // Raw rows have a fixed length, so every cut below the full size loses pixels and must be
  // reported.
  ExpectHostileSafe(raw, iofTGA, "32-bit", raw.size());
  const std::vector<uint8_t> rle = {0xFF, 1, 2, 3, 0x7F, 1, 2, 3, 0x85, 7, 7, 7, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3};
  const auto packed = MakeTga(200, 3, 10, 24, 0x30, rle, {}, 0, 0, "id");
  // The raw packet 0x7F asks for 128 pixels and runs out of data, so the file is incomplete even
  // uncut. The limit 0 therefore asks only that no cut or changed byte crashes the load.
  ExpectHostileSafe(packed, iofTGA, "run-length", 0);
}

}  // namespace tga_test
}  // namespace pav
