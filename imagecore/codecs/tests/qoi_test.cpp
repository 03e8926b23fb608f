// QOI: the chunk choices of our encoder, transparency from the pixels, the gates on hostile
// headers, and pixels compared both ways with the reference coder (qoiconv) and ImageMagick.
#include <gtest/gtest.h>

#include "imagecore/codecs/qoi/qoi.h"
#include "imagecore/codecs/tests/small_codec_helpers.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace qoi_test {

using namespace pav::testing;
using Bytes = std::vector<uint8_t>;

TQoiImageRec Image(int W, int H, TARGB Fill) {
  TQoiImageRec r;
  r.Width = W, r.Height = H;
  r.Pixels.assign(size_t(W) * H, Fill);
  return r;
}

// The chunk bytes between header and end marker.
Bytes Chunks(const Bytes& f) { return Bytes(f.begin() + kQoiHeaderSize, f.end() - kQoiEndSize); }

Bytes Header(uint32_t W, uint32_t H, uint8_t Channels) {
  Bytes b = {'q', 'o', 'i', 'f'};
  for (uint32_t v : {W, H}) b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  b.insert(b.end(), {Channels, 0});
  return b;
}
Bytes WithEnd(Bytes b) {
  b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 1});
  return b;
}

TEST(Qoi, EncoderChunks) {
  // One opaque black pixel equals the starting pixel: a single run chunk.
  Bytes f = qoi_image_to_bytes(Image(1, 1, {0, 0, 0, 255}));
  ASSERT_EQ(f.size(), 23u);
  EXPECT_EQ(Chunks(f), (Bytes{0xC0}));
  EXPECT_EQ(f[12], 3);
  EXPECT_EQ(f[13], 0);
  EXPECT_EQ(Bytes(f.end() - 8, f.end()), (Bytes{0, 0, 0, 0, 0, 0, 0, 1}));

  // A different first pixel, then 62 or 63 repeats of it.
  struct Case { int repeats; Bytes tail; };
  for (const Case& c : {Case{62, {0xFD}}, Case{63, {0xFD, 0xC0}}, Case{61, {0xFC}}}) {
    TQoiImageRec img = Image(c.repeats + 1, 1, {10, 20, 30, 255});
    f = qoi_image_to_bytes(img);
    const Bytes ch = Chunks(f);
    ASSERT_EQ(ch.size(), 4 + c.tail.size()) << c.repeats;
    EXPECT_EQ(ch[0], 0xFE) << c.repeats;
    EXPECT_EQ(Bytes(ch.begin() + 4, ch.end()), c.tail) << c.repeats;
  }

  // Differences are not wrapped: 255 -> 0 in one channel is an RGB chunk, 1 -> 0 a DIFF.
  TQoiImageRec img = Image(2, 1, {0, 0, 255, 255});
  img.Pixels[1] = {0, 0, 0, 255};
  EXPECT_EQ(Chunks(qoi_image_to_bytes(img)), (Bytes{0xFE, 255, 0, 0, 0xFE, 0, 0, 0}));
  img = Image(2, 1, {0, 0, 1, 255});
  img.Pixels[1] = {0, 0, 0, 255};
  EXPECT_EQ(Chunks(qoi_image_to_bytes(img)), (Bytes{0x40 | 3 << 4 | 2 << 2 | 2, 0x40 | 1 << 4 | 2 << 2 | 2}));
  // A LUMA step (green +20, red +25, blue +13), one back, and the pixel again from the table.
  img = Image(4, 1, {0, 0, 0, 255});
  img.Pixels[1] = img.Pixels[3] = {13, 20, 25, 255};
  const Bytes ch = Chunks(qoi_image_to_bytes(img));
  ASSERT_EQ(ch.size(), 6u);
  EXPECT_EQ(ch[0], 0xC0);
  EXPECT_EQ(ch[1], 0x80 | (20 + 32));
  EXPECT_EQ(ch[2], (5 + 8) << 4 | (-7 + 8));
  EXPECT_EQ(ch[3], 0x80 | (-20 + 32));
  EXPECT_EQ(ch[5], (25 * 3 + 20 * 5 + 13 * 7 + 255 * 11) % 64);
}

