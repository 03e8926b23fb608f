// JPEG 2000 glue against opj_compress / opj_decompress on fixtures made at test time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "imagecore/codecs/jpeg2000/jpeg2000.h"
#include "imagecore/codecs/tests/codec_fixture.h"
#include "imagecore/container/file_stream.h"
#include "imagecore/io/detect.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"
#include "tests/support/tool_skip.h"

using namespace pav;
using namespace pav::testing;

namespace jpeg2000_test {

// Our pixel against the reference (scaled to 8 bits by the top bits of its precision).
int MaxDiff(TPxBitmap& b, const PnmSamples& ref, int shift) {
  // A size mismatch returns 1000, above the largest possible 8-bit difference of 255, so it fails
  // every tolerance and keeps the loop from reading outside either image.
  if (b.GetWidth() != ref.w || b.GetHeight() != ref.h) return 1000;
  int worst = 0;
  for (int y = 0; y < ref.h; ++y)
    for (int x = 0; x < ref.w; ++x) {
      const TRGB c = b.GetPixels(x, y);
      // The shift drops a deeper reference to 8 bits: a 12-bit sample of 4095 with shift 4 becomes
      // 255. It must equal the reference precision minus 8.
      const int r = ref.At(x, y, 0) >> shift;
      // A one-channel reference supplies channel 0 for green and blue too, so a grey file matches
      // only if our pixel has r, g and b alike.
      const int g = ref.At(x, y, ref.ch == 3 ? 1 : 0) >> shift, bl = ref.At(x, y, ref.ch == 3 ? 2 : 0) >> shift;
      worst = std::max({worst, std::abs(c.r - r), std::abs(c.g - g), std::abs(c.b - bl)});
    }
  return worst;
}

// Unlike MaxDiff this checks no sizes and applies no shift. The caller must pass a three-channel,
// 8-bit reference with the bitmap's dimensions.
double Psnr(TPxBitmap& b, const PnmSamples& ref) {
  double se = 0;
  for (int y = 0; y < ref.h; ++y)
    for (int x = 0; x < ref.w; ++x) {
      const TRGB c = b.GetPixels(x, y);
      const double d[3] = {double(c.r - ref.At(x, y, 0)), double(c.g - ref.At(x, y, 1)), double(c.b - ref.At(x, y, 2))};
      se += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    }
  const double mse = se / (3.0 * ref.w * ref.h);
  // Identical images would divide by zero, so they score a fixed 99. Otherwise a mean squared
  // error of 65.025 gives 65025 / 65.025 = 1000, which is 30 dB.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The progression order byte of the code stream's COD segment (0 LRCP, 1 RLCP).
int ProgressionOrder(const std::vector<uint8_t>& f) {
  // After the marker FF 52 come two length bytes and one style byte, so the order sits at i + 5.
  // Writing the bound as i + 6 < size keeps that index in range and avoids unsigned underflow on
  // very short input. The first match wins, and no match gives -1, which equals neither expected
  // order.
  for (size_t i = 0; i + 6 < f.size(); ++i)
    if (f[i] == 0xFF && f[i + 1] == 0x52) return f[i + 5];
  return -1;
}

// Googletest builds a new fixture for each test, so every test gets its own directory and its own
// plasma picture. The picture is kept twice with the same pixels: base feeds the OpenJPEG tools
// and ReadPnm, basePng feeds our loader.
class J2000Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("opj_compress") || !HaveTool("opj_decompress") || !HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL();
    base = dir / "base.ppm";
    ASSERT_EQ(RunTool({"convert", "-size", "67x45", "plasma:fractal", "-seed", "5", "-depth", "8", base}), 0);
    basePng = dir / "base.png";  // what our own readers load (no PPM reader here)
    ASSERT_EQ(RunTool({"convert", base, basePng}), 0);
  }
  // The reader is local and gone on return, so a caller who wants the file's parameters passes
  // keep to receive a copy. Failure comes back as false, without the error text.
  bool Load(TPxBitmap& bmp, const std::string& f, TImageIO* keep = nullptr) {
    TImageIO io(&bmp);
    io.LoadFromFile(f);
    if (keep) keep->AssignParams(io);
    return !io.Aborting();
  }
  TempDir dir;
  std::string base, basePng;
};

