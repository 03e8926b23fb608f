/*
 * Exercises GIF LZW compression and decompression through round trips, hand-packed code streams,
 * damaged input and exchange with ImageMagick's convert. Synthetic index images go through
 * GIFLZWCompress and GIFLZWDecompress, which share a layout of one minimum code size byte,
 * length-prefixed sub-blocks and a zero terminator. The decoder takes a position by reference, and
 * the tests check where it ends up as well as the pixels. Both calls take height before width, the
 * reverse of the Indexes helper. Tests that need convert skip themselves when it is absent.
 */
#include "imagecore/codecs/gif/gif_lzw.h"

#include <gtest/gtest.h>

#include <random>

#include "imagecore/codecs/tests/codec_fixture.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace gif_lzw_test {

using testing::HaveTool;
using testing::RunTool;
using testing::TempDir;

// Kind 0 gives random indexes, which compress badly and grow the code table quickly; other kinds
// give 5 by 3 cells along diagonal bands, whose repeats build long strings. With bits 2, x = 12
// and y = 7 the pattern yields (2 + 2) % 4 = 0. The same seed gives the same image.
std::vector<uint8_t> Indexes(int w, int h, int bits, int kind, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(size_t(w) * h);
  const int n = 1 << bits;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      v[size_t(y) * w + x] = uint8_t(kind == 0 ? rng() % n : ((x / 5 + y / 3) % n));
  return v;
}

TEST(GIFLZW, RoundTripsEveryDepthAndInterlace) {
  for (int bits = 1; bits <= 8; ++bits)
    for (bool interlaced : {false, true})
      for (int kind : {0, 1}) {
        SCOPED_TRACE(::testing::Message() << bits << " " << interlaced << " " << kind);
        // 203 is not a multiple of 8, so the interlace passes have unequal lengths: 26, 25, 51 and
        // 101 rows.
        const int w = 301, h = 203;
        const auto pix = Indexes(w, h, bits, kind, uint32_t(bits));
        std::vector<uint8_t> coded = {0xAA};  // something before the data
        GIFLZWCompress(coded, h, w, interlaced, pix, bits);
        // The 0xAA byte holds index 0, so the minimum code size lands at index 1. One-bit images
        // are still written with size 2.
        EXPECT_EQ(coded[1], bits <= 1 ? 2 : bits);
        coded.push_back(0x3B);
        size_t pos = 1;
        std::vector<uint8_t> back(pix.size(), 0);
        ASSERT_TRUE(GIFLZWDecompress(coded, pos, h, w, interlaced, back));
        // Decoding must consume the block terminator and stop exactly on the 0x3B added above,
        // since a caller continues parsing from there.
        EXPECT_EQ(pos, coded.size() - 1);
        EXPECT_EQ(back, pix);
      }
}

TEST(GIFLZW, InterlacedRowsComeInPassOrder) {
  // Height 5: rows 0, 4, 2, 1, 3. Encoded without interlace, row k of the data holds k.
  const std::vector<uint8_t> data = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
  std::vector<uint8_t> coded;
  GIFLZWCompress(coded, 5, 2, false, data, 3);
  size_t pos = 0;
  std::vector<uint8_t> back(10);
  ASSERT_TRUE(GIFLZWDecompress(coded, pos, 5, 2, true, back));
  // The third row of data (2, 2) belongs to row 2, the second (1, 1) to row 4 and the last (4, 4)
  // to row 3.
  EXPECT_EQ(back, (std::vector<uint8_t>{0, 0, 3, 3, 2, 2, 4, 4, 1, 1}));
}

// Packs codes least significant bit first into one sub-block stream.
std::vector<uint8_t> Pack(int min_size, const std::vector<std::pair<int, int>>& codes) {
  std::vector<uint8_t> bytes;
  // At most 7 bits stay pending between codes, so a 12-bit code needs 19 bits at most and fits.
  // Codes 4, 1, 7 at width 3 accumulate to 0x1CC: byte 0xCC goes out and one bit remains.
  uint32_t acc = 0;
  int n = 0;
  for (auto [code, width] : codes) {
    acc |= uint32_t(code) << n;
    n += width;
    while (n >= 8) {
      bytes.push_back(uint8_t(acc));
      acc >>= 8;
      n -= 8;
    }
  }
  if (n) bytes.push_back(uint8_t(acc));
  std::vector<uint8_t> out = {uint8_t(min_size)};
  // A sub-block's length is a single byte, so the data is cut into runs of at most 255. The zero
  // length pushed after the loop ends the stream.
  for (size_t at = 0; at < bytes.size(); at += 255) {
    const size_t len = std::min<size_t>(255, bytes.size() - at);
    out.push_back(uint8_t(len));
    out.insert(out.end(), bytes.begin() + at, bytes.begin() + at + len);
  }
  out.push_back(0);
  return out;
}

