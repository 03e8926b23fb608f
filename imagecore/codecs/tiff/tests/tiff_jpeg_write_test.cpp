// JPEG-compressed TIFF pages: libtiff accepts the layout, ImageMagick decodes them close to the
// source (colour as YCbCr, CMYK as four samples).
#include <gtest/gtest.h>

#include <cmath>

#include "imagecore/codecs/tiff/tests/tiff_test_util.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

using namespace pav::testing;

// The ramps stay inside a byte: the largest value is 30 + 132 + 22 = 184, in the fourth CMYK
// sample at x = 66, y = 44, so no wrapped value puts a hard edge into the picture. The default 67
// x 45 is a multiple of 8 in neither direction, which leaves partial JPEG blocks at the right and
// bottom edges.
std::unique_ptr<TPxBitmap> Smooth(TPxPixelFormat f, int w = 67, int h = 45) {
  auto b = TPxBitmap::CreateSized(w, h, f);
  const int spp = f == px8g ? 1 : f == pxCMYK ? 4 : 3;
  for (int y = 0; y < h; ++y) {
    uint8_t* s = b->GetScanLine(y);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < spp; ++c) s[x * spp + c] = uint8_t(30 + x * (c + 1) / 2 + y * (4 - c) / 2);  // smooth ramps
  }
  return b;
}

// Peak signal-to-noise ratio in dB over all samples. A size mismatch or an empty buffer gives 0,
// so a failed decode misses the threshold; equal buffers give 99 instead of a division by zero.
// The 30 dB asked for below means a mean squared error of at most 65025 / 1000, about 65, or
// roughly 8 levels per sample.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double se = 0;
  for (std::size_t i = 0; i < a.size(); ++i) se += double(a[i] - b[i]) * (a[i] - b[i]);
  return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

// The shell receives the path as $0 and the output file through PAVOUT, so neither is parsed as
// shell text. A failed run returns an empty string, in which the searches of the test find
// nothing.
std::string Info(const TempDir& dir, const std::string& path) {
  const std::string out = dir / "info.txt";
  setenv("PAVOUT", out.c_str(), 1);
  if (RunTool({"sh", "-c", "tiffinfo \"$0\" > \"$PAVOUT\"", path}) != 0) return {};
  const auto b = ReadFile(out);
  return {b.begin(), b.end()};
}

// Both strings are searched for in tiffinfo's output, so they must match its wording exactly.
struct JCase {
  TPxPixelFormat fmt;
  const char* photometric;  // as tiffinfo names it
  const char* samples;
};

class TiffJpegWrite : public ::testing::TestWithParam<JCase> {};

TEST_P(TiffJpegWrite, LibtiffAcceptsAndImageMagickDecodesClose) {
  if (!HaveTool("tiffinfo") || !HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "libtiff-tools or ImageMagick missing";
  TempDir dir;
  const JCase k = GetParam();
  auto b = Smooth(k.fmt);
  const std::string out = dir / "out.tif";
  {
    // The block closes the stream before the external tools open the file.
    TPxWideFileStream f(out, fmCreate);
    TPxIOParams p;
    p.TIFF_Compression = ioTIFF_JPEG;
    p.TIFF_JPEGQuality = 90;
    bool abort = false;
    TProgressRec pr;
    pr.Aborting = &abort;
    std::string err;
    ASSERT_EQ(WriteTiff(f, false, b.get(), p, pr, &err), 1) << err;
    ASSERT_FALSE(abort) << err;
  }
  // With -D tiffinfo reads the image data too, not just the tags.
  EXPECT_EQ(RunTool({"tiffinfo", "-D", out}), 0);
  const std::string info = Info(dir, out);
  EXPECT_NE(info.find("Compression Scheme: JPEG"), std::string::npos) << info;
  EXPECT_NE(info.find(k.photometric), std::string::npos) << info;
  EXPECT_NE(info.find(std::string("Samples/Pixel: ") + k.samples), std::string::npos) << info;
  const double psnr = Psnr(ImDecode(dir, out, k.fmt), Flatten(*b));
  EXPECT_GE(psnr, 30.0) << "ImageMagick decodes far from the source";
}

// The suffix comes from the pixel format alone and gtest needs unique names, so a second case of
// one format would need another naming rule.
INSTANTIATE_TEST_SUITE_P(Layouts, TiffJpegWrite,
                         ::testing::Values(JCase{px24RGB, "Photometric Interpretation: YCbCr", "3"},
                                           JCase{px8g, "Photometric Interpretation: min-is-black", "1"},
                                           JCase{pxCMYK, "Photometric Interpretation: separated", "4"}),
                         [](const auto& i) { return std::string(i.param.fmt == px8g ? "grey" : i.param.fmt == pxCMYK ? "cmyk" : "rgb"); });

}  // namespace
}  // namespace pav

