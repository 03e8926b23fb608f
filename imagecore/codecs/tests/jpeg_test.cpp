// JPEG glue against djpeg, ImageMagick and exiftool on fixtures made at test time.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <cstring>

#include "imagecore/codecs/jpeg/jpeg.h"
#include "imagecore/codecs/jpeg/jpeg_scan.h"
#include "imagecore/codecs/tests/codec_fixture.h"
#include "imagecore/container/file_stream.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/io_params.h"
#include "tests/support/tool_skip.h"

using namespace pav;
using namespace pav::testing;

namespace jpeg_test {

std::vector<uint8_t> ToolOutput(const std::vector<std::string>& args, const std::string& out) {
  // The shell takes the item after the script as $0, so the output path goes there and "$@" is
  // exactly the command. Names with spaces need no further quoting.
  std::vector<std::string> a = {"sh", "-c", "\"$@\" > \"$0\"", out};
  a.insert(a.end(), args.begin(), args.end());
  // A failing tool gives an empty vector, not an error of its own.
  return RunTool(a) == 0 ? ReadFile(out) : std::vector<uint8_t>{};
}

// Pixels of a binary PPM (P6) after its header.
std::vector<uint8_t> PpmPixels(const std::vector<uint8_t>& f, int& w, int& h) {
  // The fields are width, height and the largest sample value. "P6 203 157 255" gives w = 203 and
  // h = 157; the third is read just to get past it, so the samples are taken to be single bytes.
  // Comment lines in the header are not understood.
  int fields[3], n = 0;
  size_t p = 2;
  while (n < 3 && p < f.size()) {
    while (p < f.size() && isspace(f[p])) ++p;
    int v = 0;
    while (p < f.size() && isdigit(f[p])) v = v * 10 + (f[p++] - '0');
    fields[n++] = v;
  }
  w = fields[0], h = fields[1];
  // One whitespace byte separates the last number from the pixels. Skipping more would eat samples
  // that happen to have the value of a space.
  return {f.begin() + std::ptrdiff_t(p + 1), f.end()};
}

// Returns the largest difference in any one channel, 0 for identical images. The second argument
// must hold width * height * 3 bytes without row padding, as no size is checked here.
int MaxDiffRGB(TPxBitmap& b, const std::vector<uint8_t>& rgb) {
  int worst = 0;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const TRGB c = b.GetPixels_px24RGB(x, y);
      const uint8_t* r = &rgb[(size_t(y) * b.GetWidth() + x) * 3];
      worst = std::max({worst, std::abs(c.r - r[0]), std::abs(c.g - r[1]), std::abs(c.b - r[2])});
    }
  return worst;
}

// False with the decoder's reason in Error.
bool Decode(const std::string& path, TPxBitmap& bmp, TPxJpegReadOptions o, TPxJpegReadResult& r, bool& aborted,
            std::string* Error = nullptr) {
  // Calls the decoder directly instead of going through TImageIO, so a test can set the read
  // options and inspect the result record.
  TPxWideFileStream f(path, fmOpenRead);
  TPxIOParams unused;
  TPxPartRead part(f, &bmp, unused);
  PxJpegDecode(part.Ctx, o, r, nullptr);
  // The outcome is known only after the decode, so the flag needs no initial value from the
  // caller.
  aborted = part.Failed();
  if (Error) *Error = part.Ctx.Error;
  return !aborted;
}

// Each test gets its own directory with a PPM source and a JPEG of it. Neither 203 nor 157 is a
// multiple of 8, so the right and bottom blocks are partly filled and scaled sizes have to be
// rounded.
class JpegTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("djpeg") || !HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "djpeg or convert missing";
    src = dir / "src.ppm";
    ASSERT_EQ(RunTool({"convert", "-size", "203x157", "plasma:fractal", "-seed", "7", "ppm:" + src}), 0);
    jpg = dir / "a.jpg";
    ASSERT_EQ(RunTool({"cjpeg", "-quality", "90", "-outfile", jpg, src}), 0);
  }
  TempDir dir;
  std::string src, jpg;
};

