// The raw pixel readers on files written byte by byte: the intermediate TIFFs are decoded by
// ImageMagick and described by tiffinfo; damaged and hostile buffers fail with a reason.
#include "engine/readers/raw_pixel_readers.h"

#include "engine/readers/tests/own_reader_fixture.h"

namespace pav {
namespace {

using namespace pav::testing;

class RawPixelReaders : public OwnReader {};

// Sample c (0 red, 1 green, 2 blue) of pixel (x, y) in the fixtures, as an 8-bit level.
int level(int x, int y, int c) { return (x * 40 + y * 70 + c * 90 + 13) & 255; }

TEST_F(RawPixelReaders, HeaderedRawIs48BitPlanarAndMarksOnlyThisFile) {
  if (!tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and tiffinfo";
  const int W = 4, H = 3;
  Bytes f(16, 0);
  f[4] = W, f[8] = H;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) put_le16(f, unsigned(level(x, y, c)) * 257);  // high byte = low byte
  ASSERT_EQ(f.size(), 88u);
  ASSERT_EQ(run(bmp_raw_with_header_read, "scan.raw", f), 0) << r.error_text;
  EXPECT_NE(tiffinfo().find("Bits/Sample: 16"), std::string::npos) << tiffinfo();
  const Rgba d = decoded();
  ASSERT_EQ(d.px.size(), size_t(W * H * 4));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      EXPECT_EQ(px(d, x, y, W), (std::vector<int>{level(x, y, 0), level(x, y, 1), level(x, y, 2), 255})) << x << "," << y;
  EXPECT_TRUE(r.read_16_bit);
  EXPECT_TRUE(settings.raw_16bit);

  // One byte more: not a headered scan; the chain hands it to the headerless reader.
  f.push_back(0);
  settings.raw_16bit = false;
  EXPECT_EQ(run(bmp_raw_with_header_read, "scan.raw", f), 1);
  settings.raw_bmp_width = 29, settings.raw_bmp_height = 3, settings.raw_bmp_hsize = 2;
  settings.raw_bmp_bpc = 8, settings.raw_bmp_order = 2, settings.raw_bmp_ralign = 8;
  ASSERT_TRUE(r.Read().ok()) << r.error_text;
  EXPECT_EQ(r.used_reader(), "bmp_raw_without_header_read");
  EXPECT_FALSE(r.read_16_bit);
  EXPECT_FALSE(settings.raw_16bit);
}

TEST_F(RawPixelReaders, HeaderlessLayoutsFromTheSettings) {
  if (!tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and tiffinfo";
  const int W = 5, H = 3, skip = 3;
  struct Case { int bpc, order, bits; };
  const Case cases[] = {{1, 1, 1}, {1, 2, 1}, {8, 1, 8}, {8, 2, 8}, {12, 1, 8}, {12, 2, 8}, {16, 1, 16}, {16, 2, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE("bpc " + std::to_string(c.bpc) + " order " + std::to_string(c.order));
    Bytes f(skip, 0xEE);
    auto sample = [&](int x, int y, int k) {
      if (c.bits == 16) put_le16(f, unsigned(level(x, y, k)) * 257);
      else f.push_back(std::uint8_t(level(x, y, k)));
    };
    if (c.bits == 1) {
      for (int y = 0; y < H; ++y) f.push_back(std::uint8_t(0xA8 >> y));  // 1 = white, leftmost first
    } else if (c.order == 1) {
      for (int k = 0; k < 3; ++k)
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x) sample(x, y, k);
    } else {
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          for (int k = 0; k < 3; ++k) sample(x, y, k);
    }
    settings.raw_bmp_width = W, settings.raw_bmp_height = H, settings.raw_bmp_hsize = skip;
    settings.raw_bmp_bpc = c.bpc, settings.raw_bmp_order = c.order, settings.raw_bmp_ralign = 8;
    settings.raw_16bit = false;
    ASSERT_EQ(run(bmp_raw_without_header_read, "plain.raw", f), 0) << r.error_text;
    const std::string info = tiffinfo();
    EXPECT_NE(info.find("Bits/Sample: " + std::to_string(c.bits)), std::string::npos) << info;
    EXPECT_EQ(settings.raw_16bit, c.bits == 16);
    const Rgba d = decoded();
    ASSERT_EQ(d.px.size(), size_t(W * H * 4));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        if (c.bits == 1) {
          const int v = (0xA8 >> y) & (0x80 >> x) ? 255 : 0;
          EXPECT_EQ(px(d, x, y, W), (std::vector<int>{v, v, v, 255})) << x << "," << y;
        } else {
          EXPECT_EQ(px(d, x, y, W), (std::vector<int>{level(x, y, 0), level(x, y, 1), level(x, y, 2), 255}))
              << x << "," << y;
        }
      }
  }
  // No bits per channel, or a size past the gate: no file.
  settings.raw_bmp_bpc = 0;
  EXPECT_EQ(run(bmp_raw_without_header_read, "plain.raw", Bytes(64, 1)), 1);
  settings.raw_bmp_bpc = 8, settings.raw_bmp_width = 2000000000, settings.raw_bmp_height = 2000000000;
  EXPECT_EQ(run(bmp_raw_without_header_read, "plain.raw", Bytes(64, 1)), 1);
  EXPECT_NE(r.error_text.find("too large"), std::string::npos) << r.error_text;
  EXPECT_FALSE(std::filesystem::exists(out));
}

Bytes rgb_file(int W, int H) {
  Bytes f(48, 0);
  f[32] = std::uint8_t(W), f[36] = std::uint8_t(H);
  for (int i = 0; i < W * H; ++i) f.insert(f.end(), {std::uint8_t(60 * i), std::uint8_t(200 - i), std::uint8_t(i * 9), 77});
  return f;
}

TEST_F(RawPixelReaders, RgbWithAlpha) {
  if (!tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and tiffinfo";
  Bytes f = rgb_file(2, 2);
  ASSERT_EQ(f.size(), 64u);
  ASSERT_EQ(run(rgb_read, "a.rgb", f), 0) << r.error_text;
  const Rgba d = decoded();
  ASSERT_EQ(d.px.size(), 16u);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(px(d, i % 2, i / 2, 2), (std::vector<int>{200 - i, i * 9, 77, 60 * i})) << i;
  EXPECT_NE(tiffinfo().find("Extra Samples"), std::string::npos);
  f.push_back(0);
  EXPECT_EQ(run(rgb_read, "a.rgb", f), 1);
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A scanner file: its text header names the size in one of two orders, then ImageData blocks.
Bytes scn_file(bool width_first, int W, int H, const std::vector<unsigned>& blocks, const std::string& sizes = "") {
  Bytes f;
  put_text(f, "<scan><info ");
  if (!sizes.empty()) put_text(f, sizes);
  else if (width_first) put_text(f, "pix width=\"" + std::to_string(W) + "\" height=\"" + std::to_string(H) + "\"");
  else put_text(f, "pix height=\"" + std::to_string(H) + "\" width=\"" + std::to_string(W) + "\"");
  put_text(f, "/></scan>\r\n");
  for (unsigned v : blocks) {
    put_text(f, "ImageData\r\n\r\n");
    for (int i = 0; i < W * H; ++i) put_le16(f, i == 1 ? 0x0ABC : v);
  }
  return f;
}

TEST_F(RawPixelReaders, ScannerFile) {
  if (!tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and tiffinfo";
  for (bool width_first : {true, false}) {
    SCOPED_TRACE(width_first ? "width first" : "height first");
    ASSERT_EQ(run(scn_bio_read, "s.scn", scn_file(width_first, 640, 480, {0x0100, 0x0FF0})), 0) << r.error_text;
    const std::string info = tiffinfo();
    EXPECT_NE(info.find("Image Width: 640 Image Length: 480"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 8"), std::string::npos) << info;
    EXPECT_NE(info.find("Samples/Pixel: 1"), std::string::npos) << info;
    const Rgba d = decoded();
    ASSERT_EQ(d.px.size(), size_t(640 * 480 * 4));
    EXPECT_EQ(px(d, 1, 0, 640)[0], 0xAB);
    EXPECT_EQ(px(d, 5, 300, 640)[0], 0xFF);  // the second block: 0x0FF0 -> 0xFF
  }
  // Hostile sizes and a last block cut short.
  struct Case { const char* sizes; const char* reason; };
  for (const Case& c : {Case{"pix width=\"9999999999\" height=\"9999999999\"", "too large"},
                        Case{"pix width=\"6000\" height=\"6000\"", "more than the file holds"},
                        Case{"pix width=\"abc\" height=\"4\"", "no image size"}}) {
    EXPECT_EQ(run(scn_bio_read, "s.scn", scn_file(true, 4, 4, {1}, c.sizes)), 1) << c.sizes;
    EXPECT_NE(r.error_text.find(c.reason), std::string::npos) << r.error_text;
  }
  Bytes cut = scn_file(true, 8, 8, {0x0FF0});
  cut.resize(cut.size() - 20);
  ASSERT_EQ(run(scn_bio_read, "s.scn", cut), 0) << r.error_text;
  const Rgba d = decoded();
  EXPECT_EQ(px(d, 0, 0, 8)[0], 0xFF);
  EXPECT_EQ(px(d, 7, 7, 8)[0], 0);  // past the data: black
}

Bytes sspl_record(const std::string& fields, const Bytes& rows) {
  Bytes f;
  put_text(f, "BITMAP " + fields);
  f.insert(f.end(), rows.begin(), rows.end());
  return f;
}

TEST_F(RawPixelReaders, BitmapRecordPage) {
  if (!tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and tiffinfo";
  // 16 x 3: rows bottom first; the first byte of a row holds the right eight pixels, bit 0 leftmost.
  Bytes f = {'j', 'u', 'n', 'k'};
  const Bytes rec = sspl_record("0,0,2,3,0,", {0x01, 0x00, 0x00, 0x80, 0xFF, 0xFF});
  f.insert(f.end(), rec.begin(), rec.end());
  ASSERT_EQ(run(spl_read, "p.sspl", f), 0) << r.error_text;
  const std::string info = tiffinfo();
  EXPECT_NE(info.find("Image Width: 16 Image Length: 3"), std::string::npos) << info;
  EXPECT_NE(info.find("CCITT Group 4"), std::string::npos) << info;
  Rgba d = decoded();
  ASSERT_EQ(d.px.size(), size_t(16 * 3 * 4));
  auto white = [&](int x, int y, int W) { return px(d, x, y, W)[0] == 255; };
  for (int x = 0; x < 16; ++x) {
    EXPECT_TRUE(white(x, 0, 16)) << x;             // the file's last row is the top row
    EXPECT_EQ(white(x, 1, 16), x == 7) << x;       // bit 7 of the left byte
    EXPECT_EQ(white(x, 2, 16), x == 8) << x;       // bit 0 of the right byte, the first row read
  }

  // Two records: the page covers both, each lands at its own place.
  f = sspl_record("0, 0, 1, 2, 0,", {0xFF, 0xFF});
  const Bytes second = sspl_record("100, 50, 2, 4, 7,", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F});
  f.insert(f.end(), second.begin(), second.end());
  ASSERT_EQ(run(spl_read, "p.sspl", f), 0) << r.error_text;
  EXPECT_NE(tiffinfo().find("Image Width: 116 Image Length: 54"), std::string::npos) << tiffinfo();
  d = decoded();
  ASSERT_EQ(d.px.size(), size_t(116 * 54 * 4));
  EXPECT_TRUE(white(0, 0, 116));
  EXPECT_TRUE(white(7, 1, 116));
  EXPECT_FALSE(white(100, 53, 116));   // the second record's first (bottom) row is black
  EXPECT_TRUE(white(100, 50, 116));    // its top row: bits 0-3 of the left byte
  EXPECT_FALSE(white(104, 50, 116));
  EXPECT_FALSE(white(108, 50, 116));
  EXPECT_TRUE(white(50, 20, 116));     // outside every record: white

  EXPECT_EQ(run(spl_read, "p.sspl", Bytes{'n', 'o', ' ', 'r', 'e', 'c', 'o', 'r', 'd', 's'}), 1);
  EXPECT_NE(r.error_text.find("no bitmap record"), std::string::npos);
  // Records far wider than their data, or one byte placed 11 million rows down (a page of 1.4 GB).
  for (const char* fields : {"0, 0, 99999999999, 3, 0,", "1004, 11111104, 1, 1, 0,"}) {
    EXPECT_EQ(run(spl_read, "p.sspl", sspl_record(fields, {1, 2, 3})), 1) << fields;
    EXPECT_NE(r.error_text.find("beyond what their data can fill"), std::string::npos) << r.error_text;
  }
  EXPECT_EQ(run(spl_read, "p.sspl", sspl_record("0, 0, 9999999999999, 3, 0,", {1, 2, 3})), 1);
  EXPECT_NE(r.error_text.find("too large"), std::string::npos) << r.error_text;
  EXPECT_FALSE(std::filesystem::exists(out));
}

// Cuts and seeded byte changes of every buffer parser: a result or a reason, never a crash or a
// read past the data (ASan watches).
TEST(RawPixelParsers, DamagedBuffersNeverCrash) {
  PxInitialize();
  const Bytes sspl = [] {
    Bytes f = sspl_record("3, 4, 2, 3, 0,", {1, 2, 3, 4, 5, 6});
    const Bytes more = sspl_record("0,0,1,1,0,", {9});
    f.insert(f.end(), more.begin(), more.end());
    return f;
  }();
  using Parser = std::unique_ptr<TPxBitmap> (*)(const std::uint8_t*, std::size_t, std::string&);
  const std::pair<Parser, Bytes> fixtures[] = {
      {decode_rgb_alpha, rgb_file(3, 2)}, {decode_scn, scn_file(false, 6, 5, {0x1234, 0x0F00})}, {decode_sspl, sspl}};
  for (const auto& [parse, good] : fixtures) {
    std::string why;
    ASSERT_TRUE(parse(good.data(), good.size(), why)) << why;
    for (std::size_t n = 0; n < good.size(); ++n) {
      const Bytes cut(good.begin(), good.begin() + std::ptrdiff_t(n));
      why.clear();
      if (!parse(cut.data(), cut.size(), why)) EXPECT_FALSE(why.empty()) << n;
    }
    std::uint32_t seed = 99;
    for (int k = 0; k < 300; ++k) {
      Bytes bad = good;
      for (int j = 0; j < 3; ++j) {
        seed = seed * 1103515245 + 12345;
        bad[(seed >> 8) % bad.size()] = std::uint8_t(seed >> 24);
      }
      why.clear();
      if (!parse(bad.data(), bad.size(), why)) EXPECT_FALSE(why.empty());
    }
  }
}

}  // namespace
}  // namespace pav
