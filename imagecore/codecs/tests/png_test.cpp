// PNG glue against ImageMagick and pngcheck on fixtures made at test time.
#include <gtest/gtest.h>

#include "imagecore/codecs/png/png.h"
#include "imagecore/codecs/tests/codec_fixture.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"
#include "tests/support/libpng_srgb_profile.h"
#include "tests/support/tool_skip.h"

using namespace pav;
using namespace pav::testing;

namespace png_test {

// ImageMagick's decode of a file as four bytes a pixel, in the order red, green, blue, alpha, rows
// from the top. The shell gets the input as $0 and the output as $1. A failed run gives an empty
// vector.
std::vector<uint8_t> ImRGBA(const std::string& file, const std::string& out) {
  if (RunTool({"sh", "-c", "convert \"$0\" -depth 8 rgba:- > \"$1\"", file, out}) != 0) return {};
  return ReadFile(out);
}

// The largest difference in any channel between our bitmap and the reference, which must hold
// width x height x 4 bytes.
int MaxDiff(TPxBitmap& b, const std::vector<uint8_t>& rgba) {
  int worst = 0;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const TRGB c = b.GetPixels(x, y);
      // The reference has no padding between rows: at a width of 61, pixel (2, 1) starts at byte
      // (61 + 2) * 4 = 252.
      const uint8_t* p = &rgba[(size_t(y) * b.GetWidth() + x) * 4];
      // An image without an alpha channel counts as opaque, so it matches a reference whose alpha
      // is 255 throughout.
      const int a = b.GetHasAlphaChannel() ? b.GetAlpha(x, y) : 255;
      worst = std::max({worst, std::abs(a - p[3])});
      // The colour under a fully transparent pixel is invisible and readers may differ on it, so
      // only its alpha is compared.
      if (p[3]) worst = std::max({worst, std::abs(c.r - p[0]), std::abs(c.g - p[1]), std::abs(c.b - p[2])});
    }
  return worst;
}

class PngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL();
    base = dir / "base.png";
    // A width of 61 makes rows of 1, 2 and 4 bits end inside a byte. The command asks for an alpha
    // of 70% with an opaque corner, so partial and full opacity both occur.
    ASSERT_EQ(RunTool({"convert", "-size", "61x37", "plasma:fractal", "-seed", "3", "-alpha", "set", "-channel", "A",
                       "-evaluate", "set", "70%", "+channel", "-region", "20x20+0+0", "-alpha", "opaque", base}), 0);
  }
  TempDir dir;
  std::string base;
};

TEST_F(PngTest, EveryColourTypeAndDepthReadsLikeImageMagick) {
  // The options for one convert run each. A last word that ends in a colon is no option but the
  // format prefix of the output file.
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
    // Leaves the format prefix out of the options; two lines on it is joined to the path, giving
    // "PNG8:" or, where a case names none, "png:" before the file name.
    args.insert(args.end(), cases[i].begin(), cases[i].end() - (cases[i].back().back() == ':' ? 1 : 0));
    const std::string f = dir / ("c" + std::to_string(i) + ".png");
    args.push_back((cases[i].back().back() == ':' ? cases[i].back() : "png:") + f);
    ASSERT_EQ(RunTool(args), 0);
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.LoadFromFile(f);
    ASSERT_FALSE(io.Aborting());
    // A difference of 1 is allowed because 16-bit samples are reduced to 8 bits on both sides.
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
    // Each case starts from a fresh copy, since removing the alpha channel changes the bitmap and
    // a later case may need it.
    bmp.Assign(&src);
    if (!c.keepAlpha) bmp.RemoveAlphaChannel();
    TImageIO io(&bmp);
    io.Params().SamplesPerPixel = c.spp;
    io.Params().BitsPerSample = c.bits;
    io.Params().PNG_Interlaced = c.interlaced;
    // The third key has no value. It must be left out of the file without failing the save, so
    // only two keys are expected back.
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
    // PNG stores the density in pixels per metre, so 96 dpi becomes about 3780 and has to be
    // rounded back to 96.
    EXPECT_EQ(rd.Params().DpiX(), 96);
    // Only the full-colour cases are compared by pixels, and with no tolerance: our reader and
    // ImageMagick decode the same 8-bit file.
    if (c.bits == 8 && c.spp == 3) EXPECT_LE(MaxDiff(back, ImRGBA(f, dir / "im.rgba")), 0);
    EXPECT_EQ(back.GetWidth(), 61);
  }
}

TEST_F(PngTest, TruncatedAndCorruptFilesFailCleanly) {
  const auto good = ReadFile(base);
  std::vector<std::vector<uint8_t>> bad;
  // Cut inside or right after the 8-byte signature and the header, in the middle, and 5 bytes
  // before the end. The last cut falls in the closing chunk, so all the image data is there and
  // the load must still fail.
  for (size_t n : {size_t(0), size_t(8), size_t(40), good.size() / 2, good.size() - 5})
    bad.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(n));
  auto crc = good;
  // The signature takes 8 bytes, and the header chunk 4 for its length, 4 for its type and 13 for
  // its data, so its checksum covers bytes 29 to 32. Byte 30 breaks only that.
  crc[30] ^= 0xFF;
  bad.push_back(crc);
  auto sig = good;
  sig[5] = 0;
  bad.push_back(sig);
  auto huge = good;  // IHDR width and height 0x7FFFFFF0
  // The width starts at byte 16 and the height at byte 20, each as four bytes with the highest
  // first.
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

