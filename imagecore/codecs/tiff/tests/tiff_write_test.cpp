// The TIFF writer: what we write passes tiffinfo -D, compares equal with tiffcmp to a libtiff
// copy of itself, reads back through ImageMagick and our reader with the same pixels.
#include <gtest/gtest.h>

#include "imagecore/codecs/tiff/tests/tiff_test_util.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

using namespace pav::testing;

// Deterministic test image: each byte mixes its column and row, so a shifted row or a swapped byte
// shows up in a comparison. A px8p bitmap also gets 256 distinct palette entries; their third
// component, i * 3, wraps, so entry 100 holds 300 - 256 = 44.
std::unique_ptr<TPxBitmap> Pattern(TPxPixelFormat f, int w = 53, int h = 37) {
  auto b = TPxBitmap::CreateSized(w, h, f);
  for (int y = 0; y < h; ++y) {
    uint8_t* s = b->GetScanLine(y);
    for (std::int64_t i = 0; i < b->GetRowLen(); ++i) s[i] = uint8_t((i * 7 + y * 13) ^ (i >> 3));
  }
  if (f == px8p)
    for (int i = 0; i < 256; ++i) b->SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
  return b;
}

// One round trip: the pixel format, which the decoded page has to come back in, and the
// compression asked of the writer.
struct WCase {
  TPxPixelFormat fmt;
  TPxIOTIFFCompression comp;
};

class TiffWrite : public ::testing::TestWithParam<WCase> {};

// The bitmap goes through WriteTiff to a file, which libtiff's tools, our reader and ImageMagick
// then open on their own. Pixels are compared through Flatten, so a px8p page is judged by its
// palette colours, 3 bytes a pixel, not by its indexes.
TEST_P(TiffWrite, PassesLibtiffAndReadsBack) {
  if (!HaveTool("tiffinfo") || !HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "libtiff-tools or ImageMagick missing";
  TempDir dir;
  const auto [fmt, comp] = GetParam();
  auto b = Pattern(fmt);
  const std::string out = dir / "out.tif";
  {
    // The block closes the file before other programs open it by name.
    TPxWideFileStream f(out, fmCreate);
    TPxIOParams p;
    p.TIFF_Compression = comp;
    bool abort = false;
    TProgressRec pr;
    pr.Aborting = &abort;
    std::string err;
    ASSERT_EQ(WriteTiff(f, false, b.get(), p, pr, &err), 1) << err;
    ASSERT_FALSE(abort) << err;
  }
  EXPECT_EQ(RunTool({"tiffinfo", "-D", out}), 0);
  ASSERT_EQ(RunTool({"tiffcp", "-c", "none", out, dir / "copy.tif"}), 0);
  // -t makes tiffcmp ignore differing tags: the copy is uncompressed, so its compression tag need
  // not match the original's.
  EXPECT_EQ(RunTool({"tiffcmp", "-t", out, dir / "copy.tif"}), 0);
  Decoded d = DecodeTiff(out);
  ASSERT_FALSE(d.failed) << d.error;
  // Checked first because Flatten's layout depends on the format: a px8g page read as px24RGB
  // would give three times the bytes and a useless comparison.
  ASSERT_EQ(d.bmp->GetPixelFormat(), fmt);
  EXPECT_EQ(Flatten(*d.bmp), Flatten(*b)) << "our reader disagrees";
  EXPECT_EQ(ImDecode(dir, out, fmt), Flatten(*b)) << "ImageMagick disagrees";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TiffWrite,
    ::testing::Values(WCase{px24RGB, ioTIFF_UNCOMPRESSED}, WCase{px24RGB, ioTIFF_LZW}, WCase{px24RGB, ioTIFF_PACKBITS},
                      WCase{px24RGB, ioTIFF_ZIP}, WCase{px8g, ioTIFF_LZW}, WCase{px8p, ioTIFF_ZIP},
                      WCase{px16g, ioTIFF_UNCOMPRESSED}, WCase{px48RGB, ioTIFF_LZW}, WCase{pxCMYK, ioTIFF_PACKBITS},
                      WCase{px1g, ioTIFF_G4FAX}, WCase{px1g, ioTIFF_G3FAX2D}, WCase{px1g, ioTIFF_G3FAX1D},
                      WCase{px1g, ioTIFF_CCITT1D}, WCase{px1g, ioTIFF_LZW}));

// Colour rows of every width around the five-pixel steps of the byte swaps, written with and
// without the predictor, read back by ImageMagick and by our reader as they were.
TEST(TiffWriteLayout, ColourRowsOfAnyWidthReadBack) {
  // Widths 5 and 10 are whole steps, 6, 11, 16 and 31 leave one pixel over, 7 and 12 leave two,
  // and 1 and 2 stay below a step.
  if (!HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "ImageMagick missing";
  TempDir dir;
  for (const TPxIOTIFFCompression comp : {ioTIFF_LZW, ioTIFF_UNCOMPRESSED})
    for (const int w : {1, 2, 5, 6, 7, 10, 11, 12, 16, 31}) {
      // Names the combination in a failure message, as the same checks serve all twenty rounds.
      SCOPED_TRACE(::testing::Message() << "compression " << int(comp) << ", width " << w);
      auto b = Pattern(px24RGB, w, 3);
      const std::string out = dir / "out.tif";
      {
        TPxWideFileStream f(out, fmCreate);
        TPxIOParams p;
        p.TIFF_Compression = comp;
        TProgressRec pr;
        std::string err;
        ASSERT_EQ(WriteTiff(f, false, b.get(), p, pr, &err), 1) << err;
      }
      EXPECT_EQ(ImDecode(dir, out, px24RGB), Flatten(*b)) << "ImageMagick disagrees";
      Decoded d = DecodeTiff(out);
      ASSERT_FALSE(d.failed) << d.error;
      EXPECT_EQ(Flatten(*d.bmp), Flatten(*b)) << "our reader disagrees";
    }
}

// Pages inserted before, between and after keep the count and the other pages intact.
TEST(TiffPages, InsertKeepsOtherPages) {
  TempDir dir;
  const std::string out = dir / "multi.tif";
  // Three sizes and three formats, so that a page in the wrong place cannot pass for another.
  auto a = Pattern(px24RGB, 20, 10), b = Pattern(px8g, 30, 12), c = Pattern(px1g, 40, 14);
  bool abort = false;
  TProgressRec pr;
  pr.Aborting = &abort;
  {
    TPxWideFileStream f(out, fmCreate);
    TPxIOParams p;
    ASSERT_EQ(WriteTiff(f, false, a.get(), p, pr), 1);
  }
  // Index 5 lies past the single page, so b is appended and the count becomes 2; index 0 then puts
  // c in front of both, count 3. The file is opened for reading and writing, as fmCreate would
  // discard the pages already there.
  for (auto [bmp, at, want] : {std::tuple{b.get(), 5, 2}, std::tuple{c.get(), 0, 3}}) {
    TPxWideFileStream f(out, fmOpenReadWrite);
    TPxIOParams p;
    p.TIFF_Compression = ioTIFF_LZW;
    p.SetTIFF_ImageIndex(at);
    EXPECT_EQ(WriteTiff(f, true, bmp, p, pr), want);
  }
  ASSERT_FALSE(abort);
  EXPECT_EQ(RunTool({"tiffinfo", "-D", out}), 0);
  TPxBitmap* want[] = {c.get(), a.get(), b.get()};
  for (int i = 0; i < 3; ++i) {
    Decoded d = DecodeTiff(out, i);
    ASSERT_FALSE(d.failed) << d.error;
    EXPECT_EQ(d.pages, 3);
    EXPECT_EQ(Flatten(*d.bmp), Flatten(*want[i])) << "page " << i;
  }
}

}  // namespace
}  // namespace pav

