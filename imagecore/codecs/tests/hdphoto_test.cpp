// HD Photo glue against JxrEncApp / JxrDecApp (libjxr-tools) on fixtures made at test time.
#include <gtest/gtest.h>

#include <cmath>

#include "imagecore/codecs/hdphoto/hdphoto.h"
#include "imagecore/codecs/tests/codec_fixture.h"
#include "imagecore/container/file_stream.h"
#include "imagecore/io/detect.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"
#include "tests/support/tool_skip.h"

using namespace pav;
using namespace pav::testing;

namespace hdphoto_test {

// Raw interleaved samples through ImageMagick ("rgb", "cmyk", "gray" at 8 or 16 bits).
bool ImRaw(const std::string& file, const std::string& map, int depth, const std::string& out, PnmSamples& s, int w, int h) {
  // The arguments after the script start at $0, so here $0 is the file, $1 the depth, $2 the map
  // and $3 the output path, each quoted in the script.
  if (RunTool({"sh", "-c", "convert \"$0\" -depth \"$1\" \"$2\":- > \"$3\"", file, std::to_string(depth), map, out}) != 0)
    return false;
  const auto f = ReadFile(out);
  s.w = w, s.h = h, s.ch = map == "cmyk" ? 4 : map == "gray" ? 1 : 3;
  const size_t n = size_t(w) * h * s.ch, bps = depth / 8;
  // The byte count must match exactly: 67 x 45 in cmyk at 8 bits is 12060 bytes. A wrong picture
  // size or channel count is caught here, before the loop indexes the buffer.
  if (f.size() != n * bps) return false;
  s.v.resize(n);
  // 16-bit samples are put together low byte first: the bytes 0x34, 0x12 become 0x1234.
  for (size_t k = 0; k < n; ++k) s.v[k] = bps == 2 ? f[2 * k] | f[2 * k + 1] << 8 : f[k];
  return true;
}

// Largest difference between a bitmap and reference samples, in the bitmap's own format.
int MaxDiff(TPxBitmap& b, const PnmSamples& s) {
  // 100000 is larger than any difference two 16-bit samples can have (65535), so a mismatch in
  // size or channels fails whatever tolerance the caller allows.
  if (b.GetWidth() != s.w || b.GetHeight() != s.h) return 100000;
  int worst = 0;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      // Each case fills px and sets n to the number of channels it read, so one comparison loop
      // serves all the formats.
      int px[4] = {}, n = 0;
      switch (b.GetPixelFormat()) {
        case px48RGB: {
          const TRGB48 c = b.GetPixels_px48RGB(x, y);
          px[0] = c.r, px[1] = c.g, px[2] = c.b, n = 3;
          break;
        }
        case pxCMYK: {  // bitmaps hold 255 minus the ink
          const TCMYK c = b.GetPixels_pxCMYK(x, y);
          px[0] = 255 - c.c, px[1] = 255 - c.m, px[2] = 255 - c.y, px[3] = 255 - c.k, n = 4;
          break;
        }
        case px8g: px[0] = b.GetPixels_px8(x, y), n = 1; break;
        case px16g: px[0] = b.GetPixels_px16g(x, y), n = 1; break;
        // Other formats, px24RGB among them, are read as 8-bit RGB, so the reference must have
        // three channels of 8-bit range.
        default: {
          const TRGB c = b.GetPixels(x, y);
          px[0] = c.r, px[1] = c.g, px[2] = c.b, n = 3;
        }
      }
      if (n != s.ch) return 100000;
      for (int c = 0; c < n; ++c) worst = std::max(worst, std::abs(px[c] - s.At(x, y, c)));
    }
  return worst;
}

// Signal to noise ratio in dB over the three colour channels. The loop runs over the size of a, so
// b must be at least as large. As a scale, a mean squared error of 65.025 gives 30 dB.
double Psnr(TPxBitmap& a, TPxBitmap& b) {
  double se = 0;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x) {
      const TRGB p = a.GetPixels(x, y), q = b.GetPixels(x, y);
      se += double(p.r - q.r) * (p.r - q.r) + double(p.g - q.g) * (p.g - q.g) + double(p.b - q.b) * (p.b - q.b);
    }
  const double mse = se / (3.0 * a.GetWidth() * a.GetHeight());
  // Identical pictures would divide by zero, so 99 stands for "no difference". On a 67 x 45
  // picture one channel of one pixel off by one already gives about 87.7, so the tests that expect
  // 99 demand exact pixels.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

class HDPTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("JxrEncApp") || !HaveTool("JxrDecApp") || !HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL();
    // Each test gets its own 67 x 45 base picture in its own directory. Both sides are odd, so the
    // picture does not fill whole blocks of the codec, and the size is repeated as numbers in the
    // tests.
    ASSERT_EQ(RunTool({"convert", "-seed", "9", "-size", "67x45", "plasma:fractal", "-depth", "8", dir / "base.png"}), 0);
  }
  bool Load(TPxBitmap& bmp, const std::string& f, bool native, TImageIO* keep = nullptr) {
    TImageIO io(&bmp);
    io.SetNativePixelFormat(native);
    io.LoadFromFile(f);
    // The reader is local to this call, so a caller that wants the parameters has them copied out
    // here. This happens after a failed load too.
    if (keep) keep->AssignParams(io);
    return !io.Aborting();
  }
  TempDir dir;
};

TEST_F(HDPTest, JxrEncAppFilesDecodeLikeJxrDecApp) {
  // Three source files, because JxrEncApp is given a different input for each depth: 24-bit BMP,
  // uncompressed 48-bit TIFF and 8-bit grey PGM.
  ASSERT_EQ(RunTool({"convert", dir / "base.png", "-type", "TrueColor", dir / "b24.bmp"}), 0);
  ASSERT_EQ(RunTool({"convert", dir / "base.png", "-depth", "16", "-compress", "none", "-alpha", "off", dir / "b48.tif"}), 0);
  ASSERT_EQ(RunTool({"convert", dir / "base.png", "-colorspace", "Gray", "-depth", "8", dir / "g8.pgm"}), 0);
  struct Case {
    std::string in, out;
    std::vector<std::string> extra;
    bool native;
    TPxPixelFormat format;
    int bits, spp;
  };
  // The format, bits and samples in a row describe the bitmap expected after loading. The 48-bit
  // file read without the native flag is therefore listed as px24RGB with 8 bits.
  const std::vector<Case> cases = {
      {"b24.bmp", "b24.jxr", {"-q", "1"}, false, px24RGB, 8, 3},
      {"b24.bmp", "b24q.jxr", {"-q", "0.7"}, false, px24RGB, 8, 3},
      {"b48.tif", "b48.jxr", {"-q", "1"}, true, px48RGB, 16, 3},
      {"b48.tif", "b48l.wdp", {"-q", "1", "-l", "2"}, true, px48RGB, 16, 3},
      {"b48.tif", "b48n.hdp", {"-q", "1"}, false, px24RGB, 8, 3},
      {"g8.pgm", "g8.jxr", {"-q", "1", "-c", "2"}, true, px8g, 8, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    std::vector<std::string> args = {"JxrEncApp", "-i", dir / c.in, "-o", dir / c.out};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ASSERT_EQ(RunTool(args), 0);
    const std::string ref = dir / (c.out + ".pnm");
    ASSERT_EQ(RunTool({"JxrDecApp", "-i", dir / c.out, "-o", ref}), 0);
    PnmSamples s;
    ASSERT_TRUE(ReadPnm(ref, s));
    // Shifting changes the samples but leaves maxval as it was, so the tolerance further down can
    // still tell that the reference came from a 16-bit file.
    if (c.format == px24RGB && s.maxval > 255)
      for (auto& v : s.v) v >>= 8;  // the 8-bit reading of a 16-bit file keeps the top bits
    TPxBitmap bmp;
    TImageIO io;
    ASSERT_TRUE(Load(bmp, dir / c.out, c.native, &io));
    EXPECT_EQ(bmp.GetPixelFormat(), c.format);
    EXPECT_EQ(io.Params().BitsPerSample, c.bits);
    EXPECT_EQ(io.Params().SamplesPerPixel, c.spp);
    // The match has to be exact, except where 16 bits were reduced to 8. There one step is
    // allowed, since dropping the low byte and rounding can differ: 0x12FF gives 0x12 one way and
    // 0x13 the other.
    EXPECT_LE(MaxDiff(bmp, s), c.format == px24RGB && s.maxval > 255 ? 1 : 0);
    TPxWideFileStream f(dir / c.out, fmOpenRead);
    // Detection gets a stream and no file name, so the three extensions used in the table can't
    // help it.
    EXPECT_EQ(DetectFormatOfStream(f), iofHDP);
    EXPECT_EQ(HDPImageCountOfFile(dir / c.out), 1);
  }
  // Lossy 48-bit: JxrDecApp's own output of such a file lies far from the source (about 19 dB),
  // so the source is the reference; the library's decode stays within its quantiser's error.
  ASSERT_EQ(RunTool({"JxrEncApp", "-i", dir / "b48.tif", "-o", dir / "b48q.jxr", "-q", "0.7"}), 0);
  ASSERT_EQ(RunTool({"convert", dir / "b48.tif", "-depth", "16", dir / "b48.pnm"}), 0);
  PnmSamples src;
  ASSERT_TRUE(ReadPnm(dir / "b48.pnm", src));
  TPxBitmap lossy;
  ASSERT_TRUE(Load(lossy, dir / "b48q.jxr", true));
  ASSERT_EQ(lossy.GetPixelFormat(), px48RGB);
  // On the 16-bit scale 256 is one step of an 8-bit sample, about 0.4 % of the range.
  EXPECT_LE(MaxDiff(lossy, src), 256);
}

TEST_F(HDPTest, OurFilesDecodeInJxrDecApp) {
  TPxBitmap rgb;
  ASSERT_TRUE(Load(rgb, dir / "base.png", false));
  struct Case {
    TPxPixelFormat format;
    bool lossless;
    const char* ref;  // JxrDecApp output
    const char* map;  // ImageMagick raw map for tif references
    int depth;
  };
  // A null map means that JxrDecApp's PNM is read directly. The 16-bit grey and CMYK cases go
  // through TIFF, which ImageMagick then turns into raw samples of the given depth.
  const Case cases[] = {
      {px24RGB, true, "pnm", nullptr, 8},  {px24RGB, false, "pnm", nullptr, 8}, {px48RGB, true, "pnm", nullptr, 16},
      {px8g, true, "pnm", nullptr, 8},     {px16g, true, "tif", "gray", 16},   {pxCMYK, true, "tif", "cmyk", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.format) * 10 + c.lossless);
    TPxBitmap src(67, 45, c.format);
    // The source is converted to the tested format first and kept, so the lossless comparison
    // below is made against the very pixels that were handed to the writer.
    src.CopyAndConvertFormat(&rgb);
    const std::string f = dir / "ours.wdp";
    {
      TImageIO io(&src);
      io.Params().HDP_Lossless = c.lossless;
      io.Params().SetDpi(150);
      io.SaveToFile(f);
      ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    }
    const std::string ref = dir / (std::string("ref.") + c.ref);
    // The ref name repeats from case to case. Removing the old file makes sure that a picture left
    // by an earlier case can't be read as the result of this one.
    std::filesystem::remove(ref);
    ASSERT_EQ(RunTool({"JxrDecApp", "-i", f, "-o", ref}), 0);
    PnmSamples s;
    if (c.map)
      ASSERT_TRUE(ImRaw(ref, c.map, c.depth, dir / "ref.raw", s, 67, 45));
    else
      ASSERT_TRUE(ReadPnm(ref, s));
    TPxBitmap back;
    TImageIO io;
    // Loaded in the native format, so the bitmap should come back in the format it was written
    // from and not as 24-bit RGB.
    ASSERT_TRUE(Load(back, f, true, &io));
    EXPECT_EQ(back.GetPixelFormat(), c.format);
    EXPECT_EQ(io.Params().DpiX(), 150);
    EXPECT_EQ(MaxDiff(back, s), 0);  // we decode what JxrDecApp decodes
    if (c.lossless) {
      // With lossless coding, JxrDecApp's samples must equal the source itself, which ties the
      // writer to an independent decoder and not just to our own reader.
      EXPECT_EQ(MaxDiff(src, s), 0);
    } else {
      EXPECT_GT(Psnr(src, back), 30.0);
    }
    // CMYK bitmaps hold the inks inverted, so this case goes through a second save and load.
    if (c.format == pxCMYK) {
      // Written back from the bitmap, the inks stay.
      TImageIO io2(&back);
      io2.Params().HDP_Lossless = true;
      io2.SaveToFile(dir / "again.wdp");
      ASSERT_FALSE(io2.Aborting());
      TPxBitmap t;
      ASSERT_TRUE(Load(t, dir / "again.wdp", true));
      // The second file is compared with the samples JxrDecApp gave for the first one, so an
      // inversion applied once too often or too seldom on either path would show.
      EXPECT_EQ(MaxDiff(t, s), 0);
    }
  }
}

