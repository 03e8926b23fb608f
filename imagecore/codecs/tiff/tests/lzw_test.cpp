#include "imagecore/codecs/tiff/lzw.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "imagecore/codecs/tests/codec_fixture.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

using testing::HaveTool;
using testing::RunTool;
using testing::TempDir;

std::vector<uint8_t> Encode(const std::vector<uint8_t>& data, size_t row) {
  std::vector<uint8_t> out;
  TIFFLZWEncodeId id;
  for (size_t at = 0; at < data.size(); at += row)
    TIFFLZWCompress(std::span(data).subspan(at, std::min(row, data.size() - at)), out, id);
  TIFFLZWCompressEnd(out, id);
  EXPECT_FALSE(id);
  return out;
}

// Decodes line by line; returns the bytes, or an empty vector on a corrupt stream.
std::vector<uint8_t> Decode(std::span<const uint8_t> strip, size_t line, size_t lines,
                            int fill_order = 1, size_t* valid = nullptr) {
  std::vector<uint8_t> out;
  TIFFLZWDecodeId id;
  size_t total = 0;
  for (size_t y = 0; y < lines; ++y) {
    const TIFFLZWLine l = TIFFLZWDecompress(strip, line, id, fill_order);
    if (!l.data) return {};
    out.insert(out.end(), l.data, l.data + line);
    total += l.valid;
  }
  if (valid) *valid = total;
  return out;
}

std::vector<uint8_t> Pattern(size_t n, int kind, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  if (kind == 4) {  // runs of 1 to 3000 bytes of few values, across many table resets
    for (size_t i = 0; i < n;) {
      const uint8_t value = uint8_t(rng() % 4 * 85);
      for (size_t k = rng() % 3000 + 1; k > 0 && i < n; --k) v[i++] = value;
    }
    return v;
  }
  for (size_t i = 0; i < n; ++i) {
    switch (kind) {
      case 0: v[i] = uint8_t(rng()); break;                           // noise: many clears
      case 1: v[i] = 0; break;                                        // one long run
      case 2: v[i] = uint8_t((i / 7) % 5 * 40 + (rng() % 3)); break;  // runs with noise
      default: v[i] = uint8_t(i * 31 / 17); break;                    // ramp
    }
  }
  return v;
}

TEST(TIFFLZW, RoundTripsStructuredAndRandomData) {
  struct Case { size_t size, row; int kind; };
  for (const Case c : {Case{1, 1, 0}, Case{100000, 333, 0}, Case{250000, 1000, 1},
                       Case{120000, 517, 2}, Case{70001, 70001, 3}, Case{5000, 1, 2},
                       Case{3000000, 3720, 4}}) {
    SCOPED_TRACE(::testing::Message() << c.size << "/" << c.row << "/" << c.kind);
    const auto data = Pattern(c.size, c.kind, 7);
    const auto coded = Encode(data, c.row);
    const size_t lines = (c.size + c.row - 1) / c.row;
    size_t valid = 0;
    auto back = Decode(coded, c.row, lines, 1, &valid);
    ASSERT_EQ(valid, c.size);
    back.resize(c.size);
    EXPECT_EQ(back, data);
    // Lines of another size cut strings at other places and carry them over.
    auto other = Decode(coded, 7, (c.size + 6) / 7);
    other.resize(c.size);
    EXPECT_EQ(other, data);
  }
}

TEST(TIFFLZW, EmptyStreamIsClearThenEOI) {
  std::vector<uint8_t> out;
  TIFFLZWEncodeId id;
  TIFFLZWCompressEnd(out, id);
  // 256 and 257 in 9 bits each, most significant bit first, padded.
  EXPECT_EQ(out, (std::vector<uint8_t>{0x80, 0x40, 0x40}));
}

TEST(TIFFLZW, FillOrder2IsBitReversedData) {
  const auto data = Pattern(30000, 2, 3);
  auto coded = Encode(data, 300);
  for (auto& b : coded) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r |= uint8_t(((b >> i) & 1) << (7 - i));
    b = r;
  }
  EXPECT_EQ(Decode(coded, 300, 100, 2), data);
}

TEST(TIFFLZW, StreamWithoutLeadingClearDecodes) {
  const auto data = Pattern(3000, 2, 5);
  auto coded = Encode(data, 3000);
  // Drop the leading 9-bit Clear by shifting the whole stream left by 9 bits.
  std::vector<uint8_t> shifted(coded.size(), 0);
  for (size_t bit = 9; bit < coded.size() * 8; ++bit)
    if (coded[bit / 8] >> (7 - bit % 8) & 1) shifted[(bit - 9) / 8] |= uint8_t(0x80 >> (bit - 9) % 8);
  EXPECT_EQ(Decode(shifted, 3000, 1), data);
}

