/*
 * Checks the reader and writer for the formats P1 to P6 against netpbm and ImageMagick, and the
 * parsing rules on small byte strings. The fixture first writes a pattern image, from which netpbm
 * filters derive the other kinds; each file is loaded through TImageIO and compared with
 * ImageMagick's decode. In the other direction, files saved by TImageIO are checked by header text
 * and then read by both. The header test stands outside the fixture and builds its input in
 * memory, so it does not depend on the tools.
 */
#include <gtest/gtest.h>

#include "imagecore/codecs/pnm/pnm.h"
#include "imagecore/codecs/tests/small_codec_helpers.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace pnm_test {

using namespace pav::testing;

// Binary samples go in the tail, because a zero byte in a literal would end the string there.
std::vector<uint8_t> Bytes(const std::string& s, std::vector<uint8_t> Tail = {}) {
  std::vector<uint8_t> b(s.begin(), s.end());
  b.insert(b.end(), Tail.begin(), Tail.end());
  return b;
}

// Runs "Tool args < In > Out" (netpbm filters read standard input and write standard output).
bool Filter(const std::vector<std::string>& Tool, const std::string& In, const std::string& Out) {
  // The two paths are saved and shifted away, so "$@" holds just the tool and its arguments. The
  // extra "sh" fills $0.
  std::vector<std::string> cmd = {"sh", "-c", "in=$1; out=$2; shift 2; \"$@\" < \"$in\" > \"$out\"", "sh", In, Out};
  cmd.insert(cmd.end(), Tool.begin(), Tool.end());
  return RunTool(cmd) == 0;
}

class Pnm : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveMagick() || !HaveTool("pnmtopnm")) PAV_SKIP_WITHOUT_TOOL() << "ImageMagick or netpbm is not installed";
    WriteFile(src, PatternPPM());
  }
  // Has to stay declared before src, whose initialiser uses it.
  TempDir dir;
  std::string src = dir / "src.ppm";
};

// netpbm's P1 to P6, 8 and 16 bits, read as ImageMagick reads them.
TEST_F(Pnm, ReadsNetpbmFilesOfEveryKind) {
  const std::string grey = dir / "g.pgm", bits = dir / "b.pbm", deep = dir / "d.ppm", deepGrey = dir / "d.pgm";
  ASSERT_TRUE(Filter({"ppmtopgm"}, src, grey));
  // A fixed threshold instead of dithering.
  ASSERT_TRUE(Filter({"pgmtopbm", "-threshold"}, grey, bits));
  // A maximum of 65535 makes the samples two bytes wide.
  ASSERT_TRUE(Filter({"pamdepth", "65535"}, src, deep));
  ASSERT_TRUE(Filter({"pamdepth", "65535"}, grey, deepGrey));
  struct Case {
    std::string file;
    const char* magic;
    int bits;
  };
  std::vector<Case> cases = {{bits, "P4", 1}, {grey, "P5", 8}, {src, "P6", 8}, {deepGrey, "P5", 16}, {deep, "P6", 16}};
  // Loops over a copy, because the body appends to cases and that would invalidate the loop's
  // iterators. The five binary files gain a plain twin each, which makes ten.
  for (const auto& [in, magic, depth] : std::vector<Case>(cases)) {
    const std::string plain = in + ".plain" + (magic[1] == '4' ? ".pbm" : magic[1] == '5' ? ".pgm" : ".ppm");
    ASSERT_TRUE(Filter({"pnmtopnm", "-plain"}, in, plain));
    // The plain kind is the binary one less 3, so P4 becomes P1. A plain file made from 16-bit
    // samples is still expected to load as 8 bits.
    cases.push_back({plain, magic[1] == '4' ? "P1" : magic[1] == '5' ? "P2" : "P3", depth == 1 ? 1 : 8});
  }
  for (const auto& c : cases) {
    const auto b = ReadFile(c.file);
    // Makes sure that the tool wrote the intended kind, as the case would otherwise test another
    // format.
    ASSERT_EQ(std::string(b.begin(), b.begin() + 2), c.magic) << c.file;
    TImageIO info;
    auto ours = OurRGBA(c.file, -1, {}, &info);
    EXPECT_EQ(info.Params().BitsPerSample, c.bits) << c.file;
    // 16-bit samples: we keep the high byte, ImageMagick rounds.
    ExpectSame(ours, MagickRGBA(c.file, dir), c.bits == 16 ? 1 : 0, c.file);
  }
}