TEST(GIFLZW, BadStreamsFailWithThePositionUnchanged) {
  std::vector<uint8_t> pix(64);
  for (uint8_t min : {1, 10, 0, 255}) {
    const std::vector<uint8_t> s = {min, 2, 0x44, 0x01, 0};
    size_t pos = 0;
    EXPECT_FALSE(GIFLZWDecompress(s, pos, 8, 8, false, pix)) << int(min);
    EXPECT_EQ(pos, 0u);
  }
  struct Case { const char* what; std::vector<std::pair<int, int>> codes; };
  // With minimum size 2, clear is 4, end is 5 and the first free code is 6. After the clear,
  // literal 1 adds no entry, so 7 lies beyond even the code about to be defined. The second stream
  // ends with all 64 pixels still missing.
  for (const Case& c : {
           Case{"code above next free", {{4, 3}, {1, 3}, {7, 3}, {1, 3}, {1, 3}}},
           Case{"end right after clear with data left", {{4, 3}, {5, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}}},
       }) {
    const auto s = Pack(2, c.codes);
    size_t pos = 0;
    EXPECT_FALSE(GIFLZWDecompress(s, pos, 8, 8, false, pix)) << c.what;
    EXPECT_EQ(pos, 0u) << c.what;
  }
  // Truncated data and junk: the image is partly filled, never overrun.
  std::vector<uint8_t> coded;
  const auto img = Indexes(97, 61, 8, 0, 3);
  GIFLZWCompress(coded, 61, 97, false, img, 8);
  std::mt19937 rng(2);
  for (int i = 0; i < 300; ++i) {
    // Odd rounds cut the stream to a random prefix, possibly empty, which is why the bit flip
    // below checks for that before taking a modulus.
    auto broken = i % 2 ? std::vector<uint8_t>(coded.begin(), coded.begin() + rng() % coded.size())
                        : coded;
    if (!broken.empty()) broken[rng() % broken.size()] ^= uint8_t(1 << (rng() % 8));
    std::vector<uint8_t> out(img.size());
    size_t pos = 0;
    // The result is ignored because a flipped bit can still leave a decodable stream; only the
    // final position is checked.
    GIFLZWDecompress(broken, pos, 61, 97, rng() % 2, out);
    EXPECT_LE(pos, broken.size());
  }
  size_t pos = 0;
  std::vector<uint8_t> tiny(3);
  EXPECT_FALSE(GIFLZWDecompress(coded, pos, 61, 97, false, tiny));  // buffer too small
}

TEST(GIFLZW, FullTableWithoutClearKeepsDecoding) {
  // Min size 2: literals 0-3, clear 4, end 5. Fill the table to 4096 entries with literal
  // codes, then send two more codes without a clear (a deferred clear).
  std::vector<std::pair<int, int>> codes = {{4, 3}};
  int next = 6, width = 3;
  std::vector<uint8_t> expect;
  // The first code after a clear adds no entry, so next reaches 4096 at i = 4090. The second
  // condition forces one further literal, i = 4091, with the table already full.
  for (int i = 0; next < 4096 || i < 4092; ++i) {
    codes.push_back({i % 4, width});
    expect.push_back(uint8_t(i % 4));
    if (i > 0 && next < 4096) {
      ++next;
      // Width grows as soon as next no longer fits: after i = 2 next is 8, so i = 3 is sent with 4
      // bits. It stays at 12 once the table is full.
      if (next == (1 << width) && width < 12) ++width;
    }
  }
  codes.push_back({2, 12});
  codes.push_back({3, 12});
  expect.push_back(2);
  expect.push_back(3);
  codes.push_back({5, 12});
  // Each code is a literal worth one pixel, so the image is a single row as long as the expected
  // output.
  const int w = int(expect.size());
  std::vector<uint8_t> out(expect.size());
  size_t pos = 0;
  const auto s = Pack(2, codes);
  ASSERT_TRUE(GIFLZWDecompress(s, pos, 1, w, false, out));
  EXPECT_EQ(out, expect);
}

// A minimal GIF walk: the first image's palette and LZW data position.
struct GifImage {
  int w = 0, h = 0;
  bool interlaced = false;
  std::vector<uint8_t> palette;
  size_t data = 0;
};

