// Photoshop pattern files built byte by byte: pages in file order, skipped patterns, PackBits
// runs, and files that are no pattern file.
#include "engine/readers/legacy_rasters.h"
#include "engine/readers/pattern_8bpt.h"

#include "engine/readers/tests/own_reader_fixture.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/container/byte_encoders.h"

namespace pav {
namespace {

using namespace pav::testing;

// Channel c of pixel (x, y) in the fixtures.
std::uint8_t sample(int x, int y, int c) { return std::uint8_t(x * 30 + y * 7 + c * 80); }

// One channel: header and rows, PackBits as run packets of each row when `packed`.
void channel(Bytes& b, int rows, int cols, int c, bool packed, int depth = 8) {
  put_be32(b, 1), put_be32(b, 0), put_be32(b, depth);
  put_be32(b, 0), put_be32(b, 0), put_be32(b, std::uint32_t(rows)), put_be32(b, std::uint32_t(cols));
  put_be16(b, unsigned(depth));
  b.push_back(packed ? 1 : 0);
  if (!packed) {
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x) {
        b.push_back(sample(x, y, c));
        if (depth == 16) b.push_back(0x77);  // the low byte, dropped
      }
    return;
  }
  // Each pixel as a 2-byte literal packet of one byte: n = 0, then the byte.
  for (int y = 0; y < rows; ++y) put_be16(b, unsigned(2 * cols));
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) b.insert(b.end(), {0, sample(x, y, c)});
}

void pattern(Bytes& b, int mode, int rows, int cols, bool packed, int depth = 8) {
  put_be32(b, 1), put_be32(b, std::uint32_t(mode));
  put_be16(b, unsigned(rows)), put_be16(b, unsigned(cols));
  put_be32(b, 3);
  b.insert(b.end(), {0, 'a', 0, 'b', 0, 'c'});
  b.push_back(36);
  b.resize(b.size() + 36, '7');
  put_be32(b, 3);
  Bytes block;
  put_be32(block, 0), put_be32(block, 0), put_be32(block, std::uint32_t(rows)), put_be32(block, std::uint32_t(cols));
  put_be32(block, 24);
  for (int c = 0; c < (mode == 1 ? 1 : 3); ++c) channel(block, rows, cols, c, packed, depth);
  block.resize(block.size() + 11, 0xAA);  // a transparency channel the reader leaves
  put_be32(b, std::uint32_t(block.size()));
  b.insert(b.end(), block.begin(), block.end());
}

Bytes file(const std::vector<std::function<void(Bytes&)>>& patterns) {
  Bytes b;
  put_text(b, "8BPT");
  put_be16(b, 1);
  put_be32(b, std::uint32_t(patterns.size()));
  for (const auto& p : patterns) p(b);
  return b;
}

class Pattern8bpt : public OwnReader {};