TEST_F(J2000Test, OpjCompressFilesDecodeLikeOpjDecompress) {
  ASSERT_EQ(RunTool({"convert", base, "-depth", "12", dir / "b12.ppm"}), 0);
  ASSERT_EQ(RunTool({"convert", base, "-colorspace", "Gray", dir / "g.pgm"}), 0);
  // 4:2:0 YCbCr planes for opj_compress's raw input: Y full size, Cb and Cr at half size.
  std::vector<uint8_t> yuv;
  // Values wrap modulo 256: the last luma sample is 63 * 3 + 47 * 2 = 283, stored as 27. The three
  // loops must append in plane order, 3072 bytes of Y and then 768 each of Cb and Cr, as the -F
  // argument below describes them.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) yuv.push_back(uint8_t(x * 3 + y * 2));
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) yuv.push_back(uint8_t(128 + x * 4 - y * 2));
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) yuv.push_back(uint8_t(100 + x * 2 + y * 5));
  WriteFile(dir / "yuv.raw", yuv);
  // bits and spp are the parameters our reader must report, shift is what MaxDiff needs to bring
  // the reference to 8 bits, and tolerance is the largest accepted channel difference.
  struct Case {
    std::string in, out;
    std::vector<std::string> extra;
    int bits, spp, shift, tolerance;
  };
  // The lossy case, -I with -r 20, still demands a difference of 0, because the reference is
  // opj_decompress's output and not the source picture. Only the subsampled YCbCr case is allowed
  // 2 levels, since its conversion to RGB involves rounding.
  const std::vector<Case> cases = {
      {base, "rgb8.jp2", {}, 8, 3, 0, 0},
      {base, "rgb8.j2k", {"-I", "-r", "20"}, 8, 3, 0, 0},
      {dir / "b12.ppm", "rgb12.jp2", {}, 12, 3, 4, 0},
      {dir / "b12.ppm", "rgb12.j2k", {"-p", "RPCL", "-n", "3"}, 12, 3, 4, 0},
      {dir / "g.pgm", "grey.jp2", {}, 8, 1, 0, 0},
      {dir / "yuv.raw", "yuv420.j2k", {"-F", "64,48,3,8,u@1x1:2x2:2x2", "-mct", "0"}, 8, 3, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    std::vector<std::string> args = {"opj_compress", "-i", c.in, "-o", dir / c.out};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ASSERT_EQ(RunTool(args), 0);
    const std::string ref = dir / (c.out + (c.spp == 1 ? ".pgm" : ".ppm"));
    ASSERT_EQ(RunTool({"opj_decompress", "-i", dir / c.out, "-o", ref}), 0);
    PnmSamples p;
    ASSERT_TRUE(ReadPnm(ref, p));
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.LoadFromFile(dir / c.out);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    EXPECT_EQ(io.Params().BitsPerSample, c.bits);
    EXPECT_EQ(io.Params().SamplesPerPixel, c.spp);
    // No case passes a resolution to opj_compress, yet 300 is expected for all of them.
    EXPECT_EQ(io.Params().DpiX(), 300);
    // Grey and 12-bit files are also delivered as 24-bit RGB; the original depth survives only in
    // the parameters checked above.
    EXPECT_EQ(bmp.GetPixelFormat(), px24RGB);
    EXPECT_LE(MaxDiff(bmp, p, c.shift), c.tolerance);
    // Content detection finds the format by its signature.
    TPxWideFileStream f(dir / c.out, fmOpenRead);
    EXPECT_EQ(DetectFormatOfStream(f), c.out.ends_with(".jp2") ? iofJP2 : iofJ2K);
  }
}