TEST_F(JpegTest, MatchesDjpegAtEveryScale) {
  const struct { TPxJpegScale s; int d; } cases[] = {{pxjFULLSIZE, 1}, {pxjHALF, 2}, {pxjQUARTER, 4}, {pxjEIGHTH, 8}};
  for (auto c : cases) {
    SCOPED_TRACE(c.d);
    // The same transform is requested from djpeg below; comparing different ones would add
    // differences that are not the decoder's.
    for (TPxJpegDct dct : {pxjISLOW, pxjIFAST}) {
      TPxBitmap bmp;
      TPxJpegReadOptions o;
      o.Scale = c.s;
      o.DCTMethod = dct;
      TPxJpegReadResult r;
      bool aborted;
      std::string why;
      ASSERT_TRUE(Decode(jpg, bmp, o, r, aborted, &why)) << why;
      const auto ppm = ToolOutput({"djpeg", "-scale", "1/" + std::to_string(c.d), "-dct", dct == pxjISLOW ? "int" : "fast", jpg},
                           dir / "d.ppm");
      int w, h;
      const auto px = PpmPixels(ppm, w, h);
      ASSERT_EQ(bmp.GetWidth(), w);
      ASSERT_EQ(bmp.GetHeight(), h);
      // ScaleUsed holds the denominator, 8 for one eighth.
      EXPECT_EQ(r.ScaleUsed, c.d);
      EXPECT_LE(MaxDiffRGB(bmp, px), 1);
    }
  }
}

TEST_F(JpegTest, CmykAndYcckDecodeLikeImageMagick) {
  const std::string cmyk = dir / "cmyk.jpg";
  ASSERT_EQ(RunTool({"convert", src, "-colorspace", "CMYK", "-quality", "95", cmyk}), 0);
  // Our own YCCK writer makes the second fixture.
  std::string ycck = dir / "ycck.jpg", plain = dir / "plaincmyk.jpg";
  // Each round decodes the RGB source afresh and encodes it in one four-channel space. The output
  // stream goes out of scope with the round, before the second loop opens the file.
  for (auto [file, space] : {std::pair{ycck, pxjYCbCrK}, std::pair{plain, pxjCMYK}}) {
    TPxBitmap in;
    TPxJpegReadOptions o;
    TPxJpegReadResult r;
    bool aborted;
    ASSERT_TRUE(Decode(jpg, in, o, r, aborted));
    TPxWideFileStream f(file, fmCreate);
    TPxJpegWriteOptions w;
    w.ColorSpace = space;
    w.Quality = 95;
    TProgressRec pr;
    // The encoder reports failure through this pointer. The flag is already false from the
    // successful decode above, so a true value afterwards comes from the encoder.
    pr.Aborting = &aborted;
    PxJpegEncode(f, in, w, nullptr, pr);
    ASSERT_FALSE(aborted);
  }
  // ImageMagick's file may be either (it lets the library choose); ours are what was asked.
  for (const auto& [file, space] : {std::pair{cmyk, pxjYCbCrK}, std::pair{ycck, pxjYCbCrK}, std::pair{plain, pxjCMYK}}) {
    SCOPED_TRACE(file);
    TPxBitmap bmp;
    TPxJpegReadResult r;
    bool aborted;
    std::string why;
    ASSERT_TRUE(Decode(file, bmp, {}, r, aborted, &why)) << why;
    if (file == cmyk) EXPECT_TRUE(r.ColorSpace == pxjCMYK || r.ColorSpace == pxjYCbCrK);
    else EXPECT_EQ(r.ColorSpace, space);
    EXPECT_EQ(r.SamplesPerPixel, 4);
    const auto im = ToolOutput({"convert", file, "-colorspace", "sRGB", "-depth", "8", "rgb:-"}, dir / "im.rgb");
    // Must hold before the comparison, which indexes the tool's samples by the bitmap's size.
    ASSERT_EQ(im.size(), size_t(bmp.GetWidth()) * bmp.GetHeight() * 3);
    EXPECT_LE(MaxDiffRGB(bmp, im), 2);
    // Native: the stored (complemented) samples.
    TPxBitmap native;
    TPxJpegReadOptions o;
    // With this option the four channels are kept and the conversion to RGB, checked above, does
    // not take place.
    o.NativePixelFormat = true;
    ASSERT_TRUE(Decode(file, native, o, r, aborted));
    EXPECT_EQ(native.GetPixelFormat(), pxCMYK);
  }
}