// Profiles libpng recognises as sRGB make it warn ("profile matches sRGB but writing iCCP
// instead"); keywords it would refuse make it fail. Neither may cost the file.
TEST_F(PngTest, SrgbProfilesAndBadKeywordsNeverFailTheFile) {
  if (!HaveTool("pngcheck") || !HaveTool("exiftool")) PAV_SKIP_WITHOUT_TOOL();
  const auto base_icc = ReadFile("/usr/share/color/icc/ghostscript/srgb.icc");
  ASSERT_FALSE(base_icc.empty()) << "Ghostscript's sRGB profile is missing";
  for (const auto& known : {pav::test::kHpSrgb, pav::test::kIccBlackScaledSrgb}) {
    SCOPED_TRACE(known.length);
    const auto icc = pav::test::libpng_known_srgb(base_icc, known);
    // The checks below rest on a profile of exactly the known length, so a wrong one stops the
    // test here.
    ASSERT_EQ(icc.size(), known.length);
    TPxBitmap bmp;
    TImageIO in(&bmp);
    in.LoadFromFile(base);
    ASSERT_FALSE(in.Aborting());
    bmp.RemoveAlphaChannel();
    TImageIO io(&bmp);
    io.Params().InputICCProfile->LoadFromBuffer(icc.data(), int64_t(icc.size()));
    ASSERT_TRUE(io.Params().InputICCProfile->IsValid());
    // A PNG keyword has 1 to 79 printable characters, with no space at either end and no two in a
    // row. Each key but the last breaks one of these rules, the 80 letters by a single character.
    io.Params().PNG_TextKeys = {"", " Lead", "Trail ", "Two  spaces", std::string(80, 'k'), "Tab\tkey", "Title"};
    io.Params().PNG_TextValues = {"a", "b", "c", "d", "e", "f", "kept"};
    const std::string f = dir / "srgb.png";
    io.SaveToFile(f);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    EXPECT_EQ(RunTool({"pngcheck", "-q", f}), 0);
    EXPECT_EQ(RunToolOut({"exiftool", "-s3", "-ICC_Profile:ProfileDescription", f}, dir / "desc.txt"), 0);
    const auto desc = ReadFile(dir / "desc.txt");
    // With -s3 exiftool prints the bare value and a line end, so the whole output can be compared.
    EXPECT_EQ(std::string(desc.begin(), desc.end()), "Artifex Software sRGB ICC Profile\n");
    TPxBitmap back;
    TImageIO rd(&back);
    rd.LoadFromFile(f);
    ASSERT_FALSE(rd.Aborting());
    // The refused keywords are dropped one by one with their values, and the valid pair after them
    // must survive.
    EXPECT_EQ(rd.Params().PNG_TextKeys, (std::vector<std::string>{"Title"}));
    EXPECT_EQ(rd.Params().PNG_TextValues, (std::vector<std::string>{"kept"}));
    EXPECT_EQ(rd.Params().InputICCProfile->RawLength(), int64_t(known.length));
  }
}

// One-sample images with a mask: the transparency reaches the file whatever the depth, and
// the palette holds the visible colours exactly.
TEST_F(PngTest, OneSampleImagesKeepTheirMask) {
  // A 1-bit image (an icon's AND mask over it) and a 256-colour image whose 256th colour lies
  // only under transparent pixels (a GIF's full palette with its transparent entry).
  TPxBitmap bits;
  ASSERT_TRUE(bits.Allocate(32, 16, px1g));
  auto mask1 = std::make_unique<TPxBitmap>();
  ASSERT_TRUE(mask1->Allocate(32, 16, px8g));
  TPxBitmap full;
  ASSERT_TRUE(full.Allocate(64, 64, px24RGB));
  auto mask2 = std::make_unique<TPxBitmap>();
  ASSERT_TRUE(mask2->Allocate(64, 64, px8g));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Runs through 0 to 255 sixteen times over the 64 x 64 pixels. Red equals the number, so the
      // 256 colours are all different.
      const int i = (y * 64 + x) % 256;
      full.SetPixels_px24RGB(x, y, TRGB{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)});
      // Hides the last colour, which leaves 255 visible ones and room for one transparent entry in
      // a palette of 256.
      mask2->GetScanLine(y)[x] = i == 255 ? 0 : 255;
      if (y < 16 && x < 32) {
        // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte 1.
        if ((x + y) % 3 == 0) bits.GetScanLine(y)[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
        // Masks the first 8 columns, under which the pattern has both black and white pixels.
        mask1->GetScanLine(y)[x] = x < 8 ? 0 : 255;
      }
    }
  // Called once the direct writes to the scan lines are done, and before the bitmaps take over the
  // masks.
  mask1->SyncFull();
  mask2->SyncFull();
  bits.SetAlphaChannel(std::move(mask1));
  full.SetAlphaChannel(std::move(mask2));
  struct Case { TPxBitmap* bmp; int bits; };
  for (const Case c : {Case{&bits, 1}, Case{&full, 8}}) {
    SCOPED_TRACE(c.bits);
    TImageIO io(c.bmp);
    io.Params().SamplesPerPixel = 1;
    io.Params().BitsPerSample = c.bits;
    const std::string f = dir / "masked.png";
    io.SaveToFile(f);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    // ImageMagick's decode: every visible pixel exact, every masked one transparent.
    EXPECT_EQ(MaxDiff(*c.bmp, ImRGBA(f, dir / "im.rgba")), 0);
  }
}

}  // namespace png_test