TEST_F(J2000Test, AlphaComponentOfOpjFileBecomesTheAlphaChannel) {
  const std::string png = dir / "a.png";
  ASSERT_EQ(RunTool({"convert", base, "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", png}), 0);
  ASSERT_EQ(RunTool({"opj_compress", "-i", png, "-o", dir / "a.jp2"}), 0);
  ASSERT_EQ(RunTool({"opj_decompress", "-i", dir / "a.jp2", "-o", dir / "ref.png"}), 0);
  // The paths go in as $0 and $1, so the shell does not parse them as part of the command. The
  // output is headerless RGBA, four bytes a pixel.
  ASSERT_EQ(RunTool({"sh", "-c", "convert \"$0\" -depth 8 rgba:- > \"$1\"", dir / "ref.png", dir / "ref.rgba"}), 0);
  const auto rgba = ReadFile(dir / "ref.rgba");
  TPxBitmap bmp;
  ASSERT_TRUE(Load(bmp, dir / "a.jp2"));
  ASSERT_TRUE(bmp.GetHasAlphaChannel());
  // The size must be proved before the loop takes raw pointers into the buffer.
  ASSERT_EQ(rgba.size(), size_t(67 * 45 * 4));
  int worst = 0;
  for (int y = 0; y < 45; ++y)
    for (int x = 0; x < 67; ++x) {
      const uint8_t* p = &rgba[(size_t(y) * 67 + x) * 4];
      const TRGB c = bmp.GetPixels(x, y);
      worst = std::max({worst, std::abs(c.r - p[0]), std::abs(c.g - p[1]), std::abs(c.b - p[2]),
                        std::abs(bmp.GetAlpha(x, y) - p[3])});
    }
  EXPECT_EQ(worst, 0);
}

// Each round writes one file and asks two questions: does our decoder agree with opj_decompress on
// it, and is the result close enough to the source. The first isolates the decoder, the second
// judges the encoder.
TEST_F(J2000Test, WrittenFilesDecodeInOpjDecompressAtEveryRateAndOrder) {
  PnmSamples src;
  ASSERT_TRUE(ReadPnm(base, src));
  TPxBitmap img;
  ASSERT_TRUE(Load(img, basePng));
  const double rawSize = 67.0 * 45 * 3;
  for (const char* ext : {".jp2", ".j2k"})
    for (double rate : {1.0, 0.25, 0.07})
      for (TPxIOJ2000ScalableBy order : {ioJ2000_Rate, ioJ2000_Resolution}) {
        SCOPED_TRACE(std::string(ext) + " " + std::to_string(rate) + " " + std::to_string(int(order)));
        const std::string f = dir / (std::string("out") + ext);
        // A new TImageIO per round starts from default parameters, so no rate or order carries
        // over from the round before.
        TImageIO io(&img);
        io.Params().J2000_Rate = rate;
        io.Params().J2000_ScalableBy = order;
        io.SaveToFile(f);
        ASSERT_FALSE(io.Aborting()) << io.ErrorText();
        const auto bytes = ReadFile(f);
        EXPECT_EQ(ProgressionOrder(bytes), order == ioJ2000_Rate ? 0 : 1);
        // The 5 percent and 400 bytes leave room for headers and rate control overshoot. With 9045
        // raw bytes, rate 0.25 allows about 2774 bytes and rate 0.07 about 1064.
        if (rate < 1) EXPECT_LE(double(bytes.size()), rate * rawSize * 1.05 + 400);
        ASSERT_EQ(RunTool({"opj_decompress", "-i", f, "-o", dir / "ref.ppm"}), 0);
        PnmSamples ref;
        ASSERT_TRUE(ReadPnm(dir / "ref.ppm", ref));
        TPxBitmap back;
        ASSERT_TRUE(Load(back, f));
        EXPECT_EQ(MaxDiff(back, ref, 0), 0);  // we decode what opj_decompress decodes
        // Rate 1 must give back the source exactly. Below that the floor is 30 dB at 0.25 and 22
        // dB at 0.07.
        if (rate >= 1)
          EXPECT_EQ(MaxDiff(back, src, 0), 0);  // lossless
        else
          EXPECT_GT(Psnr(back, src), rate > 0.1 ? 30.0 : 22.0);
      }
}