// Encodes into memory. A failure is recorded in the running test, but the bytes written so far are
// still returned.
std::vector<uint8_t> Encode(TPxBitmap& bmp, const TPxJpegWriteOptions& w, TPxMarkerList* m = nullptr) {
  TMemoryStream s;
  bool aborted = false;
  TProgressRec pr;
  pr.Aborting = &aborted;
  PxJpegEncode(s, bmp, w, m, pr);
  EXPECT_FALSE(aborted);
  return s.Data();
}

// The sampling factors of the first component in the frame header.
int SamplingOf(const std::vector<uint8_t>& j, bool& progressive) {
  // From the 0xFF, the marker and length take four bytes, then come precision, height, width,
  // component count and the first component's id, which puts its factors at offset 11. The high
  // half is horizontal: 0x21 means 2 across and 1 down. Without a frame header the result is -1
  // and the flag is left as it was.
  for (size_t i = 2; i + 12 < j.size(); ++i)
    if (j[i] == 0xFF && (j[i + 1] == 0xC0 || j[i + 1] == 0xC2)) {
      progressive = j[i + 1] == 0xC2;
      return j[i + 11];
    }
  return -1;
}

TEST_F(JpegTest, EveryWriterOptionChangesTheOutput) {
  TPxBitmap bmp;
  TPxJpegReadResult r;
  bool aborted, prog = false;
  ASSERT_TRUE(Decode(jpg, bmp, {}, r, aborted));
  // Each variant below copies this and changes a single setting, so a difference from the plain
  // output has one cause; the RGB case also raises the quality.
  TPxJpegWriteOptions base;
  base.Quality = 75;
  const auto plain = Encode(bmp, base);
  auto q = base;
  q.Quality = 30;
  EXPECT_LT(Encode(bmp, q).size(), plain.size());
  auto opt = base;
  opt.OptimalHuffman = true;
  EXPECT_LT(Encode(bmp, opt).size(), plain.size());
  auto dct = base;
  dct.DCTMethod = pxjFLOAT;
  EXPECT_NE(Encode(bmp, dct), plain);
  const struct { TPxJpegSampling s; int f; } samp[] = {{pxjSubNone, 0x11}, {pxjSubMedium, 0x21}, {pxjSubHigh, 0x22}};
  for (auto c : samp) {
    auto o = base;
    o.Subsampling = c.s;
    EXPECT_EQ(SamplingOf(Encode(bmp, o), prog), c.f);
    EXPECT_FALSE(prog);
  }
  auto p = base;
  p.Progressive = true;
  const auto pj = Encode(bmp, p);
  // Called for the flag alone, which the sampling loop left false.
  SamplingOf(pj, prog);
  EXPECT_TRUE(prog);
  WriteFile(dir / "p.jpg", pj);
  int w, h;
  PpmPixels(ToolOutput({"djpeg", dir / "p.jpg"}, dir / "p.ppm"), w, h);
  EXPECT_EQ(w, bmp.GetWidth());
  // RGB datastream: Adobe segment, no JFIF, samples in R, G, B order.
  auto rgb = base;
  rgb.ColorSpace = pxjRGB;
  rgb.Quality = 100;
  const auto rj = Encode(bmp, rgb);
  // Bytes 0 to 2 are the start marker and the 0xFF of the first segment, so byte 3 is that
  // segment's code. A JFIF segment would show 0xE0 here.
  EXPECT_EQ(rj[3], 0xEE);
  WriteFile(dir / "rgb.jpg", rj);
  const auto px = PpmPixels(ToolOutput({"djpeg", dir / "rgb.jpg"}, dir / "rgb.ppm"), w, h);
  // Exchanged red and blue would differ by far more than the 3 allowed for coding at full quality.
  EXPECT_LE(MaxDiffRGB(bmp, px), 3);
}

