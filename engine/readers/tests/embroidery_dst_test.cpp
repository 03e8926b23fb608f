// DST embroidery built byte by byte: canvas size and shift, pen widths, thread colours, records
// that draw nothing, record counts at the file's end, and designs that run past the extents.
#include "engine/readers/embroidery_dst.h"

#include <cmath>

#include "engine/readers/tests/own_reader_fixture.h"
#include "imagecore/container/bitmap.h"

namespace pav {
namespace {

using namespace pav::testing;

// The 512-byte header with the four extents written as "+X:  100" (blanks before the digits).
Bytes header(int px, int mx, int py, int my) {
  std::string h = "LA:TEST            \r";
  auto field = [](const char* label, int v) {
    std::string n = std::to_string(v);
    return std::string(label) + ":" + std::string(5 - n.size(), ' ') + n + "\r";
  };
  h += field("+X", px) + field("-X", mx) + field("+Y", py) + field("-Y", my);
  h.resize(512, ' ');
  return {h.begin(), h.end()};
}

// One record of displacement (dx, dy) (|d| <= 121) in balanced ternary over the bit table.
void record(Bytes& b, int dx, int dy, std::uint8_t kind = kDstStitch) {
  std::uint8_t r[3] = {0, 0, std::uint8_t(kind & 0xC3)};
  // Bit masks of +w and -w for weight index k (1, 3, 9, 27, 81) in byte k / 2.
  struct Bit { int byte; std::uint8_t plus, minus; };
  const Bit xb[5] = {{0, 0x01, 0x02}, {1, 0x01, 0x02}, {0, 0x04, 0x08}, {1, 0x04, 0x08}, {2, 0x04, 0x08}};
  const Bit yb[5] = {{0, 0x80, 0x40}, {1, 0x80, 0x40}, {0, 0x20, 0x10}, {1, 0x20, 0x10}, {2, 0x20, 0x10}};
  for (auto [v, bits] : {std::pair{dx, xb}, std::pair{dy, yb}})
    for (int k = 0; k < 5; ++k) {
      int d = ((v % 3) + 3) % 3;
      if (d == 2) d = -1;
      if (d == 1) r[bits[k].byte] |= bits[k].plus;
      if (d == -1) r[bits[k].byte] |= bits[k].minus;
      v = (v - d) / 3;
    }
  b.insert(b.end(), r, r + 3);
}

// RGBA of pixel (x, y) of a decode W pixels wide.
std::vector<int> at(const Rgba& d, int W, int x, int y) { return px(d, x, y, W); }

class EmbroideryDst : public OwnReader {
 protected:
  Rgba draw(const Bytes& f, int zoom = 100) {
    settings.vector_zoom = zoom;
    EXPECT_EQ(run(dst_read_new, "d.dst", f), 0) << r.error_text;
    return decoded();
  }
  std::string size() {
    const std::string info = tiffinfo();
    const std::size_t at = info.find("Image Width: ");
    return at == std::string::npos ? info : info.substr(at, info.find('\n', at) - at);
  }
};

TEST(DstRecords, BitTableInBothDirections) {
  for (int dx : {-121, -80, -41, -1, 0, 1, 2, 13, 40, 121})
    for (int dy : {-121, -3, 0, 5, 99}) {
      Bytes f = header(1, 1, 1, 1);
      record(f, dx, dy);
      TDstDesign d;
      std::string why;
      ASSERT_TRUE(dst_decode(f.data(), f.size(), d, why)) << why;
      ASSERT_EQ(d.records.size(), 1u);
      EXPECT_EQ(d.records[0].dx, dx);
      EXPECT_EQ(d.records[0].dy, dy);
      EXPECT_EQ(d.records[0].kind, kDstStitch);
    }
}

TEST_F(EmbroideryDst, CanvasShiftAndPenWidths) {
  if (!tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and tiffinfo";
  Bytes f = header(100, 100, 50, 50);
  record(f, 20, 0);
  Rgba d = draw(f);
  EXPECT_EQ(size(), "Image Width: 203 Image Length: 103");
  EXPECT_EQ(at(d, 203, 101, 51), (std::vector<int>{0, 0, 139, 255}));  // the start, one pixel in
  EXPECT_EQ(at(d, 203, 115, 51), (std::vector<int>{0, 0, 139, 255}));
  EXPECT_EQ(at(d, 203, 99, 51), (std::vector<int>{255, 255, 255, 255}));

  struct Case { int zoom, pen; };
  for (const Case& c : {Case{74, 1}, Case{75, 2}, Case{125, 2}, Case{200, 4}}) {
    d = draw(f, c.zoom);
    const int W = int(d.px.size() / 4) / (int(std::nearbyint(102 * c.zoom / 100.0)) + 1);
    const int col = 1 + int(std::nearbyint(100 * c.zoom / 100.0)) + 5;
    int rows = 0;
    for (std::size_t i = 0; i < d.px.size() / 4 / std::size_t(W); ++i) rows += at(d, W, col, int(i))[0] != 255;
    EXPECT_EQ(rows, c.pen) << "zoom " << c.zoom;
  }
}

TEST_F(EmbroideryDst, ThreadColoursAndRecordsThatDrawNothing) {
  if (!tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and tiffinfo";
  const std::vector<std::vector<int>> palette = {
      {0, 0, 139},   {101, 67, 33},  {8, 69, 126},  {152, 105, 96}, {205, 91, 69},  {184, 134, 11},
      {47, 79, 79},  {49, 0, 98},    {189, 183, 107}, {85, 104, 50}, {3, 192, 60},  {231, 84, 128},
      {233, 150, 122}, {86, 3, 25},  {255, 168, 18}, {255, 20, 147}};
  Bytes f = header(200, 0, 20, 20);  // start at (100, 20), shifted to (101, 21)
  record(f, -100, 0, kDstJump);      // to x = 0 without a line
  for (int k = 0; k < 17; ++k) {
    if (k) record(f, 0, 0, kDstColourChange);
    record(f, 10, 0);
  }
  record(f, 0, 10, kDstJump);
  record(f, 5, 0, 0x43);  // no kind of the table: moves only
  record(f, 5, 0);
  Rgba d = draw(f, 100);
  const int W = 203;
  for (int k = 0; k < 16; ++k) {
    std::vector<int> want = palette[std::size_t(k)];
    want.push_back(255);
    EXPECT_EQ(at(d, W, 1 + 10 * k + 5, 21), want) << "thread " << k;
  }
  const std::vector<int> white = {255, 255, 255, 255};
  EXPECT_NE(at(d, W, 1 + 160 + 5, 21), white);  // the 17th thread: a colour of the fixed generator
  // Neither the jump up nor the 0x43 move along row 11 draws.
  for (int y = 12; y < 20; ++y) EXPECT_EQ(at(d, W, 171, y), white) << y;
  // (x 175 is the round cap of the stitch that starts at 176.)
  for (int x = 168; x < 175; ++x) EXPECT_EQ(at(d, W, x, 11), white) << x;
  EXPECT_NE(at(d, W, 1 + 170 + 5 + 2, 11), white);  // the last stitch starts where they ended
  // The same file draws alike.
  const Rgba again = draw(f, 100);
  EXPECT_EQ(again.px, d.px);
}

TEST_F(EmbroideryDst, FileEndsAndDesignsPastTheExtents) {
  if (!tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and tiffinfo";
  Bytes f = header(20, 20, 10, 10);
  for (int i = 0; i < 3; ++i) record(f, 5, 0);
  TDstDesign design;
  std::string why;
  Bytes one = f;
  one.push_back(0);
  ASSERT_TRUE(dst_decode(one.data(), one.size(), design, why));
  EXPECT_EQ(design.records.size(), 3u);
  Bytes two = one;
  two.push_back(0);
  EXPECT_EQ(run(dst_read_new, "d.dst", two), 1);
  EXPECT_NE(r.error_text.find("cut off"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(run(dst_read_new, "d.dst", Bytes(511, ' ')), 1);
  Bytes bad = header(20, 20, 10, 10);
  bad[23] = 'x';  // inside the +X number
  EXPECT_EQ(run(dst_read_new, "d.dst", bad), 1);
  EXPECT_NE(r.error_text.find("+X"), std::string::npos) << r.error_text;

  // No extents: one white pixel, and the read succeeds.
  Bytes none(512, ' ');
  record(none, 5, 5);
  Rgba d = draw(none);
  EXPECT_EQ(size(), "Image Width: 1 Image Length: 1");
  EXPECT_EQ(at(d, 1, 0, 0), (std::vector<int>{255, 255, 255, 255}));

  // A design reaching x = -30 is drawn 31 px further right; the canvas keeps the header's size
  // and the part past its right edge is clipped.
  f = header(10, 10, 10, 10);  // start at (10, 10)
  record(f, -40, 0);
  record(f, 120, 0);
  record(f, 0, 0, kDstColourChange);
  d = draw(f);
  EXPECT_EQ(size(), "Image Width: 23 Image Length: 23");
  EXPECT_NE(at(d, 23, 1, 11), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_NE(at(d, 23, 22, 11), (std::vector<int>{255, 255, 255, 255}));
}

TEST(DstParse, DamagedFilesNeverCrash) {
  PxInitialize();
  Bytes good = header(30, 30, 30, 30);
  for (int i = 0; i < 40; ++i) record(good, (i * 37) % 121 - 60, (i * 11) % 121 - 60, i % 7 ? kDstStitch : kDstColourChange);
  std::uint32_t seed = 5;
  for (int k = 0; k < 200; ++k) {
    Bytes bad = good;
    for (int j = 0; j < 3; ++j) {
      seed = seed * 1103515245 + 12345;
      bad[(seed >> 8) % bad.size()] = std::uint8_t(seed >> 24);
    }
    TDstDesign d;
    std::string why;
    if (dst_decode(bad.data(), bad.size() - (k % 3), d, why)) dst_draw(d, 100, why);
  }
  // Huge extents and zooms: the canvas gate answers.
  TDstDesign d;
  d.width = d.height = 199998;
  std::string why;
  EXPECT_EQ(dst_draw(d, 100000, why), nullptr);
  EXPECT_NE(why.find("too large"), std::string::npos) << why;
}

}  // namespace
}  // namespace pav