TEST_F(J2000Test, AlphaGreyAndBilevelWrites) {
  TPxBitmap img;
  ASSERT_TRUE(Load(img, basePng));
  // Alpha that is not full gives a fourth, opacity, component that opj_decompress reads.
  img.SetAlphaChannel(TPxBitmap::CreateAsAlphaChannel(67, 45, pxMemory));
  // The largest value is 66 * 3 + 44 = 242, so nothing wraps and each expected alpha can be worked
  // out from its position.
  for (int y = 0; y < 45; ++y)
    for (int x = 0; x < 67; ++x) img.SetAlpha(x, y, uint8_t(x * 3 + y));
  {
    TImageIO io(&img);
    io.Params().J2000_Rate = 1;
    io.SaveToFile(dir / "rgba.jp2");
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  }
  ASSERT_EQ(RunTool({"opj_decompress", "-i", dir / "rgba.jp2", "-o", dir / "rgba.png"}), 0);
  ASSERT_EQ(RunTool({"sh", "-c", "convert \"$0\" -depth 8 rgba:- > \"$1\"", dir / "rgba.png", dir / "rgba.raw"}), 0);
  const auto rgba = ReadFile(dir / "rgba.raw");
  ASSERT_EQ(rgba.size(), size_t(67 * 45 * 4));
  // Pixel (7, 10) is number 677 in row order and its alpha is the fourth byte, expected to be 31.
  // The same pixel is checked again through our own reader below.
  EXPECT_EQ(rgba[(10 * 67 + 7) * 4 + 3], 7 * 3 + 10);
  TPxBitmap back;
  ASSERT_TRUE(Load(back, dir / "rgba.jp2"));
  ASSERT_TRUE(back.GetHasAlphaChannel());
  EXPECT_EQ(back.GetAlpha(7, 10), 31);
  // Exact colour equality holds because rate 1 is lossless.
  EXPECT_EQ(back.GetPixels(5, 5), img.GetPixels(5, 5));

  // A full alpha channel writes three components.
  for (int y = 0; y < 45; ++y)
    for (int x = 0; x < 67; ++x) img.SetAlpha(x, y, 255);
  {
    TImageIO io(&img);
    io.SaveToFile(dir / "opaque.j2k");
    ASSERT_FALSE(io.Aborting());
  }
  ASSERT_EQ(RunTool({"opj_decompress", "-i", dir / "opaque.j2k", "-o", dir / "opaque.ppm"}), 0);

  // Grey at 4 bits with the default weights: white is 15, black 0.
  TPxBitmap bw(4, 2, px24RGB);
  bw.SetPixels_px24RGB(0, 0, TRGB{255, 255, 255});
  bw.SetPixels_px24RGB(1, 0, TRGB{0, 0, 0});
  {
    TImageIO io(&bw);
    io.Params().J2000_ColorSpace = ioJ2000_GRAYLEV;
    io.Params().BitsPerSample = 4;
    io.Params().J2000_Rate = 1;
    io.SaveToFile(dir / "g4.jp2");
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  }
  ASSERT_EQ(RunTool({"opj_decompress", "-i", dir / "g4.jp2", "-o", dir / "g4.pgm"}), 0);
  PnmSamples g4;
  ASSERT_TRUE(ReadPnm(dir / "g4.pgm", g4));
  // A maxval of 15 shows that the file really holds 4-bit samples, not 8-bit samples with small
  // values.
  EXPECT_EQ(g4.maxval, 15);
  EXPECT_EQ(g4.At(0, 0, 0), 15);
  EXPECT_EQ(g4.At(1, 0, 0), 0);

  // A 1-bit image is written as 1-bit grey and reads back as px1g.
  TPxBitmap one(19, 7, px1g);
  one.Fill(0);
  one.SetPixels_px1g(3, 2, true);
  // This is the last pixel of the last row. With a width of 19 it lies in a partly used byte,
  // where row packing mistakes would show.
  one.SetPixels_px1g(18, 6, true);
  {
    TImageIO io(&one);
    io.SaveToFile(dir / "one.jp2");
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    // Nothing set these two parameters before the save, so the writer itself must have stored what
    // it chose for a px1g image.
    EXPECT_EQ(io.Params().BitsPerSample, 1);
    EXPECT_EQ(io.Params().J2000_ColorSpace, ioJ2000_GRAYLEV);
  }
  TPxBitmap oneBack;
  ASSERT_TRUE(Load(oneBack, dir / "one.jp2"));
  ASSERT_EQ(oneBack.GetPixelFormat(), px1g);
  EXPECT_TRUE(oneBack.GetPixels_px1g(3, 2));
  EXPECT_TRUE(oneBack.GetPixels_px1g(18, 6));
  // The neighbour of a set pixel must stay clear, which catches shifted columns and inverted bits.
  EXPECT_FALSE(oneBack.GetPixels_px1g(4, 2));
}

