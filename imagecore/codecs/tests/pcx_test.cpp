#include <gtest/gtest.h>

#include "imagecore/codecs/pcx/pcx.h"
#include "imagecore/container/file_stream.h"
#include "imagecore/codecs/tests/small_codec_helpers.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace pcx_test {

using namespace pav::testing;

// A PCX from parts: header fields and the coded data (and the 256-colour palette when given).
std::vector<uint8_t> MakePcx(int W, int H, int Bits, int Planes, int Bpl, int Encoding, const std::vector<uint8_t>& Data,
                             const std::vector<uint8_t>& Palette256 = {}, int Dpi = 72) {
  std::vector<uint8_t> f(128, 0);
  f[0] = 10, f[1] = 5, f[2] = uint8_t(Encoding), f[3] = uint8_t(Bits);
  f[8] = uint8_t(W - 1), f[9] = uint8_t((W - 1) >> 8), f[10] = uint8_t(H - 1), f[11] = uint8_t((H - 1) >> 8);
  f[12] = uint8_t(Dpi), f[14] = uint8_t(Dpi);
  for (int i = 0; i < 16; ++i) f[16 + 3 * i] = f[17 + 3 * i] = f[18 + 3 * i] = uint8_t(i * 17);
  f[65] = uint8_t(Planes), f[66] = uint8_t(Bpl), f[67] = uint8_t(Bpl >> 8), f[68] = 1;
  f.insert(f.end(), Data.begin(), Data.end());
  if (!Palette256.empty()) {
    f.push_back(12);
    f.insert(f.end(), Palette256.begin(), Palette256.end());
  }
  return f;
}

class Pcx : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveMagick()) PAV_SKIP_WITHOUT_TOOL() << "ImageMagick is not installed";
    WriteFile(src, PatternPPM());
  }
  TempDir dir;
  std::string src = dir / "src.ppm";
};

TEST_F(Pcx, ReadsImageMagickFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"mono.pcx", {"-monochrome"}},
      {"p16.pcx", {"-colors", "16", "-type", "Palette"}},
      {"p200.pcx", {"-colors", "200", "-type", "Palette"}},
      {"rgb.pcx", {"-type", "TrueColor"}},
  };
  for (const auto& c : cases) {
    const std::string f = dir / c.name;
    std::vector<std::string> cmd = {"convert", src};
    cmd.insert(cmd.end(), c.args.begin(), c.args.end());
    cmd.push_back(f);
    ASSERT_EQ(RunTool(cmd), 0) << c.name;
    ExpectSame(OurRGBA(f), MagickRGBA(f, dir), 0, c.name);
  }
}

// Our writer at 1, 4, 8 and 24 bits, raw and run-length: ImageMagick reads what we read.
TEST_F(Pcx, WritesFilesImageMagickReads) {
  struct Case {
    int bits, samples;
    TPxIOPCXCompression compression;
    int planes, depth;  // header fields expected
  };
  const Case cases[] = {
      {1, 1, ioPCX_RLE, 1, 1},         {1, 1, ioPCX_UNCOMPRESSED, 1, 1}, {4, 1, ioPCX_RLE, 1, 4},
      {4, 1, ioPCX_UNCOMPRESSED, 1, 4}, {8, 1, ioPCX_RLE, 1, 8},         {8, 1, ioPCX_UNCOMPRESSED, 1, 8},
      {8, 3, ioPCX_RLE, 3, 8},         {8, 3, ioPCX_UNCOMPRESSED, 3, 8}, {8, 4, ioPCX_RLE, 3, 8},
      // Depths between those of the format go to the next one up.
      {2, 1, ioPCX_RLE, 1, 4},         {8, 2, ioPCX_RLE, 3, 8},          {16, 3, ioPCX_UNCOMPRESSED, 3, 8},
  };
  Rgba oneBit;
  for (const auto& c : cases) {
    const std::string name = "w" + std::to_string(c.bits) + "x" + std::to_string(c.samples) + "c" +
                             std::to_string(int(c.compression)) + ".pcx";
    TPxBitmap img;
    TImageIO io(&img);
    io.LoadFromFile(src);
    io.Params().BitsPerSample = c.bits, io.Params().SamplesPerPixel = c.samples;
    io.Params().PCX_Compression = c.compression;
    const std::string f = dir / name;
    io.SaveToFile(f);
    ASSERT_FALSE(io.Aborting()) << name << ": " << io.ErrorText();
    const auto b = ReadFile(f);
    EXPECT_EQ(b[65], c.planes) << name;
    EXPECT_EQ(b[3], c.depth) << name;
    EXPECT_EQ((b[66] | b[67] << 8) % 2, 0) << name;  // even line length
    EXPECT_EQ(b[2], c.compression == ioPCX_RLE ? 1 : 0) << name;
    EXPECT_TRUE(IdentifyReads(f)) << name;
    auto ours = OurRGBA(f);
    if (c.bits == 1) {
      // ImageMagick reads 1-bit PCX with bit 1 as black; netpbm (and the format) use the header
      // palette, black then white here. pcxtoppm reads run-length files only.
      if (c.compression == ioPCX_RLE && HaveTool("pcxtoppm")) {
        ASSERT_EQ(RunTool({"sh", "-c", "pcxtoppm \"$0\" > \"$1\"", f, dir / "net.ppm"}), 0);
        ExpectSame(ours, MagickRGBA(dir / "net.ppm", dir), 0, name + " against pcxtoppm");
        oneBit = ours;
      } else {
        ExpectSame(ours, oneBit, 0, name + " against the run-length file");
      }
    } else {
      ExpectSame(ours, MagickRGBA(f, dir), 0, name);
    }
    if (c.samples >= 3) ExpectSame(ours, OurRGBA(src), 0, name + " is lossless");
  }
}