TEST_F(HDPTest, FormatsTheEncoderLacksAreConvertedAndBilevelRoundTrips) {
  TPxBitmap rgb;
  ASSERT_TRUE(Load(rgb, dir / "base.png", false));
  // The writer has no direct form for these formats. The test expects it to store them as 24-bit
  // RGB without an error.
  for (TPxPixelFormat fmt : {px8p, px32RGB, pxCIELab, px32f}) {
    SCOPED_TRACE(int(fmt));
    TPxBitmap src(67, 45, fmt);
    src.CopyAndConvertFormat(&rgb);
    TImageIO io(&src);
    io.Params().HDP_Lossless = true;
    io.SaveToFile(dir / "conv.hdp");
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    TPxBitmap back;
    ASSERT_TRUE(Load(back, dir / "conv.hdp", true));
    TPxBitmap expect(67, 45, px24RGB);
    // The expectation is made from src and not from rgb: what was lost on the way into src, such
    // as colours merged by a palette, must not be blamed on the writer.
    expect.CopyAndConvertFormat(&src);
    // Read back natively, so px24RGB here says what the file holds and not what the reader
    // converted it to.
    EXPECT_EQ(back.GetPixelFormat(), px24RGB);
    EXPECT_EQ(Psnr(expect, back), 99);
  }
  // A width of 21 is no multiple of 8: a row takes three bytes and the last one is only partly
  // used. The second white pixel, (20, 8), sits in the last column of the last row to catch a
  // wrong row length or bit order.
  TPxBitmap one(21, 9, px1g);
  one.Fill(0);
  one.SetPixels_px1g(2, 3, true);
  one.SetPixels_px1g(20, 8, true);
  {
    TImageIO io(&one);
    io.SaveToFile(dir / "one.jxr");
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  }
  TPxBitmap back;
  ASSERT_TRUE(Load(back, dir / "one.jxr", false));
  // The load above did not ask for the native format, yet a bilevel file still gives a 1-bit
  // bitmap.
  ASSERT_EQ(back.GetPixelFormat(), px1g);
  EXPECT_TRUE(back.GetPixels_px1g(2, 3));
  EXPECT_TRUE(back.GetPixels_px1g(20, 8));
  EXPECT_FALSE(back.GetPixels_px1g(3, 3));
  // JxrDecApp agrees which pixels are white: its bilevel TIFF, as ImageMagick reads it (its
  // conversions of bilevel pictures to grey PNM are not the picture).
  ASSERT_EQ(RunTool({"JxrDecApp", "-i", dir / "one.jxr", "-o", dir / "one.tif"}), 0);
  ASSERT_EQ(RunTool({"convert", dir / "one.tif", "-depth", "8", dir / "one.pgm"}), 0);
  PnmSamples s;
  ASSERT_TRUE(ReadPnm(dir / "one.pgm", s));
  // Pixel (2, 3) was set and its neighbour (3, 3) was not, so a swapped black and white fails one
  // of these two checks.
  EXPECT_GT(s.At(2, 3, 0), 200);
  EXPECT_LT(s.At(3, 3, 0), 50);
}