namespace pav {
namespace {

using namespace pav::testing;

// A colour image of few colours, or of grey levels only.
std::unique_ptr<TPxBitmap> FewColours(int colours, bool grey) {
  // The index i grows every 3 columns and every 2 rows and reaches at most 14 + 10 = 24, so 40
  // colours asked for yield 25, still more than a 4-bit palette holds. colours must be at least 2,
  // since the grey step divides by colours - 1. With 16 grey levels the step is 17, with 4 it is
  // 85, which 4 and 2 bits represent exactly.
  auto b = TPxBitmap::CreateSized(45, 21, px24RGB);
  for (int y = 0; y < 21; ++y) {
    auto* s = reinterpret_cast<TRGB*>(b->GetScanLine(y));
    for (int x = 0; x < 45; ++x) {
      const int i = (x / 3 + y / 2) % colours;
      const auto g = std::uint8_t(i * 255 / (colours - 1));
      // The components wrap at 256, but 17 is odd, so the second one differs for every index used
      // here and no two indexes share a colour.
      s[x] = grey ? TRGB{g, g, g} : TRGB{std::uint8_t(i * 40), std::uint8_t(255 - i * 17), std::uint8_t(i * i)};
    }
  }
  return b;
}

// bits, samples, comp and fillOrder are what the writer is asked for; wantBits and wantPhotometric
// are what tags 258 and 262 of the page have to hold.
struct LayoutCase {
  const char* name;
  int colours;
  bool grey;
  int bits, samples;
  TPxIOTIFFCompression comp;
  int fillOrder;
  uint32_t wantBits, wantPhotometric;
};

// One sample of 1 to 8 bits asked for a colour bitmap: a bilevel, grey or palette page of that
// depth whose pixels ImageMagick reads as the source's.
TEST(TiffWriteLayout, OneSampleDepthsFromColourBitmaps) {
  // Photometric 0 is min-is-white, 1 min-is-black and 3 a palette: the fax cases expect 0, the
  // uncompressed bilevel case 1.
  if (!HaveTool("tiffinfo") || !HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "libtiff-tools or ImageMagick missing";
  const LayoutCase cases[] = {
      {"bilevel G4", 2, true, 1, 1, ioTIFF_G4FAX, 1, 1, 0},
      {"bilevel G3 1-D, reversed bits", 2, true, 1, 1, ioTIFF_G3FAX1D, 2, 1, 0},
      {"bilevel uncompressed", 2, true, 1, 1, ioTIFF_UNCOMPRESSED, 1, 1, 1},
      {"palette 4 bits", 12, false, 4, 1, ioTIFF_LZW, 1, 4, 3},
      {"palette 8 bits", 40, false, 8, 1, ioTIFF_PACKBITS, 1, 8, 3},
      {"grey 4 bits", 16, true, 4, 1, ioTIFF_ZIP, 1, 4, 1},
      {"grey 2 bits", 4, true, 2, 1, ioTIFF_UNCOMPRESSED, 1, 2, 1},
  };
  TempDir dir;
  for (const auto& c : cases) {
    auto src = FewColours(c.colours, c.grey);
    const std::string out = dir / "layout.tif";
    {
      TPxWideFileStream f(out, fmCreate);
      TPxIOParams p;
      p.BitsPerSample = c.bits, p.SamplesPerPixel = c.samples;
      p.TIFF_Compression = c.comp;
      p.TIFF_FillOrder = c.fillOrder;
      bool abort = false;
      TProgressRec pr;
      pr.Aborting = &abort;
      ASSERT_EQ(WriteTiff(f, false, src.get(), p, pr), 1) << c.name;
      ASSERT_FALSE(abort) << c.name;
    }
    EXPECT_EQ(RunTool({"tiffinfo", "-D", out}), 0) << c.name;
    TiffPage page;
    ASSERT_TRUE(ReadTiffPage(ReadFile(out), page)) << c.name;
    EXPECT_EQ(page.tags[258], std::vector<uint32_t>{c.wantBits}) << c.name;
    EXPECT_EQ(page.tags[262], std::vector<uint32_t>{c.wantPhotometric}) << c.name;
    // Fax pages state their bit order in 266 and carry 327, 292 and 293 as a single 0 each,
    // whether the page is Group 3 or Group 4.
    if (c.comp == ioTIFF_G4FAX || c.comp == ioTIFF_G3FAX1D) {
      EXPECT_EQ(page.tags[266], std::vector<uint32_t>{uint32_t(c.fillOrder)}) << c.name;
      EXPECT_EQ(page.tags[327], std::vector<uint32_t>{0}) << c.name;
      EXPECT_EQ(page.tags[292], std::vector<uint32_t>{0}) << c.name;
      EXPECT_EQ(page.tags[293], std::vector<uint32_t>{0}) << c.name;
    }
    // Both sides are expanded to 8-bit RGB, so grey and palette pages compare directly with the
    // colour source.
    EXPECT_EQ(ImDecode(dir, out, px24RGB), Flatten(*src)) << c.name;
  }
}

// Strips of about 512 KiB: height div count rows each, the remainder in one more strip.
TEST(TiffWriteLayout, StripRowsAreHeightDivCount) {
  // A row takes 3000 bytes and the image 6,000,000, which is 11 times 512 KiB and a rest. 2000 /
  // 11 gives 181 rows a strip (tag 278), and 11 * 181 = 1991 leaves 9 rows for a twelfth strip.
  // Its size in tag 279 is the raw 27,000 bytes, which needs default parameters that leave the
  // rows uncompressed.
  auto b = TPxBitmap::CreateSized(1000, 2000, px24RGB);
  b->Fill(0);
  TMemoryStream ms;
  TPxIOParams p;
  bool abort = false;
  TProgressRec pr;
  pr.Aborting = &abort;
  ASSERT_EQ(WriteTiff(ms, false, b.get(), p, pr), 1);
  TiffPage page;
  ASSERT_TRUE(ReadTiffPage(ms.Data(), page));
  EXPECT_EQ(page.tags[278], std::vector<uint32_t>{181});
  ASSERT_EQ(page.tags[279].size(), 12u);
  EXPECT_EQ(page.tags[279].back(), 9u * 3000u);
}

}  // namespace
}  // namespace pav
