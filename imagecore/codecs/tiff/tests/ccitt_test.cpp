/*
 * Checks the fax coders of ccitt.h by round trips, hand-written bit strings, damaged input, and
 * strips exchanged with libtiff and ImageMagick. Images are generated in fax sense, where 1 is
 * black, while the decoders return 1 for white, so Image::Decoded() gives the bytes a correct
 * decode must equal. Encode feeds the rows in order through one state and then closes the stream;
 * Decode hands the whole strip to CCITTDecodeImage. Random data comes from fixed seeds, so a
 * failure repeats. The exchange tests skip themselves when the command-line tools are absent.
 */
#include "imagecore/codecs/tiff/ccitt.h"

#include <gtest/gtest.h>

#include <random>

#include "imagecore/codecs/tests/codec_fixture.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

using testing::HaveTool;
using testing::RunTool;
using testing::TempDir;

// Rounds up to whole bytes: 173 pixels need 22 bytes, the last holding 5 pixels and 3 padding
// bits.
size_t Stride(int w) { return (size_t(w) + 7) / 8; }

// A bilevel image in fax sense (1 = black), rows of Stride(w) bytes, padding bits clear.
struct Image {
  int w, h;
  std::vector<uint8_t> bits;
  // Zero bits make the image start all white. Set only adds black, so the padding stays clear as
  // long as callers keep x below w.
  Image(int w_, int h_) : w(w_), h(h_), bits(Stride(w_) * size_t(h_), 0) {}
  // The leftmost pixel is the high bit of its byte: x = 10 sets 0x20 in byte 1 of the row.
  void Set(int x, int y) { bits[size_t(y) * Stride(w) + x / 8] |= uint8_t(0x80 >> (x % 8)); }
  const uint8_t* Row(int y) const { return bits.data() + size_t(y) * Stride(w); }
  // Our decoded sense: 1 = white, padding bits set as the decoders leave them.
  std::vector<uint8_t> Decoded() const {
    std::vector<uint8_t> v(bits.size());
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(~bits[i]);
    // At w = 173 the mask is 0xFF >> 5 = 0x07, the 3 padding bits. Widths divisible by 8 must be
    // passed over: their mask would be 0xFF and would whiten 8 real pixels.
    if (w % 8)
      for (int y = 0; y < h; ++y) v[size_t(y) * Stride(w) + Stride(w) - 1] |= uint8_t(0xFF >> (w % 8));
    return v;
  }
};

Image Structured(int w, int h, uint32_t seed) {
  Image img(w, h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = x - w / 2, dy = y - h / 2;
      // Integer division of the squared distance gives bands that narrow outwards. Along the
      // middle row, dx 0 to 9 is in a ring (81 / 97 = 0), 10 to 17 is not (quotients 1 and 2), and
      // 18 is again (324 / 97 = 3).
      const bool ring = (dx * dx + dy * dy) / 97 % 3 == 0;
      const bool bar = x % 37 < 3 || (y > h / 2 && x < w / 3);
      // Ring and bar cancel where they overlap, which varies the run lengths. The generator is
      // drawn from only where the two agree, and sets about 1 pixel in 61 there, so changing the
      // loop order or this short circuit changes the image a seed gives.
      if (ring != bar || rng() % 61 == 0) img.Set(x, y);
    }
  return img;
}