TEST(Qoi, TransparencyComesFromThePixels) {
  // Header says 4 channels, every pixel opaque: not transparent.
  Bytes f = WithEnd([] {
    Bytes b = Header(2, 1, 4);
    b.insert(b.end(), {0xFF, 1, 2, 3, 255, 0xC0});
    return b;
  }());
  TQoiImageRec rec;
  ASSERT_TRUE(qoi_bytes_to_image(f.data(), f.size(), rec));
  EXPECT_FALSE(rec.HasTransparency);
  EXPECT_EQ(rec.Pixels[1], (TARGB{3, 2, 1, 255}));
  // Header says 3 channels, an RGBA chunk with A = 128: transparent, through the hub as a mask.
  f = WithEnd([] {
    Bytes b = Header(2, 1, 3);
    b.insert(b.end(), {0xFF, 200, 0, 0, 128, 0xFE, 0, 0, 250});
    return b;
  }());
  ASSERT_TRUE(qoi_bytes_to_image(f.data(), f.size(), rec));
  EXPECT_TRUE(rec.HasTransparency);
  auto r = LoadBytes(f, iofQOI);
  ASSERT_FALSE(r.aborting) << r.error;
  ASSERT_TRUE(r.bmp->GetHasAlphaChannel());
  EXPECT_EQ(r.bmp->GetAlpha(0, 0), 128);
  EXPECT_EQ(r.bmp->GetAlpha(1, 0), 128);  // A stays through an RGB chunk
  EXPECT_EQ(r.bmp->GetPixels(0, 0), (TRGB{0, 0, 200}));  // red stays red
  EXPECT_EQ(r.bmp->GetPixels(1, 0), (TRGB{250, 0, 0}));

  // qoi_has_alpha: only real transparency counts.
  TQoiImageRec a = Image(2, 1, {0, 0, 0, 0});
  EXPECT_FALSE(qoi_has_alpha(a));
  a.Pixels[1].a = 255;
  EXPECT_TRUE(qoi_has_alpha(a));
  EXPECT_FALSE(qoi_has_alpha(Image(2, 1, {0, 0, 0, 255})));
  EXPECT_TRUE(qoi_has_alpha(Image(2, 1, {0, 0, 0, 7})));
  EXPECT_TRUE(qoi_has_alpha(TQoiImageRec{}));
  qoi_make_opaque(a);
  EXPECT_FALSE(a.HasTransparency);
  EXPECT_EQ(a.Pixels[0].a, 255);

  // A bitmap whose alpha is 0 everywhere is written opaque, with 3 channels.
  TempDir dir;
  TPxBitmap bmp(3, 2, px24RGB);
  bmp.Fill(0);
  bmp.SetPixels_px24RGB(1, 1, TRGB{0, 0, 255});
  auto alpha = TPxBitmap::CreateSized(3, 2, px8g);
  alpha->Fill(0);
  bmp.SetAlphaChannel(std::move(alpha));
  TImageIO io(&bmp);
  io.SaveToFile(dir / "clear.qoi");
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  f = ReadFile(dir / "clear.qoi");
  ASSERT_GT(f.size(), 22u);
  EXPECT_EQ(f[12], 3);
  r = LoadBytes(f, iofQOI);
  ASSERT_FALSE(r.aborting) << r.error;
  EXPECT_FALSE(r.bmp->GetHasAlphaChannel());
  EXPECT_EQ(r.bmp->GetPixels(1, 1), (TRGB{0, 0, 255}));
}

TEST(Qoi, HostileHeadersAndDamagedData) {
  struct Case { const char* what; Bytes file; const char* reason; };
  Bytes small = Header(1, 1, 4);
  small.push_back(0xC0);
  const Case cases[] = {
      {"short", Bytes{'q', 'o', 'i', 'f', 0, 0}, "too short"},
      {"magic", WithEnd(Bytes{'q', 'o', 'i', 'x', 0, 0, 0, 1, 0, 0, 0, 1, 4, 0, 0xC0}), "not a QOI"},
      {"zero width", WithEnd([] { Bytes b = Header(0, 5, 4); b.push_back(0xC0); return b; }()), "no pixels"},
      {"channels", WithEnd([] { Bytes b = Header(1, 1, 2); b.push_back(0xC0); return b; }()), "channel"},
      {"colour space", WithEnd([] { Bytes b = Header(1, 1, 3); b[13] = 2; b.push_back(0xC0); return b; }()), "colour space"},
      {"65535 squared", WithEnd([] { Bytes b = Header(65535, 65535, 4); b.push_back(0xFD); return b; }()), "too large"},
      {"2^32-1 squared", WithEnd([] { Bytes b = Header(0xFFFFFFFF, 0xFFFFFFFF, 4); b.push_back(0xFD); return b; }()), "too large"},
      // Within the size gate, but 9 bytes of chunks can describe at most 558 pixels.
      {"more pixels than data", WithEnd([] { Bytes b = Header(1000, 1000, 4); b.push_back(0xFD); return b; }()), "can describe"},
  };
  for (const Case& c : cases) {
    auto r = LoadBytes(c.file, iofQOI);
    EXPECT_TRUE(r.aborting) << c.what;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.what << ": " << r.error;
    TQoiImageRec rec;
    EXPECT_FALSE(qoi_bytes_to_image(c.file.data(), c.file.size(), rec)) << c.what;
    EXPECT_EQ(rec.Width * rec.Height, 0) << c.what;
  }
  // Data that ends inside the pixels (the decoder does not wait for the end marker): the rest
  // repeats the last pixel and the load says so.
  Bytes cut = Header(100, 1, 3);
  cut.insert(cut.end(), {0xFE, 9, 8, 7, 0xC9, 0xC9, 0xC9, 0xC9});
  auto r = LoadBytes(cut, iofQOI);
  ASSERT_FALSE(r.aborting) << r.error;
  EXPECT_TRUE(r.incomplete);
  EXPECT_EQ(r.bmp->GetPixels(99, 0), (TRGB{7, 8, 9}));

  // Every cut and random bytes of a real image.
  TQoiImageRec img = Image(40, 30, {0, 0, 0, 255});
  for (int i = 0; i < 40 * 30; ++i)
    img.Pixels[size_t(i)] = TARGB{uint8_t(i * 7), uint8_t(i / 40 * 9), uint8_t(i % 40 < 20 ? 99 : i), uint8_t(i % 3 ? 255 : i)};
  img.HasTransparency = true;
  const Bytes good = qoi_image_to_bytes(img);
  ExpectHostileSafe(good, iofQOI, "qoi", good.size() - kQoiEndSize);
  for (size_t n = 0; n < good.size(); n += 7) {
    TQoiImageRec rec;
    qoi_bytes_to_image(good.data(), n, rec);  // no read past n bytes (ASan watches)
  }
}