// 16-bit samples stay 16-bit with IsNativePixelFormat, and a px48RGB image is written back whole.
TEST_F(Pnm, SixteenBitSamplesRoundTrip) {
  const std::string deep = dir / "d.ppm", deepGrey = dir / "d.pgm";
  ASSERT_TRUE(Filter({"pamdepth", "65535"}, src, deep));
  ASSERT_TRUE(Filter({"ppmtopgm"}, deep, deepGrey));
  TPxBitmap img;
  TImageIO io(&img);
  // Has to be set before the load, which decides the pixel format.
  io.SetNativePixelFormat(true);
  io.LoadFromFile(deep);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  ASSERT_EQ(img.GetPixelFormat(), px48RGB);
  const auto in = ReadFile(deep);
  const TRGB48 p = img.GetPixels_px48RGB(20, 5);
  // Counts back from the end of the file, so the length of the header does not matter. For 37 x 23
  // pixels, (20, 5) is pixel 205, and 851 - 205 = 646 pixels of 6 bytes lie from there to the end.
  const size_t at = in.size() - size_t(kPatW * kPatH - (5 * kPatW + 20)) * 6;
  // Samples are stored with the high byte first.
  EXPECT_EQ(p.r, in[at] << 8 | in[at + 1]);
  EXPECT_EQ(p.b, in[at + 4] << 8 | in[at + 5]);
  const std::string out = dir / "out.ppm";
  io.SaveToFile(out);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  const auto back = ReadFile(out);
  ASSERT_GE(back.size(), size_t(kPatW * kPatH * 6));
  // Only the samples are compared, since the two headers may differ in their white space.
  EXPECT_TRUE(std::equal(back.end() - kPatW * kPatH * 6, back.end(), in.end() - kPatW * kPatH * 6));
  EXPECT_EQ(std::string(back.begin(), back.begin() + 3), "P6 ");
  EXPECT_TRUE(IdentifyReads(out));

  io.LoadFromFile(deepGrey);
  ASSERT_EQ(img.GetPixelFormat(), px16g);
  const auto g = ReadFile(deepGrey);
  EXPECT_EQ(img.GetPixels_px16g(kPatW - 1, kPatH - 1), g[g.size() - 2] << 8 | g.back());
}

// Our writer: P4, P5, P6 and 16-bit P6, with comments; ImageMagick reads what we read.
TEST_F(Pnm, WritesFilesImageMagickReads) {
  struct Case {
    const char* name;
    int bits, samples;
    const char* magic;
    // 0 marks P4, whose header has no maximum.
    int maxval;
  };
  const Case cases[] = {
      {"w1.pbm", 1, 1, "P4", 0}, {"w8.pgm", 8, 1, "P5", 255}, {"w24.ppm", 8, 3, "P6", 255}, {"w48.ppm", 16, 3, "P6", 65535},
  };
  for (const auto& c : cases) {
    TPxBitmap img;
    TImageIO io(&img);
    io.LoadFromFile(src);
    io.Params().BitsPerSample = c.bits, io.Params().SamplesPerPixel = c.samples;
    // A line break would end the comment and leave "lines" to be read as a header field, so the
    // writer must turn it into a space.
    io.Params().PXM_Comments = {"made by a test", "two\nlines"};
    const std::string f = dir / c.name;
    io.SaveToFile(f);
    ASSERT_FALSE(io.Aborting()) << c.name << ": " << io.ErrorText();
    const auto b = ReadFile(f);
    const std::string head = std::string(c.magic) + " \n# made by a test\n\n# two lines\n37 23" +
                             (c.maxval ? " " + std::to_string(c.maxval) : std::string()) + "\n";
    // The shorter length is taken so that a truncated file compares as different instead of being
    // read past its end.
    EXPECT_EQ(std::string(b.begin(), b.begin() + std::min(b.size(), head.size())), head) << c.name;
    EXPECT_TRUE(IdentifyReads(f)) << c.name;
    TImageIO info;
    auto ours = OurRGBA(f, -1, {}, &info);
    EXPECT_EQ(info.Params().PXM_Comments, (std::vector<std::string>{"made by a test", "two lines"})) << c.name;
    ExpectSame(ours, MagickRGBA(f, dir), 0, c.name);
    // The one-sample kinds lose the colours, so only the others can equal the source.
    if (c.samples == 3) ExpectSame(ours, OurRGBA(src), 0, std::string(c.name) + " is lossless");
  }
}