// Sets about half the pixels independently. Runs are mostly a pixel or two long and neighbouring
// rows are unrelated, so two-dimensional coding finds little to reuse.
Image Noise(int w, int h, uint32_t seed) {
  Image img(w, h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (rng() & 1) img.Set(x, y);
  return img;
}

// Codes the image as a single strip. The state outlives the row loop because two-dimensional
// coding refers to the row before, so rows go in from the top and each image needs a fresh state.
std::vector<uint8_t> Encode(const Image& img, CCITTScheme s, int fill_order) {
  std::vector<uint8_t> out;
  CCITTEncodeState st;
  for (int y = 0; y < img.h; ++y) {
    switch (s) {
      case CCITTScheme::kMH: CCITTEncodeRowMH(img.Row(y), img.w, out, fill_order); break;
      case CCITTScheme::kG3_1D: CCITTEncodeRow1D(img.Row(y), img.w, out, fill_order, st); break;
      case CCITTScheme::kG3_2D: CCITTEncodeRowG3Fax2D(img.Row(y), img.w, out, fill_order, st); break;
      case CCITTScheme::kG4: CCITTEncodeRowG4Fax(img.Row(y), img.w, out, fill_order, st); break;
    }
  }
  // A null row closes the stream; for Group 4 that appends the EOFB and pads to a byte. MH rows
  // carry no state and need no closing call.
  switch (s) {
    case CCITTScheme::kMH: break;
    case CCITTScheme::kG3_1D: CCITTEncodeRow1D(nullptr, 0, out, fill_order, st); break;
    case CCITTScheme::kG3_2D: CCITTEncodeRowG3Fax2D(nullptr, img.w, out, fill_order, st); break;
    case CCITTScheme::kG4: CCITTEncodeRowG4Fax(nullptr, img.w, out, fill_order, st); break;
  }
  return out;
}

std::vector<uint8_t> Decode(std::span<const uint8_t> src, CCITTScheme s, int fill_order, int w,
                            int h, bool* clean = nullptr) {
  // The 0x55 fill exposes bytes the decoder never wrote: they match neither solid white nor solid
  // black, and their low three bits are 101 rather than set padding.
  std::vector<uint8_t> out(Stride(w) * size_t(h), 0x55);
  const bool ok = CCITTDecodeImage(src, s, fill_order, w, h, out, Stride(w));
  if (clean) *clean = ok;
  return out;
}

// Bit i moves to bit 7 - i, so 0xD0 becomes 0x0B.
uint8_t Reverse(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r |= uint8_t(((b >> i) & 1) << (7 - i));
  return r;
}

constexpr CCITTScheme kSchemes[] = {CCITTScheme::kMH, CCITTScheme::kG3_1D, CCITTScheme::kG3_2D,
                                    CCITTScheme::kG4};

TEST(CCITT, RoundTripsEverySchemeAndFillOrder) {
  struct Case { int w, h; bool noise; };
  // The widths include a single pixel, one full byte without padding, and rows ending inside a
  // byte: 173 leaves 5 pixels in the last byte, 6001 leaves 1.
  for (const Case c : {Case{1, 5, true}, Case{8, 3, true}, Case{173, 97, false},
                       Case{173, 40, true}, Case{1728, 30, false}, Case{3000, 12, false},
                       Case{6001, 4, true}}) {
    const Image img = c.noise ? Noise(c.w, c.h, 5) : Structured(c.w, c.h, 5);
    for (CCITTScheme s : kSchemes) {
      SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " scheme " << int(s));
      const auto coded1 = Encode(img, s, 1);
      bool clean = false;
      EXPECT_EQ(Decode(coded1, s, 1, c.w, c.h, &clean), img.Decoded());
      EXPECT_TRUE(clean);
      // Fill order 2 output is fill order 1 output with every byte reversed, and decodes alike.
      auto coded2 = Encode(img, s, 2);
      // Sizes must agree before the loop, which indexes coded2 by the length of coded1.
      ASSERT_EQ(coded2.size(), coded1.size());
      for (size_t i = 0; i < coded1.size(); ++i) ASSERT_EQ(coded2[i], Reverse(coded1[i])) << i;
      EXPECT_EQ(Decode(coded2, s, 2, c.w, c.h), img.Decoded());
    }
  }
}

// Bit strings of encoder output, for checking code words.
std::string BitString(const std::vector<uint8_t>& v) {
  std::string s;
  for (uint8_t b : v)
    for (int i = 7; i >= 0; --i) s += char('0' + ((b >> i) & 1));
  return s;
}