TEST(PcxWrite, NoDepthFails) {
  for (auto [bits, samples] : {std::pair{0, 1}, std::pair{0, 3}}) {
    TPxBitmap img(4, 4, px24RGB);
    img.Fill(0);
    TPxIOParams P;
    P.BitsPerSample = bits, P.SamplesPerPixel = samples;
    TMemoryStream m;
    TProgressRec pr;
    bool aborting = false;
    pr.Aborting = &aborting;
    TPxWriteContext ctx(m, img, P, pr);
    PCXWriteImageStream(ctx);
    EXPECT_TRUE(aborting) << bits << " x " << samples;
    EXPECT_EQ(m.GetSize(), 0) << "no header alone is left behind";
  }
}

TEST(PcxCoding, RunLengthLinesAndRunsAcrossLines) {
  const uint8_t a[] = {5, 5, 5, 0xC7, 1, 2};
  EXPECT_EQ(PCXEncodeLine(a, 6, 1), (std::vector<uint8_t>{0xC3, 5, 0xC1, 0xC7, 1, 2}));
  const uint8_t odd[] = {9, 9, 9};
  EXPECT_EQ(PCXEncodeLine(odd, 3, 1), (std::vector<uint8_t>{0xC3, 9, 0}));  // odd count: a 0 pads the line
  std::vector<uint8_t> many(100, 7);
  EXPECT_EQ(PCXEncodeLine(many.data(), 100, 1), (std::vector<uint8_t>{0xFF, 7, 0xC0 | 37, 7}));
  const uint8_t planar[] = {1, 2, 3, 1, 2, 3};
  EXPECT_EQ(PCXEncodeLine(planar + 1, 2, 3), (std::vector<uint8_t>{0xC2, 2}));

  // One run of 4 bytes covers both 2-byte lines of a 16 x 2 1-bit image.
  auto r = LoadBytes(MakePcx(16, 2, 1, 1, 2, 1, {0xC4, 0xAA}), iofPCX);
  ASSERT_FALSE(r.aborting) << r.error;
  EXPECT_FALSE(r.incomplete);
  EXPECT_EQ(r.bmp->GetScanLine(1)[1], 0xAA);
  // A 4-bit image of odd width reads exactly its width; resolution 0 takes the defaults.
  r = LoadBytes(MakePcx(3, 1, 4, 1, 2, 0, {0x12, 0x3F}, {}, 0), iofPCX);
  ASSERT_FALSE(r.aborting) << r.error;
  EXPECT_EQ(r.bmp->GetWidth(), 3);
  EXPECT_EQ(r.bmp->GetPixels(2, 0).r, 3 * 17);
  EXPECT_EQ(r.io->Params().DpiX(), 300);
  // Four 1-bit planes make 16 colours from the header palette; 2-bit one-plane (CGA) too.
  r = LoadBytes(MakePcx(8, 1, 1, 4, 2, 0, {0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0}), iofPCX);
  ASSERT_FALSE(r.aborting) << r.error;
  EXPECT_EQ(r.bmp->GetPixels(0, 0).r, 255);
  EXPECT_EQ(r.bmp->GetPixels(1, 0).r, 0);
  EXPECT_EQ(r.io->Params().BitsPerSample, 4);
  r = LoadBytes(MakePcx(4, 1, 2, 1, 2, 0, {0x1B, 0}), iofPCX);
  ASSERT_FALSE(r.aborting) << r.error;
  EXPECT_EQ(r.bmp->GetPixels(3, 0).r, 3 * 17);
  EXPECT_EQ(r.io->Params().ColorMapCount(), 4);
}