TEST(Qoi, RoundTripAndProbe) {
  TQoiImageRec img = Image(70, 3, {5, 6, 7, 255});
  for (int i = 0; i < 70 * 3; ++i)
    img.Pixels[size_t(i)] = i % 70 < 40 ? TARGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * i), uint8_t(i % 5 * 60)}
                                        : TARGB{1, 2, 3, 4};
  img.HasTransparency = true;
  const Bytes f = qoi_image_to_bytes(img);
  TQoiImageRec back;
  ASSERT_TRUE(qoi_bytes_to_image(f.data(), f.size(), back));
  EXPECT_EQ(back.Pixels, img.Pixels);
  EXPECT_TRUE(back.HasTransparency);
  TPxMemStream m(f.data(), int64_t(f.size()));
  EXPECT_TRUE(QOITryImageStream(m));
  TPxMemStream three(f.data(), 3);
  EXPECT_FALSE(QOITryImageStream(three));
}

// Images of the kinds QOI's chunks care about, as PNGs made by ImageMagick.
struct PngCase {
  const char* name;
  std::vector<std::string> make;  // convert arguments before the output
};
const PngCase kPngCases[] = {
    {"gradient", {"-size", "97x61", "gradient:red-blue"}},
    {"alpha", {"-size", "64x40", "gradient:#ff000000-#00ff00ff"}},
    {"wraps", {"-size", "40x20", "pattern:gray50", "-fill", "red", "-draw", "rectangle 0,0 9,9"}},
    {"runs", {"-size", "300x7", "xc:#123456", "-fill", "#ff00ff80", "-draw", "rectangle 100,0 104,6"}},
    {"noise", {"-size", "33x33", "plasma:", "-alpha", "set", "-channel", "A", "-evaluate", "set", "60%", "+channel"}},
};

TEST(Qoi, ReferenceCoderAgreesBothWays) {
  if (!HaveMagick() || !HaveTool("qoiconv")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and qoiconv";
  TempDir dir;
  for (const PngCase& c : kPngCases) {
    SCOPED_TRACE(c.name);
    const std::string png = dir / (std::string(c.name) + ".png");
    std::vector<std::string> cmd = {"convert"};
    cmd.insert(cmd.end(), c.make.begin(), c.make.end());
    cmd.push_back("PNG32:" + png);
    ASSERT_EQ(RunTool(cmd), 0);
    const Rgba want = MagickRGBA(png, dir);
    // Theirs, read by us.
    const std::string theirs = dir / (std::string(c.name) + "_ref.qoi");
    ASSERT_EQ(RunTool({"qoiconv", png, theirs}), 0);
    ExpectSame(OurRGBA(theirs, iofQOI), want, 0, "reference file read by us");
    // Ours, read by theirs.
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.LoadFromFile(png);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    const std::string mine = dir / (std::string(c.name) + "_ours.qoi");
    io.SaveToFile(mine);
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    const std::string back = dir / (std::string(c.name) + "_back.png");
    ASSERT_EQ(RunTool({"qoiconv", mine, back}), 0);
    ExpectSame(MagickRGBA(back, dir), want, 0, "our file read by the reference coder");
  }
}

}  // namespace qoi_test
}  // namespace pav