TEST(CCITT, LongRunsUseExtendedMakeUpWords) {
  struct Case { int white; const char* bits; };
  // White 2624: 2560 make-up, 64 make-up, terminating 0; 2560: make-up, terminating 0;
  // 63: terminating word only. Each row is followed by a black run of 1 (010).
  for (const Case c : {Case{2624, "000000011111" "11011" "00110101" "010"},
                       Case{2560, "000000011111" "00110101" "010"},
                       Case{63, "00110100" "010"}}) {
    // The extra pixel is black, so the white run ends at a colour change and not at the row's end.
    Image img(c.white + 1, 1);
    img.Set(c.white, 0);
    std::vector<uint8_t> out;
    CCITTEncodeRowMH(img.Row(0), img.w, out, 1);
    const std::string expect = c.bits;
    EXPECT_EQ(BitString(out).substr(0, expect.size()), expect) << c.white;
    // Only zero padding may follow the expected words; a later 1 would mean a surplus code word.
    EXPECT_EQ(BitString(out).find('1', expect.size()), std::string::npos);
  }
}

TEST(CCITT, RowStartingBlackBeginsWithWhiteRunOfZero) {
  Image img(16, 1);
  for (int x = 0; x < 4; ++x) img.Set(x, 0);
  std::vector<uint8_t> out;
  CCITTEncodeRowMH(img.Row(0), 16, out, 1);
  EXPECT_EQ(BitString(out).substr(0, 8 + 3 + 6), "00110101" "011" "001000");  // W0 B4 W12
  // Group 4: horizontal mode, white 0 first.
  out.clear();
  CCITTEncodeState st;
  CCITTEncodeRowG4Fax(img.Row(0), 16, out, 1, st);
  CCITTEncodeRowG4Fax(nullptr, 16, out, 1, st);
  // Compares the first 14 bits: 3 for horizontal mode, 8 for white 0, 3 for black 4. The rest of
  // the row is left to the round trips.
  EXPECT_EQ(BitString(out).substr(0, 3 + 8 + 3), "001" "00110101" "011");
}

TEST(CCITT, AllWhiteGroup4IsOneV0PerRowThenEOFB) {
  const Image img(100, 5);
  const auto out = Encode(img, CCITTScheme::kG4, 1);
  // Rows are not byte-aligned: 5 row bits and 24 EOFB bits make 29, and 3 zeros fill the fourth
  // byte.
  EXPECT_EQ(BitString(out), std::string("11111") + "000000000001" "000000000001" + "000");
}

