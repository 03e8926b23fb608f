// The TIFF writer: what we write passes tiffinfo -D, compares equal with tiffcmp to a libtiff
// copy of itself, reads back through ImageMagick and our reader with the same pixels.
#include <gtest/gtest.h>

#include "imagecore/codecs/tiff/tests/tiff_test_util.h"

namespace pav {
namespace {

using namespace pav::testing;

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

struct WCase {
  TPxPixelFormat fmt;
  TPxIOTIFFCompression comp;
};

class TiffWrite : public ::testing::TestWithParam<WCase> {};

TEST_P(TiffWrite, PassesLibtiffAndReadsBack) {
  if (!HaveTool("tiffinfo") || !HaveTool("convert")) GTEST_SKIP() << "libtiff-tools or ImageMagick missing";
  TempDir dir;
  const auto [fmt, comp] = GetParam();
  auto b = Pattern(fmt);
  const std::string out = dir / "out.tif";
  {
    TPxWideFileStream f(out, fmCreate);
    TPxIOParams p;
    p.TIFF_Compression = comp;
    bool abort = false;
    TProgressRec pr;
    pr.Aborting = &abort;
    std::string err;
    ASSERT_EQ(TIFFWriteImageStream(f, false, b.get(), p, pr, &err), 1) << err;
    ASSERT_FALSE(abort) << err;
  }
  EXPECT_EQ(RunTool({"tiffinfo", "-D", out}), 0);
  ASSERT_EQ(RunTool({"tiffcp", "-c", "none", out, dir / "copy.tif"}), 0);
  EXPECT_EQ(RunTool({"tiffcmp", "-t", out, dir / "copy.tif"}), 0);
  Decoded d = DecodeTiff(out);
  ASSERT_FALSE(d.failed) << d.error;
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

// Pages inserted before, between and after keep the count and the other pages intact.
TEST(TiffPages, InsertKeepsOtherPages) {
  TempDir dir;
  const std::string out = dir / "multi.tif";
  auto a = Pattern(px24RGB, 20, 10), b = Pattern(px8g, 30, 12), c = Pattern(px1g, 40, 14);
  bool abort = false;
  TProgressRec pr;
  pr.Aborting = &abort;
  {
    TPxWideFileStream f(out, fmCreate);
    TPxIOParams p;
    ASSERT_EQ(TIFFWriteImageStream(f, false, a.get(), p, pr), 1);
  }
  for (auto [bmp, at, want] : {std::tuple{b.get(), 5, 2}, std::tuple{c.get(), 0, 3}}) {
    TPxWideFileStream f(out, fmOpenReadWrite);
    TPxIOParams p;
    p.TIFF_Compression = ioTIFF_LZW;
    p.SetTIFF_ImageIndex(at);
    EXPECT_EQ(TIFFWriteImageStream(f, true, bmp, p, pr), want);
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