TEST(PnmRead, HeaderRulesAndScaling) {
  // The plain bitmap of the format's description, with a comment.
  auto r = LoadBytes(Bytes("P1\n#  a comment \n3 2\n0 1 0\n1 0 1\n"), iofPXM);
  ASSERT_FALSE(r.aborting) << r.error;
  EXPECT_EQ(r.bmp->GetPixelFormat(), px1g);
  EXPECT_EQ(r.io->Params().PXM_Comments, std::vector<std::string>{"a comment"});
  // In a bitmap file 0 is white and 1 is black, the reverse of the pixel values.
  EXPECT_EQ(r.bmp->GetPixels(0, 0).r, 255);
  EXPECT_EQ(r.bmp->GetPixels(1, 0).r, 0);
  EXPECT_EQ(r.bmp->GetPixels(1, 1).r, 255);
  // maxval 15 scales to 0..255.
  r = LoadBytes(Bytes("P5 4 1 15\n", {0, 5, 10, 15}), iofPXM);
  ASSERT_FALSE(r.aborting) << r.error;
  // The factor is 255 / 15 = 17, so samples 5 apart come out 85 apart.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(r.bmp->GetPixels(x, 0).r, 85 * x);
  r = LoadBytes(Bytes("P6 1 1 15\n", {15, 5, 0}), iofPXM);
  // The expected value lists blue first: the file's red 15 becomes 255, green 5 becomes 85 and
  // blue stays 0.
  EXPECT_EQ(r.bmp->GetPixels(0, 0), (TRGB{0, 85, 255}));
  // Plain samples above maxval are taken as maxval; a comment among them counts as 0.
  r = LoadBytes(Bytes("P2 3 1 100\n100 900 #x\n"), iofPXM);
  // 900 is cut to the maximum of 100 and so becomes 255.
  EXPECT_EQ(r.bmp->GetPixels(1, 0).r, 255);

  struct Case {
    std::string data;
    const char* reason;
  };
  const Case bad[] = {
      {"P6 abc 2 255\n123456", "no valid width"}, {"P5 2 2 0\n1234", "maximum sample value 0"},
      {"P5 2 2 70000\n12345678", "maximum sample value 70000"}, {"P7 2 2 255\n", "no P1..P6"},
      {"P6 99999999 99999999 255\n12", "too large"}, {"P6 9999 9999 255\n12", "truncated"}, {"P6 2 2 255\n123456789", "truncated"},
      {"P3 2 2 255\n1 2 3", "truncated"}, {"", "no P1..P6"},
  };
  for (const auto& c : bad) {
    r = LoadBytes(Bytes(c.data), iofPXM);
    EXPECT_TRUE(r.aborting) << c.data;
    // The text must name the cause, so a file refused for another reason does not count.
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.data << ": " << r.error;
    EXPECT_TRUE(r.bmp->IsEmpty()) << c.data;
  }
  // Plain samples that run out: the rest is zero, and the load says so.
  r = LoadBytes(Bytes("P2 3 2 255\n1 2 3 4 5\n\n\n\n\n"), iofPXM);
  EXPECT_FALSE(r.aborting) << r.error;
  // Five of six samples are present. Unlike the short P3 file above, this keeps the image and only
  // marks it incomplete.
  EXPECT_TRUE(r.incomplete);
  EXPECT_EQ(r.bmp->GetPixels(1, 1).r, 5);
  EXPECT_EQ(r.bmp->GetPixels(2, 1).r, 0);

  TPxMemStream ms(reinterpret_cast<const uint8_t*>("P3 # c\n4 5 255"), 14);
  EXPECT_TRUE(PXMTryImageStream(ms));
  // The probe must put the stream back, because the reader starts again from the magic.
  EXPECT_EQ(ms.GetPosition(), 0);
  EXPECT_EQ(PXMReadToken(ms), "P3");
  // A comment comes back as one token, with its mark kept and the blank after it removed.
  EXPECT_EQ(PXMReadToken(ms), "#c");

  std::vector<uint8_t> px = Bytes("P6\n# c\n9 7\n255\n");
  for (int i = 0; i < 9 * 7 * 3; ++i) px.push_back(uint8_t(i * 13));
  ExpectHostileSafe(px, iofPXM, "P6", px.size());
  ExpectHostileSafe(Bytes("P3 2 2 255\n1 2 3 4 5 6 7 8 9 10 11 12\n"), iofPXM, "P3", 0);
}

}  // namespace pnm_test
}  // namespace pav