std::vector<uint8_t> BigGrayProfile(int entries) {
  std::vector<cmsUInt16Number> v(static_cast<size_t>(entries), 0);
  // The product needs 64 bits: for 40000 entries the last one is 39999 * 65535 = 2621334465,
  // beyond a 32-bit int. At least two entries are needed, or the divisor is zero.
  for (int i = 0; i < entries; ++i) v[size_t(i)] = cmsUInt16Number(std::int64_t{i} * 65535 / (entries - 1));
  cmsToneCurve* c = cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(entries), v.data());
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), c);
  cmsUInt32Number n = 0;
  // Without a buffer the call just reports the size needed; the second call fills a vector of that
  // size.
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<uint8_t> out(n);
  cmsSaveProfileToMem(p, out.data(), &n);
  cmsCloseProfile(p);
  cmsFreeToneCurve(c);
  return out;
}

TEST_F(JpegTest, IccProfileSurvivesLoadAndSaveByteForByte) {
  if (!HaveTool("exiftool")) PAV_SKIP_WITHOUT_TOOL();
  for (int entries : {200, 40000}) {  // one APP2 segment, then three
    const auto icc = BigGrayProfile(entries);
    SCOPED_TRACE(icc.size());
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.LoadFromFile(jpg);
    ASSERT_FALSE(io.Aborting());
    // Replaces the profile among the parameters of the object that also does the save, so the file
    // written next carries it.
    io.Params().InputICCProfile->LoadFromBuffer(icc.data(), int64_t(icc.size()));
    ASSERT_TRUE(io.Params().InputICCProfile->IsValid());
    io.SaveToFile(dir / "icc1.jpg");
    ASSERT_FALSE(io.Aborting());
    TPxBitmap bmp2;
    TImageIO io2(&bmp2);
    io2.LoadFromFile(dir / "icc1.jpg");
    ASSERT_FALSE(io2.Aborting());
    EXPECT_EQ(io2.Params().InputICCProfile->RawLength(), int64_t(icc.size()));
    // Saving what was just loaded checks the reader and the writer together: a loss in either
    // would show in the second file.
    io2.SaveToFile(dir / "icc2.jpg");
    for (const char* f : {"icc1.jpg", "icc2.jpg"})
      EXPECT_EQ(ToolOutput({"exiftool", "-icc_profile", "-b", dir / f}, dir / "x.icc"), icc) << f;
  }
}

TEST(JpegIcc, PiecesJoinByNumberAndBadPiecesAreIgnored) {
  std::vector<uint8_t> prof(70000);
  for (size_t i = 0; i < prof.size(); ++i) prof[i] = uint8_t(i * 7);
  TPxMarkerList m;
  JPEGAddICCMarkers(m, prof.data(), int64_t(prof.size()));
  ASSERT_EQ(m.Count(), 3);
  // Pieces 1 and 2 carry 64000 of the 70000 bytes, leaving 6000. The 14 are the 12-byte
  // identifier, the piece number and the piece count.
  EXPECT_EQ(m.MarkerLength(2), 6000 + 14);
  // Stream SOI, pieces 2, 1, a bogus piece 9 of 3, piece 3, SOF.
  auto seg = [](const uint8_t* d, int n) {
    // The segment length includes its own two bytes, hence n + 2.
    std::vector<uint8_t> s = {0xFF, 0xE2, uint8_t((n + 2) >> 8), uint8_t(n + 2)};
    s.insert(s.end(), d, d + n);
    return s;
  };
  std::vector<uint8_t> f = {0xFF, 0xD8};
  for (int i : {1, 0}) {
    auto s = seg(m.MarkerData(i), m.MarkerLength(i));
    f.insert(f.end(), s.begin(), s.end());
  }
  std::vector<uint8_t> bad(m.MarkerData(0), m.MarkerData(0) + 20);
  // Byte 12 is the piece number, right after the identifier. The count in byte 13 stays 3, so
  // number 9 is out of range.
  bad[12] = 9;
  auto sb = seg(bad.data(), 20);
  f.insert(f.end(), sb.begin(), sb.end());
  auto s3 = seg(m.MarkerData(2), m.MarkerLength(2));
  f.insert(f.end(), s3.begin(), s3.end());
  // The frame header ends the part of the stream where profile segments are looked for.
  f.insert(f.end(), {0xFF, 0xC0, 0, 2});
  TPxMemStream ms(f.data(), int64_t(f.size()));
  EXPECT_EQ(JPEGReadICCProfile(ms), prof);
  // The reader must put the stream back where it found it, so that a decode can follow.
  EXPECT_EQ(ms.GetPosition(), 0);
}