TEST(PcxRead, BadAndTruncatedFiles) {
  struct Case {
    std::vector<uint8_t> data;
    const char* what;
    const char* reason;
  };
  auto badMaker = MakePcx(4, 4, 8, 1, 4, 0, std::vector<uint8_t>(16, 0), std::vector<uint8_t>(768, 0));
  badMaker[0] = 11;
  auto badEncoding = badMaker;
  badEncoding[0] = 10, badEncoding[2] = 2;
  const Case cases[] = {
      {badMaker, "manufacturer 11", "not a PCX image"},
      {badEncoding, "encoding 2", "unknown PCX encoding"},
      {MakePcx(4, 4, 16, 1, 8, 0, std::vector<uint8_t>(128, 0)), "16 bits", "unsupported PCX depth"},
      {MakePcx(4, 4, 8, 2, 4, 0, std::vector<uint8_t>(32, 0)), "two planes", "unsupported PCX layout"},
      {MakePcx(40, 4, 8, 3, 4, 0, std::vector<uint8_t>(480, 0)), "lines too short", "cannot hold"},
      {MakePcx(4, 4, 8, 1, 4, 0, {1, 2}), "no palette", "palette is missing"},
      {MakePcx(9000, 9000, 8, 3, 9000, 1, {0xFF, 0}), "huge image in a small file", "truncated"},
      {{10, 5, 1}, "header cut short", "header is truncated"},
  };
  for (const auto& c : cases) {
    auto r = LoadBytes(c.data, iofPCX);
    EXPECT_TRUE(r.aborting) << c.what;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.what << ": " << r.error;
    EXPECT_TRUE(r.bmp->IsEmpty()) << c.what;
  }
  // Run-length data that ends before the last row: zero rows, flagged.
  auto r = LoadBytes(MakePcx(8, 3, 8, 3, 8, 1, {0xFF, 200, 0xC1, 100}), iofPCX);
  EXPECT_FALSE(r.aborting) << r.error;
  EXPECT_TRUE(r.incomplete);
  EXPECT_EQ(r.bmp->GetPixels(0, 0).r, 200);
  EXPECT_EQ(r.bmp->GetPixels(7, 2).b, 0);

  std::vector<uint8_t> rows;
  for (int i = 0; i < 3 * 20 * 6; ++i) rows.push_back(uint8_t(i * 7));
  ExpectHostileSafe(MakePcx(20, 6, 8, 3, 20, 0, rows), iofPCX, "24-bit", 128 + rows.size());
}