bool ParseGif(const std::vector<uint8_t>& f, GifImage& g) {
  if (f.size() < 13 || f[0] != 'G') return false;
  // The signature takes 6 bytes and the screen descriptor 7, so a global palette or the first
  // block starts at 13.
  size_t p = 13;
  if (f[10] & 0x80) {
    // The low three flag bits encode the entry count as a power of two: 7 gives 3 << 8 = 768
    // bytes, or 256 RGB entries.
    const size_t n = size_t(3) << ((f[10] & 7) + 1);
    g.palette.assign(f.begin() + 13, f.begin() + 13 + n);
    p += n;
  }
  while (p < f.size()) {
    if (f[p] == 0x21) {
      // Steps over the introducer and label, then hops from one length byte to the next until a
      // zero length, which the increment after the loop consumes.
      p += 2;
      while (p < f.size() && f[p]) p += f[p] + 1;
      ++p;
    } else if (f[p] == 0x2C && p + 10 <= f.size()) {
      g.w = f[p + 5] | f[p + 6] << 8;
      g.h = f[p + 7] | f[p + 8] << 8;
      const uint8_t flags = f[p + 9];
      g.interlaced = flags & 0x40;
      p += 10;
      // A local palette replaces the global one, and the image data then starts after it.
      if (flags & 0x80) {
        const size_t n = size_t(3) << ((flags & 7) + 1);
        g.palette.assign(f.begin() + p, f.begin() + p + n);
        p += n;
      }
      // Points at the minimum code size byte, where GIFLZWDecompress expects to begin.
      g.data = p;
      return true;
    } else {
      return false;
    }
  }
  return false;
}

TEST(GIFLZW, DecodesImageMagickGifs) {
  if (!HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "convert missing";
  TempDir dir;
  for (const char* colors : {"2", "16", "256"})
    for (bool interlace : {false, true}) {
      SCOPED_TRACE(::testing::Message() << colors << " colours, interlace " << interlace);
      ASSERT_EQ(RunTool({"convert", "-size", "233x151", "-seed", "6", "plasma:", "+dither", "-colors",
                         colors, "-interlace", interlace ? "GIF" : "none", dir / "a.gif"}), 0);
      ASSERT_EQ(RunTool({"convert", dir / "a.gif", "-depth", "8", "rgb:" + (dir / "ref")}), 0);
      const auto file = testing::ReadFile(dir / "a.gif");
      GifImage g;
      ASSERT_TRUE(ParseGif(file, g));
      // Confirms that convert honoured the interlace option, otherwise both passes could test the
      // same row order.
      ASSERT_EQ(g.interlaced, interlace);
      std::vector<uint8_t> idx(size_t(g.w) * g.h);
      size_t pos = g.data;
      ASSERT_TRUE(GIFLZWDecompress(file, pos, g.h, g.w, g.interlaced, idx));
      EXPECT_EQ(file[pos], 0x3B);  // the trailer follows the image
      std::vector<uint8_t> rgb;
      for (uint8_t i : idx) {
        // Index i reads palette bytes i * 3 to i * 3 + 2, so the last of them must exist before
        // the copy.
        ASSERT_LT(size_t(i) * 3 + 2, g.palette.size());
        rgb.insert(rgb.end(), g.palette.begin() + i * 3, g.palette.begin() + i * 3 + 3);
      }
      EXPECT_EQ(rgb, testing::ReadFile(dir / "ref"));
    }
}

// What we encode, ImageMagick decodes to the same indexes (read back through a grey palette).
TEST(GIFLZW, EncodedImagesDecodeInImageMagick) {
  if (!HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "convert missing";
  TempDir dir;
  for (int bits : {1, 4, 8})
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(::testing::Message() << bits << " " << interlaced);
      const int w = 157, h = 89;
      const auto pix = Indexes(w, h, bits, 0, 4);
      // The packed byte sets the global palette flag and stores bits - 1 as its size: bits 4 gives
      // 0x83, meaning 16 entries.
      std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8),
                                uint8_t(h), uint8_t(h >> 8), uint8_t(0x80 | (bits - 1)), 0, 0};
      for (int i = 0; i < (1 << bits); ++i) {
        // Spreads the indexes evenly over 0 to 255 so each has its own grey. At 4 bits, index 5
        // becomes 5 * 255 / 15 = 85.
        const uint8_t g = uint8_t(bits == 8 ? i : i * 255 / ((1 << bits) - 1));
        f.insert(f.end(), {g, g, g});
      }
      f.insert(f.end(), {0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h),
                         uint8_t(h >> 8), uint8_t(interlaced ? 0x40 : 0)});
      GIFLZWCompress(f, h, w, interlaced, pix, bits);
      f.push_back(0x3B);
      testing::WriteFile(dir / "ours.gif", f);
      ASSERT_EQ(RunTool({"convert", dir / "ours.gif", "-depth", "8", "gray:" + (dir / "back")}), 0);
      const auto back = testing::ReadFile(dir / "back");
      ASSERT_EQ(back.size(), pix.size());
      size_t wrong = 0;
      // Applies the same grey formula as the palette, so a mismatch means a pixel came back with a
      // different index. The size check above keeps back[i] in range.
      for (size_t i = 0; i < pix.size(); ++i)
        wrong += back[i] != uint8_t(bits == 8 ? pix[i] : pix[i] * 255 / ((1 << bits) - 1));
      EXPECT_EQ(wrong, 0u);
    }
}

}  // namespace gif_lzw_test
}  // namespace pav