TEST_F(JpegTest, TruncatedCorruptAndHostileFilesFailCleanly) {
  const auto good = ReadFile(jpg);
  std::vector<std::vector<uint8_t>> bad;
  // The cuts range from an empty file to one that lacks just its last ten bytes, the end marker
  // and some coded data.
  for (size_t n : {size_t(0), size_t(3), size_t(100), good.size() / 2, good.size() - 10}) bad.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(n));
  auto hdr = good;
  for (size_t i = 20; i < 200; i += 7) hdr[i] ^= 0x5A;
  bad.push_back(hdr);
  // A frame header that claims 60000 x 60000 pixels.
  auto huge = good;
  for (size_t i = 2; i + 9 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      // 0xEA60 is 60000, written over the height and then the width, while the coded data stay
      // those of the small image.
      huge[i + 5] = 0xEA, huge[i + 6] = 0x60, huge[i + 7] = 0xEA, huge[i + 8] = 0x60;
      break;
    }
  bad.push_back(huge);
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    WriteFile(dir / "bad.jpg", bad[i]);
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.LoadFromFile(dir / "bad.jpg");
    EXPECT_TRUE(io.Aborting());
  }
}

TEST_F(JpegTest, StartSearchMaxRowsAndPreview) {
  const auto good = ReadFile(jpg);
  for (size_t pad : {size_t(100), size_t(150)}) {
    // The filler contains no 0xFF, so nothing before the real start looks like a marker. A start
    // at offset 100 must be found and one at 150 is already too far.
    std::vector<uint8_t> f(pad, 0x11);
    f.insert(f.end(), good.begin(), good.end());
    TPxMemStream ms(f.data(), int64_t(f.size()));
    EXPECT_EQ(JPEGFindImageStart(ms, true), pad == 100 ? 100 : -1);
  }
  TPxMemStream at(good.data(), int64_t(good.size()));
  EXPECT_EQ(JPEGStreamLength(at), int64_t(good.size()));
  TPxBitmap bmp;
  TPxJpegReadOptions o;
  o.MaxRows = 16;
  TPxJpegReadResult r;
  bool aborted;
  EXPECT_TRUE(Decode(jpg, bmp, o, r, aborted));
  EXPECT_EQ(r.Rows, 16);
  o = {};
  o.Preview = true;
  o.Scale = pxjAUTOCALC;
  // One eighth of 203 x 157, rounded up, is 26 x 20 and still covers the requested 25 x 19, so the
  // automatic choice is 8. Width reports the unscaled image, and a preview leaves the bitmap
  // empty.
  o.RequestedWidth = 25;
  o.RequestedHeight = 19;
  TPxBitmap none;
  EXPECT_TRUE(Decode(jpg, none, o, r, aborted));
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_EQ(r.Width, 203);
  EXPECT_EQ(r.ScaleUsed, 8);
}

}  // namespace jpeg_test
