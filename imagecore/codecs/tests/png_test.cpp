// PNG glue against ImageMagick and pngcheck on fixtures made at test time.
#include <gtest/gtest.h>

#include "imagecore/codecs/png/png.h"
#include "imagecore/codecs/tests/codec_fixture.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"
#include "tests/support/tool_skip.h"

using namespace pav;
using namespace pav::testing;

namespace png_test {

std::vector<uint8_t> ImRGBA(const std::string& file, const std::string& out) {
  if (RunTool({"sh", "-c", "convert \"$0\" -depth 8 rgba:- > \"$1\"", file, out}) != 0) return {};
  return ReadFile(out);
}

int MaxDiff(TPxBitmap& b, const std::vector<uint8_t>& rgba) {
  int worst = 0;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const TRGB c = b.GetPixels(x, y);
      const uint8_t* p = &rgba[(size_t(y) * b.GetWidth() + x) * 4];
      const int a = b.GetHasAlphaChannel() ? b.GetAlpha(x, y) : 255;
      worst = std::max({worst, std::abs(a - p[3])});
      if (p[3]) worst = std::max({worst, std::abs(c.r - p[0]), std::abs(c.g - p[1]), std::abs(c.b - p[2])});
    }
  return worst;
}

class PngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL();
    base = dir / "base.png";
    ASSERT_EQ(RunTool({"convert", "-size", "61x37", "plasma:fractal", "-seed", "3", "-alpha", "set", "-channel", "A",
                       "-evaluate", "set", "70%", "+channel", "-region", "20x20+0+0", "-alpha", "opaque", base}), 0);
  }
  TempDir dir;
  std::string base;
};

TEST_F(PngTest, EveryColourTypeAndDepthReadsLikeImageMagick) {
  const std::vector<std::vector<std::string>> cases = {
      {"-colorspace", "Gray", "-alpha", "off", "-depth", "1", "PNG8:"},
      {"-colorspace", "Gray", "-alpha", "off", "-define", "png:bit-depth=2", "-define", "png:color-type=0"},
      {"-colorspace", "Gray", "-alpha", "off", "-define", "png:bit-depth=4", "-define", "png:color-type=0"},
      {"-colorspace", "Gray", "-alpha", "off", "-define", "png:color-type=0", "-depth", "8"},
      {"-colorspace", "Gray", "-alpha", "off", "-define", "png:color-type=0", "-depth", "16"},
      {"-colorspace", "Gray", "-define", "png:color-type=4", "-depth", "8"},
      {"-colorspace", "Gray", "-define", "png:color-type=4", "-depth", "16"},
      {"-alpha", "off", "-define", "png:color-type=2", "-depth", "8"},
      {"-alpha", "off", "-define", "png:color-type=2", "-depth", "16"},
      {"-define", "png:color-type=6", "-depth", "8"},
      {"-define", "png:color-type=6", "-depth", "16", "-interlace", "PNG"},
      {"-colors", "2", "PNG8:"},
      {"-colors", "16", "PNG8:"},
      {"-colors", "200", "-interlace", "PNG", "PNG8:"},
      {"-alpha", "off", "-fill", "white", "-draw", "rectangle 0,0 9,9", "-transparent", "white", "-define",
       "png:color-type=2"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<std::string> args = {"convert", base};
    args.insert(args.end(), cases[i].begin(), cases[i].end() - (cases[i].back().back() == ':' ? 1 : 0));
    const std::string f = dir / ("c" + std::to_string(i) + ".png");
    args.push_back((cases[i].back().back() == ':' ? cases[i].back() : "png:") + f);
    ASSERT_EQ(RunTool(args), 0);
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.LoadFromFile(f);
    ASSERT_FALSE(io.Aborting());
    EXPECT_LE(MaxDiff(bmp, ImRGBA(f, dir / "im.rgba")), 1);
  }
}

TEST_F(PngTest, WrittenFilesPassPngcheckAndReadBackInImageMagick) {
  if (!HaveTool("pngcheck")) PAV_SKIP_WITHOUT_TOOL();
  TPxBitmap src;
  TImageIO in(&src);
  in.LoadFromFile(base);
  ASSERT_FALSE(in.Aborting());
  struct Case { int spp, bits; bool interlaced, keepAlpha; };
  for (const Case c : {Case{3, 8, false, false}, Case{3, 8, true, true}, Case{1, 8, false, false}, Case{1, 1, false, false},
                       Case{1, 8, false, true}}) {
    SCOPED_TRACE(c.spp * 100 + c.bits);
    TPxBitmap bmp;
    bmp.Assign(&src);
    if (!c.keepAlpha) bmp.RemoveAlphaChannel();
    TImageIO io(&bmp);
    io.Params().SamplesPerPixel = c.spp;
    io.Params().BitsPerSample = c.bits;
    io.Params().PNG_Interlaced = c.interlaced;
    io.Params().PNG_TextKeys = {"Title", "Author", "Extra"};
    io.Params().PNG_TextValues = {"A title", "Someone"};
    io.Params().SetDpi(96);
    const std::string f = dir / "out.png";
    io.SaveToFile(f);
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(RunTool({"pngcheck", "-q", f}), 0);
    TPxBitmap back;
    TImageIO rd(&back);
    rd.LoadFromFile(f);
    ASSERT_FALSE(rd.Aborting());
    EXPECT_EQ(rd.Params().PNG_TextKeys, (std::vector<std::string>{"Title", "Author"}));
    EXPECT_EQ(rd.Params().DpiX(), 96);
    if (c.bits == 8 && c.spp == 3) EXPECT_LE(MaxDiff(back, ImRGBA(f, dir / "im.rgba")), 0);
    EXPECT_EQ(back.GetWidth(), 61);
  }
}

TEST_F(PngTest, TruncatedAndCorruptFilesFailCleanly) {
  const auto good = ReadFile(base);
  std::vector<std::vector<uint8_t>> bad;
  for (size_t n : {size_t(0), size_t(8), size_t(40), good.size() / 2, good.size() - 5})
    bad.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(n));
  auto crc = good;
  crc[30] ^= 0xFF;
  bad.push_back(crc);
  auto sig = good;
  sig[5] = 0;
  bad.push_back(sig);
  auto huge = good;  // IHDR width and height 0x7FFFFFF0
  for (int i : {16, 20}) huge[size_t(i)] = 0x7F, huge[size_t(i) + 1] = 0xFF, huge[size_t(i) + 2] = 0xFF, huge[size_t(i) + 3] = 0xF0;
  bad.push_back(huge);
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    WriteFile(dir / "bad.png", bad[i]);
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.LoadFromFile(dir / "bad.png");
    EXPECT_TRUE(io.Aborting());
  }
}

}  // namespace png_test