TEST(TIFFLZW, TruncatedOrCorruptStripsEndCleanly) {
  const auto data = Pattern(50000, 2, 11);
  const auto coded = Encode(data, 500);
  // Cut anywhere: the decoder stops at the strip's end, what came before is right.
  for (size_t cut : {size_t(0), size_t(1), size_t(2), coded.size() / 3, coded.size() - 1}) {
    SCOPED_TRACE(cut);
    const std::vector<uint8_t> part(coded.begin(), coded.begin() + cut);
    size_t valid = 0;
    const auto back = Decode(part, 500, 100, 1, &valid);
    ASSERT_EQ(back.size(), 50000u);
    if (cut <= coded.size() / 3) EXPECT_LT(valid, data.size());
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + valid, data.begin()));
    EXPECT_TRUE(std::all_of(back.begin() + valid, back.end(), [](uint8_t b) { return b == 0; }));
  }
  // A Clear followed by a code outside the table is an error, and stays one.
  const std::vector<uint8_t> bad = {0x80, 0x7F, 0xC0};  // 256, then 511
  TIFFLZWDecodeId id;
  EXPECT_EQ(TIFFLZWDecompress(bad, 10, id, 1).data, nullptr);
  EXPECT_EQ(TIFFLZWDecompress(bad, 10, id, 1).data, nullptr);
  // Random bytes: any outcome but a crash or an overrun.
  std::mt19937 rng(1);
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> junk(rng() % 4000);
    for (auto& b : junk) b = uint8_t(rng());
    Decode(junk, 1 + rng() % 900, 20);
  }
  // Flipped bits in a real stream.
  for (int i = 0; i < 200; ++i) {
    auto broken = coded;
    broken[rng() % broken.size()] ^= uint8_t(1 << (rng() % 8));
    Decode(broken, 500, 100);
  }
}

// The strip of a TIFF made by libtiff decodes to the pixels ImageMagick reads from it.
TEST(TIFFLZW, DecodesLibtiffStrips) {
  if (!HaveTool("convert") || !HaveTool("tiffcp")) PAV_SKIP_WITHOUT_TOOL() << "convert/tiffcp missing";
  TempDir dir;
  struct Case { const char* type; int channels; };
  for (const Case c : {Case{"grayscale", 1}, Case{"truecolor", 3}}) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(RunTool({"convert", "-size", "211x143", "-seed", "4", "plasma:", "-type", c.type,
                       "-depth", "8", "-compress", "none", dir / "plain.tif"}), 0);
    ASSERT_EQ(RunTool({"tiffcp", "-c", "lzw", "-r", "100000", dir / "plain.tif", dir / "lzw.tif"}), 0);
    ASSERT_EQ(RunTool({"convert", dir / "lzw.tif", "-depth", "8",
                       c.channels == 1 ? "gray:" + (dir / "ref") : "rgb:" + (dir / "ref")}), 0);
    const auto ref = testing::ReadFile(dir / "ref");
    testing::TiffPage page;
    ASSERT_TRUE(testing::ReadTiffPage(testing::ReadFile(dir / "lzw.tif"), page));
    ASSERT_EQ(page.Tag(259), 5u);
    ASSERT_EQ(page.strips.size(), 1u);
    const size_t line = 211 * size_t(c.channels);
    size_t valid = 0;
    EXPECT_EQ(Decode(page.strips[0], line, 143, 1, &valid), ref);
    EXPECT_EQ(valid, ref.size());
  }
}

// What we encode, libtiff (through ImageMagick) decodes to the same pixels. The cases aim at
// the coder's paths: runs taken whole (within a row, carried over one-byte rows, filling the
// table on their own until it starts again), strings through the hash, and the code width
// growing from 9 to 12 bits and falling back after a Clear.
TEST(TIFFLZW, EncodedStripsDecodeInLibtiff) {
  if (!HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "convert missing";
  TempDir dir;
  struct Case {
    const char* name;
    uint32_t w, h;
    std::function<uint8_t(size_t)> byte;  // of the pixel at index i; empty: Pattern(kind)
    int kind;
  };
  std::mt19937 rng(21);
  std::vector<uint8_t> noise(1 << 16);
  for (auto& b : noise) b = uint8_t(rng());
  const std::vector<Case> cases = {
      {"noise: every width, many Clears", 389, 257, {}, 0},
      {"one value", 389, 257, {}, 1},
      {"short runs with noise", 389, 257, {}, 2},
      {"long runs of four values", 389, 257, {}, 4},
      // About 3800 run codes of one byte fill the table: the Clear comes from runs alone.
      {"one value until the table starts again", 4000, 2200, [](size_t) { return uint8_t(0); }, 0},
      // Rows of one byte: every run goes on from the row before.
      {"runs across one-byte rows", 1, 16000, [](size_t i) { return uint8_t(i / 997 % 3 * 100); }, 0},
      // Runs that end one byte after another string: the hash and the run table take turns.
      {"runs broken by single bytes", 1021, 733,
       [&](size_t i) { return i % 61 == 0 ? noise[i & 0xFFFF] : uint8_t(i / 4093 % 2 * 255); }, 0},
      // Two values alternating never make a run longer than one byte.
      {"alternating values", 997, 401, [](size_t i) { return uint8_t(i % 2 ? 17 : 18); }, 0},
      // Noise with runs of growing length: widths grow while runs are being taken.
      {"noise then runs", 1500, 900,
       [&](size_t i) { return i % 50000 < 25000 ? noise[i & 0xFFFF] : uint8_t(i / 50000 * 7); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> pixels;
    if (c.byte) {
      pixels.resize(size_t(c.w) * c.h);
      for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = c.byte(i);
    } else {
      pixels = Pattern(size_t(c.w) * c.h, c.kind, 9);
    }
    const auto tiff = testing::MakeTiff(c.w, c.h, 8, 1, 5, 1, Encode(pixels, c.w));
    testing::WriteFile(dir / "ours.tif", tiff);
    ASSERT_EQ(RunTool({"convert", dir / "ours.tif", "-depth", "8", "gray:" + (dir / "back")}), 0);
    EXPECT_TRUE(testing::ReadFile(dir / "back") == pixels);
  }
}

}  // namespace
}  // namespace pav