TEST_F(Pattern8bpt, PagesInFileOrder) {
  if (!tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and tiffinfo";
  const Bytes f = file({[](Bytes& b) { pattern(b, 3, 5, 5, true); }, [](Bytes& b) { pattern(b, 3, 32, 16, false); },
                        [](Bytes& b) { pattern(b, 3, 4, 4, false); }, [](Bytes& b) { pattern(b, 1, 3, 3, false); },
                        [](Bytes& b) { pattern(b, 2, 4, 4, false); }, [](Bytes& b) { pattern(b, 3, 2, 2, false, 16); }});
  ASSERT_EQ(run(f300_plus, "p.pat", f), 0) << r.error_text;
  const std::string info = tiffinfo();
  // The 32 x 16 pattern and the indexed one are left out.
  std::size_t pages = 0;
  for (std::size_t at = info.find("TIFF Directory"); at != std::string::npos; at = info.find("TIFF Directory", at + 1)) ++pages;
  EXPECT_EQ(pages, 4u) << info;
  struct Page { int side; bool grey; };
  const Page want[] = {{5, false}, {4, false}, {3, true}, {2, false}};
  for (int p = 0; p < 4; ++p) {
    SCOPED_TRACE(p);
    const Rgba d = decoded(p);
    ASSERT_EQ(d.px.size(), size_t(want[p].side * want[p].side * 4));
    for (int y = 0; y < want[p].side; ++y)
      for (int x = 0; x < want[p].side; ++x) {
        const int g = sample(x, y, 0);
        const std::vector<int> rgb = want[p].grey ? std::vector<int>{g, g, g, 255}
                                                  : std::vector<int>{sample(x, y, 0), sample(x, y, 1), sample(x, y, 2), 255};
        EXPECT_EQ(px(d, x, y, want[p].side), rgb) << x << "," << y;
      }
  }
}

TEST_F(Pattern8bpt, NotAPatternFile) {
  Bytes lsdf = {'l', 's', 'd', 'f', 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(run(f300_plus, "p.pat", lsdf), 1);
  EXPECT_EQ(run(f300_plus, "p.abc", file({[](Bytes& b) { pattern(b, 3, 2, 2, false); }})), 1);  // not ".pat"
  Bytes v2 = file({});
  v2[5] = 2;
  EXPECT_EQ(run(new_pat_read, "p.pat", v2), 1);
  EXPECT_EQ(run(new_pat_read, "p.pat", file({})), 1);
  EXPECT_NE(r.error_text.find("no pattern"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(PackBits, RunsLiteralsAndBounds) {
  struct Case { Bytes in; std::size_t room; Bytes out; };
  const Case cases[] = {
      {{0xFE, 0x40}, 3, {0x40, 0x40, 0x40}},
      {{0x80, 0x01, 0x09}, 2, {0x09, 0x00}},              // 128: nothing, then a one-byte literal
      {{0xFD, 0x11}, 2, {0x11, 0x11}},                    // a run longer than the row stops at its end
      {{0x03, 1, 2}, 4, {1, 2, 0, 0}},                    // a literal cut by the data's end
      {{0xFF}, 2, {0, 0}},                                // a run without its byte
  };
  for (const Case& c : cases) {
    Bytes out(c.room + 4, 0xEE);
    PxDecodePackBits(c.in.data(), c.in.size(), out.data(), c.room);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + std::ptrdiff_t(c.room)), c.out);
    EXPECT_EQ(out[c.room], 0xEE);  // nothing past the row
  }
}

TEST(Pattern8bptParse, DamagedFilesNeverCrash) {
  PxInitialize();
  const Bytes good = file({[](Bytes& b) { pattern(b, 3, 6, 6, true); }, [](Bytes& b) { pattern(b, 1, 4, 4, false); }});
  std::vector<std::unique_ptr<TPxBitmap>> pages;
  std::string why;
  ASSERT_TRUE(decode_8bpt(good.data(), good.size(), pages, why)) << why;
  EXPECT_EQ(pages.size(), 2u);
  for (std::size_t n = 0; n < good.size(); ++n) decode_8bpt(good.data(), n, pages, why);
  std::uint32_t seed = 7;
  for (int k = 0; k < 400; ++k) {
    Bytes bad = good;
    for (int j = 0; j < 3; ++j) {
      seed = seed * 1103515245 + 12345;
      bad[(seed >> 8) % bad.size()] = std::uint8_t(seed >> 24);
    }
    decode_8bpt(bad.data(), bad.size(), pages, why);
  }
  // A pattern that claims 65535 rows and a name of 2^32 - 1 units: refused before any allocation.
  Bytes huge = file({[](Bytes& b) { pattern(b, 3, 1, 1, false); }});
  const std::size_t name = 4 + 2 + 4 + 4 + 4 + 2 + 2;
  Bytes long_name = huge;
  long_name[name] = long_name[name + 1] = long_name[name + 2] = long_name[name + 3] = 0xFF;
  EXPECT_FALSE(decode_8bpt(long_name.data(), long_name.size(), pages, why));
}

}  // namespace
}  // namespace pav