TEST_F(HDPTest, ResolutionFrameIndexAndStreamForms) {
  TPxBitmap rgb;
  ASSERT_TRUE(Load(rgb, dir / "base.png", false));
  TMemoryStream m;
  TPxHDPWriteOptions o;
  // The fractions are deliberate: the reader is expected to report whole numbers, 96 and 72, so
  // 96.7 is cut and not rounded to 97.
  o.DpiX = 96.7, o.DpiY = 72.2, o.ImageQuality = 0.9;
  bool abort = false;
  TProgressRec pr;
  pr.Aborting = &abort;
  TPxIOParams p;
  // The write context ties the stream, bitmap, parameters and progress record together. The
  // resolution for this frame comes from o, and p receives what the reader finds later.
  TPxWriteContext w(m, rgb, p, pr);
  HDPWriteFrame(w, o);
  ASSERT_FALSE(abort) << w.Error;
  // The stream stands behind the written data, so it is rewound before it is read; the same is
  // done before the second read.
  m.SetPosition(0);
  TPxBitmap back;
  TPxReadContext r0(m, &back, p, pr);
  HDPReadImage(r0);
  ASSERT_FALSE(abort) << r0.Error;
  EXPECT_EQ(p.DpiX(), 96);
  EXPECT_EQ(p.DpiY(), 72);
  EXPECT_EQ(back.GetWidth(), 67);
  m.SetPosition(0);
  // Frame indexes start at 0, so index 1 asks for a second frame in a file that has one. The flag
  // is known to be false up to here, so its change belongs to this read.
  p.SetImageIndex(1);
  TPxReadContext r1(m, &back, p, pr);
  HDPReadImage(r1);
  EXPECT_TRUE(abort);
  EXPECT_NE(r1.Error.find("frame 1"), std::string::npos);
  // Through the hub: the frame index of the record, and the counter.
  const std::string f = dir / "one.wdp";
  WriteFile(f, std::vector<uint8_t>(m.Data().begin(), m.Data().end()));
  EXPECT_EQ(HDPImageCountOfFile(f), 1);
  // A file of another format and a missing file both count as 0 frames.
  EXPECT_EQ(HDPImageCountOfFile(dir / "base.png"), 0);
  EXPECT_EQ(HDPImageCountOfFile(dir / "missing.wdp"), 0);
  TPxBitmap hub;
  TImageIO io(&hub);
  // The same request through TImageIO must fail too, and the text that names the frame has to
  // reach the caller.
  io.Params().SetImageIndex(1);
  io.LoadFromFile(f);
  EXPECT_TRUE(io.Aborting());
  EXPECT_NE(io.ErrorText().find("frame 1"), std::string::npos) << io.ErrorText();
}