namespace pav {
namespace {

using namespace pav::testing;

// Old-style JPEG pages: the interchange block (513/514) is a whole JPEG stream that djpeg
// decodes close to the source, the strip is its scan, and our reader decodes the page back.
TEST(TiffOldJpegWrite, InterchangeBlockIsAWholeJpegAndReadsBack) {
  if (!HaveTool("djpeg")) PAV_SKIP_WITHOUT_TOOL() << "djpeg missing";
  TempDir dir;
  for (TPxPixelFormat fmt : {px24RGB, px8g}) {
    auto b = Smooth(fmt);
    TMemoryStream ms;
    TPxIOParams p;
    p.TIFF_Compression = ioTIFF_OLDJPEG;
    p.TIFF_JPEGQuality = 90;
    bool abort = false;
    TProgressRec pr;
    pr.Aborting = &abort;
    ASSERT_EQ(WriteTiff(ms, false, b.get(), p, pr), 1);
    ASSERT_FALSE(abort);
    TiffPage page;
    ASSERT_TRUE(ReadTiffPage(ms.Data(), page));
    EXPECT_EQ(page.Tag(259), 6u);
    EXPECT_EQ(page.Tag(512), 1u);
    const uint32_t at = page.Tag(513), size = page.Tag(514);
    // Summed in 64 bits, since two 32-bit tag values could wrap and pass the check.
    ASSERT_LE(uint64_t(at) + size, ms.Data().size());
    EXPECT_EQ(uint64_t(page.Tag(273)) + page.Tag(279), uint64_t(at) + size) << "the strip ends with the block";
    const auto& d = ms.Data();
    // FF DA is the JPEG start-of-scan marker: the strip begins at the scan header, while the
    // tables before it belong to the interchange block only.
    EXPECT_EQ(d[page.Tag(273)], 0xFF);
    EXPECT_EQ(d[page.Tag(273) + 1], 0xDA);
    WriteFile(dir / "block.jpg", std::vector<uint8_t>(d.begin() + at, d.begin() + at + size));
    const std::string pnm = dir / "block.pnm";
    ASSERT_EQ(RunTool({"djpeg", "-outfile", pnm, dir / "block.jpg"}), 0);
    const auto img = ReadFile(pnm);
    // Bytes of bare samples: 67 * 45 * 3 = 9045 for colour, 3015 for grey. The PNM text header
    // comes before them, so the comparison takes the last px bytes of the file and needs no header
    // parsing.
    const std::size_t px = std::size_t(b->GetWidth()) * b->GetHeight() * (fmt == px8g ? 1 : 3);
    ASSERT_GE(img.size(), px);
    const auto src = Flatten(*b);
    EXPECT_GE(Psnr(std::vector<uint8_t>(img.end() - std::ptrdiff_t(px), img.end()), src), 30.0);

    TPxMemStream back(d.data(), std::int64_t(d.size()));
    TPxIOParams q;
    q.IsNativePixelFormat = true;
    TPxBitmap r;
    int pages = 0;
    std::string err;
    ReadTiff(&r, back, pages, &q, pr, false, nullptr, &err);
    ASSERT_FALSE(abort) << err;
    EXPECT_EQ(q.TIFF_Compression, ioTIFF_OLDJPEG);
    ASSERT_EQ(r.GetPixelFormat(), fmt);
    EXPECT_GE(Psnr(Flatten(r), src), 30.0);
  }
}

}  // namespace
}  // namespace pav