TEST(CCITT, EOLHandlingInOneDimensionalRows) {
  // EOL, W4 B4 (row of 8 ends), then W2 EOL: the EOL ends the second row, whose rest takes
  // the colour in force (black after the white run); then W3 B5.
  const std::string bits = std::string("000000000001") + "1011" "011" + "0111" "000000000001" +
                           "1000" "0011";
  // The 43 bits take 6 bytes, the spare low bits staying zero.
  std::vector<uint8_t> src((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') src[i / 8] |= uint8_t(0x80 >> (i % 8));
  // 0xF0 is W4 B4, 0xC0 is W2 with the other 6 pixels black, and 0xE0 is W3 B5. The third row
  // shows that decoding resumes right after the early EOL.
  EXPECT_EQ(Decode(src, CCITTScheme::kG3_1D, 1, 8, 3),
            (std::vector<uint8_t>{0xF0, 0xC0, 0xE0}));
}

TEST(CCITT, Group3TwoDimensionalTagBitsChooseTheCoding) {
  // Row 1: EOL+1, W3 B5. Row 2: EOL+0, V0 V0 (same as row 1). Row 3: EOL+1, W8.
  const std::string bits = std::string("000000000001" "1") + "1000" "0011" +
                           "000000000001" "0" + "1" "1" + "000000000001" "1" + "10011";
  std::vector<uint8_t> src((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') src[i / 8] |= uint8_t(0x80 >> (i % 8));
  bool clean = false;
  // The second 0xE0 can only come from the reference row, as its two V0 codes carry no run
  // lengths.
  EXPECT_EQ(Decode(src, CCITTScheme::kG3_2D, 1, 8, 3, &clean),
            (std::vector<uint8_t>{0xE0, 0xE0, 0xFF}));
  EXPECT_TRUE(clean);
}

TEST(CCITT, TruncatedAndCorruptDataGiveCompleteRows) {
  const Image img = Structured(301, 60, 2);
  for (CCITTScheme s : kSchemes) {
    SCOPED_TRACE(int(s));
    const auto coded = Encode(img, s, 1);
    for (size_t cut : {size_t(0), size_t(1), coded.size() / 2, coded.size() * 3 / 4}) {
      const std::vector<uint8_t> part(coded.begin(), coded.begin() + cut);
      bool clean = true;
      const auto rows = Decode(part, s, 1, img.w, img.h, &clean);
      // At width 301 the last byte of a row is number 37 and holds 5 pixels, hence the mask 0x07
      // below. A row left at the 0x55 fill would show 0x05 there.
      EXPECT_FALSE(clean) << cut;
      // Padding bits of every row are set: each row was written whole.
      for (int y = 0; y < img.h; ++y) EXPECT_EQ(rows[y * Stride(img.w) + 37] & 0x07, 0x07);
    }
    std::mt19937 rng{uint32_t(s)};
    for (int i = 0; i < 150; ++i) {
      auto broken = coded;
      for (int k = 0; k < 3; ++k) broken[rng() % broken.size()] ^= uint8_t(1 << (rng() % 8));
      // The result is dropped on purpose: damaged data may decode to anything, as long as the call
      // returns. The random fill order also reads some streams in the wrong bit order.
      Decode(broken, s, 1 + int(rng() % 2), img.w, img.h);
      std::vector<uint8_t> junk(rng() % 600);
      // About a third of the bytes are forced to zero, giving long zero runs like those that begin
      // an EOL.
      for (auto& b : junk) b = uint8_t(rng() % 3 ? rng() : 0);
      Decode(junk, s, 1, 1 + int(rng() % 3000), 1 + int(rng() % 40));
    }
  }
  // Buffers too small are refused rather than overrun.
  std::vector<uint8_t> small(3);
  // 100 pixels need 13 bytes, and the buffer has 3.
  EXPECT_FALSE(CCITTDecodeImage({}, CCITTScheme::kG4, 1, 100, 1, small, 3));
  EXPECT_FALSE(CCITTDecodeRow1D(small, {}, 1, 0, 100).clean);
}

// A bilevel image made by ImageMagick, coded by libtiff: our decoded rows equal the pixels
// ImageMagick decodes from the same file.
TEST(CCITT, DecodesLibtiffStrips) {
  if (!HaveTool("convert") || !HaveTool("tiffcp")) PAV_SKIP_WITHOUT_TOOL() << "convert/tiffcp missing";
  TempDir dir;
  struct Fixture { int w, h; const char* pattern; };
  struct Coding { const char* arg; uint32_t compression; CCITTScheme scheme; };
  // A 2900-pixel row can hold a run above 2560, which takes an extended make-up word and further
  // words for the remainder.
  for (const Fixture f : {Fixture{173, 97, "plasma:"}, Fixture{2900, 31, "gradient:"}}) {
    const std::string size = std::to_string(f.w) + "x" + std::to_string(f.h);
    ASSERT_EQ(RunTool({"convert", "-size", size, "-seed", "3", f.pattern, "-colorspace", "gray",
                       "-threshold", "50%", "-type", "bilevel", "-depth", "1", "-compress", "none",
                       dir / "bw.tif"}), 0);
    ASSERT_EQ(RunTool({"convert", dir / "bw.tif", "-depth", "8", "gray:" + (dir / "ref")}), 0);
    const auto ref = testing::ReadFile(dir / "ref");
    ASSERT_EQ(ref.size(), size_t(f.w) * f.h);
    // Compression 3 stands for both one- and two-dimensional Group 3, so the scheme comes from
    // this table and not from the tag.
    for (const Coding c : {Coding{"g3", 3, CCITTScheme::kG3_1D},
                           Coding{"g3:2d", 3, CCITTScheme::kG3_2D},
                           Coding{"g3:2d:fill", 3, CCITTScheme::kG3_2D},
                           Coding{"g4", 4, CCITTScheme::kG4}}) {
      SCOPED_TRACE(::testing::Message() << size << " " << c.arg);
      // 100000 rows per strip exceeds both image heights, so the page is one strip, as checked
      // below.
      ASSERT_EQ(RunTool({"tiffcp", "-c", c.arg, "-r", "100000", dir / "bw.tif", dir / "fax.tif"}), 0);
      testing::TiffPage page;
      ASSERT_TRUE(testing::ReadTiffPage(testing::ReadFile(dir / "fax.tif"), page));
      ASSERT_EQ(page.Tag(259), c.compression);
      ASSERT_EQ(page.strips.size(), 1u);
      // Fax white is sample 0: white for min-is-white, black for min-is-black.
      const bool min_is_white = page.Tag(262) == 0;
      bool clean = false;
      const auto rows = Decode(page.strips[0], c.scheme, int(page.Tag(266, 1)), f.w, f.h, &clean);
      EXPECT_TRUE(clean);
      size_t wrong = 0;
      for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x) {
          const bool white = rows[y * Stride(f.w) + x / 8] >> (7 - x % 8) & 1;
          // A decoded 1 is fax white, sample 0. It must be nonzero in the reference for
          // min-is-white and zero for min-is-black; mismatches are counted so that a bad decode
          // reports once, not per pixel.
          wrong += (white == min_is_white) != (ref[size_t(y) * f.w + x] != 0);
        }
      EXPECT_EQ(wrong, 0u);
    }
  }
}

// Our strips, wrapped in a TIFF, decode in libtiff (through ImageMagick) to the same pixels.
TEST(CCITT, EncodedStripsDecodeInLibtiff) {
  if (!HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "convert missing";
  TempDir dir;
  const Image img = Structured(333, 77, 8);
  struct Coding { CCITTScheme scheme; uint32_t compression; std::map<int, uint32_t> extra; };
  // Tag 292 with bit 0 set announces two-dimensional Group 3 coding, and tag 266 = 2 announces
  // reversed bits; both must match how Encode is called.
  for (const Coding& c : {Coding{CCITTScheme::kMH, 2, {}},
                          Coding{CCITTScheme::kG3_2D, 3, {{292, 1}}},
                          Coding{CCITTScheme::kG4, 4, {}},
                          Coding{CCITTScheme::kG4, 4, {{266, 2}}}}) {
    SCOPED_TRACE(::testing::Message() << int(c.scheme) << " fill " << c.extra.count(266));
    const int fill = c.extra.count(266) ? 2 : 1;
    testing::WriteFile(dir / "ours.tif", testing::MakeTiff(img.w, img.h, 1, 1, c.compression, 0,
                                                           Encode(img, c.scheme, fill), c.extra));
    ASSERT_EQ(RunTool({"convert", dir / "ours.tif", "-depth", "8", "gray:" + (dir / "back")}), 0);
    const auto back = testing::ReadFile(dir / "back");
    ASSERT_EQ(back.size(), size_t(img.w) * img.h);
    // Bits set in img are black, so they must read back as gray 0.
    size_t wrong = 0;
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x)
        wrong += (img.Row(y)[x / 8] >> (7 - x % 8) & 1) != (back[size_t(y) * img.w + x] == 0);
    EXPECT_EQ(wrong, 0u);
  }
}

}  // namespace
}  // namespace pav