// An image quality gives about the file JxrEncApp makes at the same -q: size and PSNR of a photo.
TEST_F(HDPTest, ImageQualityMatchesJxrEncApp) {
  // The exclamation mark makes ImageMagick use exactly 280 x 184 and ignore the aspect ratio.
  ASSERT_EQ(RunTool({"convert", "rose:", "-resize", "280x184!", "-type", "TrueColor", dir / "photo.bmp"}), 0);
  TPxBitmap photo;
  ASSERT_TRUE(Load(photo, dir / "photo.bmp", false));
  double lastSize = 0;
  for (const char* q : {"0.5", "0.75", "0.9"}) {
    SCOPED_TRACE(q);
    ASSERT_EQ(RunTool({"JxrEncApp", "-i", dir / "photo.bmp", "-o", dir / "theirs.jxr", "-q", q}), 0);
    {
      TImageIO io(&photo);
      io.Params().HDP_ImageQuality = std::stod(q);
      io.SaveToFile(dir / "ours.jxr");
      ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    }
    TPxBitmap theirs, ours;
    ASSERT_TRUE(Load(theirs, dir / "theirs.jxr", false));
    ASSERT_TRUE(Load(ours, dir / "ours.jxr", false));
    const double size = double(ReadFile(dir / "ours.jxr").size());
    // Ours divided by theirs, so 1 means equal size; the two encoders may differ by up to 30 %
    // below or 40 % above.
    const double ratio = size / double(ReadFile(dir / "theirs.jxr").size());
    EXPECT_GT(ratio, 0.7);
    EXPECT_LT(ratio, 1.4);
    // Both PSNR values are taken against the same source. Size and error are checked together
    // because either one alone could be met by trading it for the other.
    EXPECT_NEAR(Psnr(photo, ours), Psnr(photo, theirs), 1.5);
    EXPECT_GT(size, lastSize);  // a higher quality keeps more
    lastSize = size;
  }
}