// Between 0 and 1 the ratio is the reciprocal, so 0.07 becomes about 14.29. Rates of 1 and above,
// zero and negative rates all map to 0, the value that asks for no compression limit.
TEST(J2000Rate, FractionOfUncompressedSizeBecomesCompressionRatio) {
  EXPECT_FLOAT_EQ(J2000RateToRatio(0.5), 2.0f);
  EXPECT_FLOAT_EQ(J2000RateToRatio(0.07), float(1 / 0.07));
  EXPECT_EQ(J2000RateToRatio(1.0), 0.0f);
  EXPECT_EQ(J2000RateToRatio(3.0), 0.0f);
  EXPECT_EQ(J2000RateToRatio(0.0), 0.0f);
  EXPECT_EQ(J2000RateToRatio(-1.0), 0.0f);
}

TEST_F(J2000Test, HostileFilesFailCleanly) {
  ASSERT_EQ(RunTool({"opj_compress", "-i", base, "-o", dir / "good.jp2"}), 0);
  ASSERT_EQ(RunTool({"opj_compress", "-i", base, "-o", dir / "good.j2k"}), 0);
  // The order of this list matters: ten entries from the JP2 file, ten from the code stream, each
  // as five truncations followed by five damaged copies, then the huge image at index 20. The loop
  // at the end derives the file name and the expectation from the index.
  std::vector<std::vector<uint8_t>> bad;
  for (const char* name : {"good.jp2", "good.j2k"}) {
    const auto good = ReadFile(dir / name);
    for (size_t n : {size_t(4), size_t(12), size_t(40), size_t(90), good.size() / 2})
      bad.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(std::min(n, good.size())));
    // Damaged bytes in the headers and the data.
    for (size_t at : {size_t(20), size_t(50), size_t(70), good.size() / 3, good.size() - 10}) {
      auto b = good;
      // XOR with a nonzero value always changes the byte. The bounds check also covers size() - 10
      // wrapping round on a very small file.
      if (at < b.size()) b[at] ^= 0xA5;
      bad.push_back(b);
    }
  }
  // A code stream whose size segment claims a huge image.
  {
    auto b = ReadFile(dir / "good.j2k");
    // Bytes 8 to 15 of a raw code stream hold the width and height, four bytes each, so both
    // become 0x7F7F7F7F, over two billion.
    for (int i = 8; i < 16; ++i) b[i] = 0x7F;
    bad.push_back(b);
  }
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string f = dir / (i < 10 ? "bad.jp2" : "bad.j2k");
    WriteFile(f, bad[i]);
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.LoadFromFile(f);  // must neither crash nor leak; a damaged file may fail
    // Truncated files and the huge image must fail with a message. A flipped byte may still
    // decode, so those entries only have to get through the load.
    if (i % 10 < 5 || i == bad.size() - 1) {
      EXPECT_TRUE(io.Aborting());
      EXPECT_FALSE(io.ErrorText().empty());
    }
  }
}

}  // namespace jpeg2000_test