// A 3-page DCX made by saving and inserting; every page read back as ImageMagick reads it.
TEST_F(Pcx, DcxPagesInsertAndRead) {
  const std::string f = dir / "pages.dcx";
  const std::string colours[] = {"red", "lime", "blue"};
  TPxBitmap img;
  TImageIO io(&img);
  // Pages made in the order 1, 0, 2: a save, an insert before it, an append.
  auto page = [&](int i) {
    ASSERT_EQ(RunTool({"convert", src, "-fill", colours[i], "-draw", "rectangle 0,0 5,5", dir / "p.ppm"}), 0);
    io.LoadFromFile(dir / "p.ppm");
    ASSERT_FALSE(io.Aborting());
  };
  page(1);
  io.SaveToFile(f);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  page(0);
  io.Params().SetDCX_ImageIndex(0);
  io.InsertToFileDCX(f);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  page(2);
  io.Params().SetDCX_ImageIndex(2);
  io.InsertToFileDCX(f);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  EXPECT_EQ(io.DCXImageCountOfFile(f), 3);
  EXPECT_TRUE(IdentifyReads(f));
  for (int i = 0; i < 3; ++i) {
    auto ours = OurRGBA(f, -1, [&](TImageIO& x) { x.Params().SetDCX_ImageIndex(i); });
    ExpectSame(ours, MagickRGBA(f, dir, i), 0, "page " + std::to_string(i));
    const uint8_t want[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    EXPECT_EQ(ours.px[0], want[i][0]) << i;
    EXPECT_EQ(ours.px[1], want[i][1]) << i;
    EXPECT_EQ(ours.px[2], want[i][2]) << i;
  }
  // An index past the last page reads the last page and says so.
  TImageIO info;
  OurRGBA(f, -1, [&](TImageIO& x) { x.Params().SetDCX_ImageIndex(9); }, &info);
  EXPECT_EQ(info.Params().DCX_ImageIndex(), 2);
  EXPECT_EQ(info.Params().ImageCount(), 3);
  // An insert beyond the page count fails and leaves the file as it was.
  const auto before = ReadFile(f);
  io.Params().SetDCX_ImageIndex(5);
  io.InsertToFileDCX(f);
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(ReadFile(f), before);

  // A DCX whose table points past its end is refused.
  auto bad = before;
  bad[4] = 0xFF, bad[5] = 0xFF, bad[6] = 0xFF;
  auto r = LoadBytes(bad, iofDCX);
  EXPECT_TRUE(r.aborting);
  ExpectHostileSafe(before, iofDCX, "DCX", 0);
}


// Pages that go last are appended in place: what was in the file stays byte for byte apart from
// the page table's new entry. A file written with a table of no free entries (as other writers
// may leave one) takes its append by a rewrite. Dropping the last pages takes their bytes too.
TEST_F(Pcx, DcxAppendsInPlaceAndDropsLastPages) {
  const std::string f = dir / "grow.dcx";
  const char* colours[] = {"red", "lime", "blue", "yellow", "magenta", "cyan"};
  TPxBitmap img;
  TImageIO io(&img);
  auto page = [&](int i) {
    ASSERT_EQ(RunTool({"convert", "-size", "9x7", std::string("xc:") + colours[i], "-depth", "8", dir / "p.ppm"}), 0);
    io.LoadFromFile(dir / "p.ppm");
    ASSERT_FALSE(io.Aborting());
  };
  page(0);
  io.SaveToFile(f);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  std::size_t three_pages = 0;
  for (int i = 1; i < 6; ++i) {
    const auto before = ReadFile(f);
    if (i == 3) three_pages = before.size();
    page(i);
    io.Params().SetDCX_ImageIndex(i);
    io.InsertToFileDCX(f);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    auto after = ReadFile(f);
    ASSERT_GT(after.size(), before.size());
    for (int k = 0; k < 4; ++k) after[std::size_t(4 + 4 * i + k)] = 0;  // the new entry
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "page " << i;
  }
  // The top-left pixel of every page, as ImageMagick reads the file.
  auto colours_of = [&](const std::string& file) {
    const std::string out = dir / "colours.txt";
    if (RunToolOut({"identify", "-format", "%[pixel:p{0,0}] ", "dcx:" + file}, out) != 0) return std::string("unreadable");
    const auto bytes = ReadFile(out);
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string red = "srgb(255,0,0) ", lime = "srgb(0,255,0) ", blue = "srgb(0,0,255) ";
  EXPECT_EQ(colours_of(f), red + lime + blue + "srgb(255,255,0) srgb(255,0,255) srgb(0,255,255) ");

  // Dropping pages 4 to 6 leaves the file of pages 1 to 3.
  const std::string g = dir / "magick.dcx";
  {
    TPxWideFileStream s(f, fmOpenReadWrite);
    EXPECT_TRUE(DCXTruncatePages(s, 3));
  }
  EXPECT_EQ(colours_of(f), red + lime + blue);
  EXPECT_EQ(io.DCXImageCountOfFile(f), 3);
  EXPECT_EQ(ReadFile(f).size(), three_pages);

  // A compact table with no free entry: ImageMagick's one-page DCX grows by a rewrite.
  ASSERT_EQ(RunTool({"convert", "-size", "9x7", "xc:red", "-depth", "8", "dcx:" + g}), 0);
  page(1);
  io.Params().SetDCX_ImageIndex(1);
  io.InsertToFileDCX(g);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  EXPECT_EQ(colours_of(g), red + lime);

  // Not a DCX: nothing is changed.
  const std::string ppm = dir / "p.ppm";
  const auto bytes = ReadFile(ppm);
  {
    TPxWideFileStream s(ppm, fmOpenReadWrite);
    EXPECT_FALSE(DCXTruncatePages(s, 0));
  }
  EXPECT_EQ(ReadFile(ppm), bytes);
}

}  // namespace pcx_test
}  // namespace pav