// The EXIF block goes into the finished container: our reader, exiftool and JxrDecApp all read
// the file, and the pixels stay where the container's offsets now point.
TEST_F(HDPTest, ExifIsWrittenIntoTheContainerAndReadBack) {
  if (!HaveTool("exiftool")) PAV_SKIP_WITHOUT_TOOL();
  TPxBitmap rgb;
  ASSERT_TRUE(Load(rgb, dir / "base.png", false));
  const std::string f = dir / "exif.jxr";
  {
    TImageIO io(&rgb);
    // Lossless, so that after the EXIF block has been added the pixels can be required to match
    // exactly, both in our reader and in JxrDecApp.
    io.Params().HDP_Lossless = true;
    io.Params().EXIF_HasEXIFData = true;
    io.Params().EXIF_Make = "Pictavo Camera Works";
    io.Params().EXIF_Model = "HDP-1";
    io.Params().EXIF_DateTimeOriginal = "2024:05:06 07:08:09";
    io.SaveToFile(f);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  }
  TPxBitmap back;
  TImageIO io;
  ASSERT_TRUE(Load(back, f, true, &io));
  // These values come from the parameters that Load copied out of its own reader, so they were
  // read from the file and are not left over from the writer.
  EXPECT_TRUE(io.Params().EXIF_HasEXIFData);
  EXPECT_EQ(io.Params().EXIF_Make, "Pictavo Camera Works");
  EXPECT_EQ(io.Params().EXIF_Model, "HDP-1");
  EXPECT_EQ(io.Params().EXIF_DateTimeOriginal, "2024:05:06 07:08:09");
  EXPECT_EQ(Psnr(rgb, back), 99);

  // With -s3 exiftool prints bare values, one a line in the order asked, which allows a comparison
  // with one exact string.
  ASSERT_EQ(RunTool({"sh", "-c", "exiftool -s3 -Make -Model -DateTimeOriginal \"$0\" > \"$1\"", f, dir / "tags.txt"}), 0);
  const auto tags = ReadFile(dir / "tags.txt");
  EXPECT_EQ(std::string(tags.begin(), tags.end()), "Pictavo Camera Works\nHDP-1\n2024:05:06 07:08:09\n");
  ASSERT_EQ(RunTool({"JxrDecApp", "-i", f, "-o", dir / "exif.pnm"}), 0);
  PnmSamples s;
  ASSERT_TRUE(ReadPnm(dir / "exif.pnm", s));
  EXPECT_EQ(MaxDiff(rgb, s), 0);

  // A file without an EXIF directory reads without EXIF data.
  TPxBitmap plain;
  // A new parameter holder is used, so the EXIF fields of the file read above can't be mistaken
  // for those of the plain one.
  TImageIO io2;
  ASSERT_EQ(RunTool({"convert", dir / "base.png", "-type", "TrueColor", dir / "b24.bmp"}), 0);
  ASSERT_EQ(RunTool({"JxrEncApp", "-i", dir / "b24.bmp", "-o", dir / "plain.jxr"}), 0);
  ASSERT_TRUE(Load(plain, dir / "plain.jxr", true, &io2));
  EXPECT_FALSE(io2.Params().EXIF_HasEXIFData);
  EXPECT_EQ(io2.Params().EXIF_Make, "");
}

// Outcome of reading one damaged file straight from memory: a failure leaves no image and says
// why, a success gives the whole frame, and counting the frames never crashes either.
bool ReadsCleanly(const std::vector<uint8_t>& bytes, int w, int h) {
  TPxMemStream m(bytes.data(), std::int64_t(bytes.size()));
  TPxBitmap bmp;
  TPxIOParams p;
  bool abort = false;
  TProgressRec pr;
  pr.Aborting = &abort;
  TPxReadContext ctx(m, &bmp, p, pr);
  HDPReadImage(ctx);
  if (abort) {
    EXPECT_FALSE(ctx.Error.empty());
    // A failed read must not hand out a partly decoded picture.
    EXPECT_TRUE(bmp.IsEmpty());
  } else {
    EXPECT_EQ(bmp.GetWidth(), w);
    EXPECT_EQ(bmp.GetHeight(), h);
  }
  // Counting starts again from the beginning, wherever the read left the stream. The fixtures hold
  // a single frame, so damage may lower the count to 0 but must not raise it above 1.
  m.SetPosition(0);
  EXPECT_LE(HDPImageCountOfStream(m), 1);
  // Returns whether the file could be read, so a caller can insist on a failure or accept either
  // outcome.
  return !abort;
}

// jxrlib crashes on some damaged entropy-coded data; such a file must fail alone.
TEST_F(HDPTest, HostileFilesFailCleanly) {
  ASSERT_EQ(RunTool({"convert", "-seed", "3", "-size", "40x28", "plasma:fractal", "-type", "TrueColor", dir / "h24.bmp"}), 0);
  ASSERT_EQ(RunTool({"convert", dir / "h24.bmp", "-depth", "16", "-compress", "none", dir / "h48.tif"}), 0);
  struct Fixture {
    const char* in;
    std::vector<std::string> extra;
  };
  const Fixture fixtures[] = {{"h24.bmp", {"-q", "0.8"}}, {"h48.tif", {"-q", "1", "-f"}}};
  for (const auto& fx : fixtures) {
    SCOPED_TRACE(fx.in);
    std::vector<std::string> args = {"JxrEncApp", "-i", dir / fx.in, "-o", dir / "good.jxr"};
    args.insert(args.end(), fx.extra.begin(), fx.extra.end());
    ASSERT_EQ(RunTool(args), 0);
    const auto good = ReadFile(dir / "good.jxr");
    // The undamaged file has to read first; otherwise the failures expected below would prove
    // nothing.
    ASSERT_TRUE(ReadsCleanly(good, 40, 28));
    // Every truncation: the container's data sizes reach beyond the end.
    for (size_t n = 0; n < good.size(); ++n) {
      SCOPED_TRACE(n);
      EXPECT_FALSE(ReadsCleanly({good.begin(), good.begin() + std::ptrdiff_t(n)}, 40, 28));
    }
    // Damaged bytes: the header, every directory entry's value, the codestream header, and the
    // entropy-coded data (where jxrlib itself crashes); each file fails or reads, alone.
    const auto u32 = [&](size_t at) { return uint32_t(good[at] | good[at + 1] << 8 | good[at + 2] << 16 | uint32_t(good[at + 3]) << 24); };
    // Bytes 4 to 7 give the position of the directory, which starts with a two-byte count of its
    // entries.
    const size_t ifd = u32(4), entries = good[ifd] | good[ifd + 1] << 8;
    size_t data = 0;
    std::vector<std::pair<size_t, uint8_t>> at;  // position, bits flipped
    for (size_t p : {0, 2, 4}) at.emplace_back(p, 0xFF);
    for (size_t e = 0; e < entries; ++e) {
      // Entries take 12 bytes after the two-byte count, with the value in the last four. With a
      // directory at 32, entry 2 starts at 32 + 2 + 24 = 58 and its value at 66.
      const size_t entry = ifd + 2 + 12 * e;
      at.emplace_back(entry + 8, 0xFF);
      at.emplace_back(entry + 8, 0x5A);
      // The value of this entry is the position of the codestream, which the later damage is aimed
      // at.
      if ((good[entry] | good[entry + 1] << 8) == 0xBCC0) data = u32(entry + 8);
    }
    ASSERT_GT(data, 0u);
    for (size_t k = 0; k < 32; ++k) at.emplace_back(data + k, 0xFF);
    // Spreads 24 positions evenly over what follows the first 32 codestream bytes. For k = 24 the
    // sum comes to good.size() - 1, so the last byte of the file is hit and nothing beyond it.
    for (size_t k = 1; k <= 24; ++k) at.emplace_back(data + 32 + (good.size() - data - 33) * k / 24, 0x5A);
    for (const auto& [p, flip] : at) {
      SCOPED_TRACE(::testing::Message() << p << " ^ " << int(flip));
      auto b = good;
      // XOR with a value other than zero changes the byte whatever it was, so no case is the good
      // file by accident.
      b[p] ^= flip;
      const bool read = ReadsCleanly(b, 40, 28);
      // Only positions 0 and 2, inside the file's signature, must lead to a failure. Damage
      // elsewhere may still decode to a picture of the right size, so there ReadsCleanly's own
      // checks are enough.
      if (p < 4) {
        EXPECT_FALSE(read);
      }
    }
  }
}

}  // namespace hdphoto_test
