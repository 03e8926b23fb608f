/*
 * Checks the helper layer of the image container code: colour conversion, bit and rational
 * arithmetic, byte encoders, text parsing, containers, start-up counting and block reuse. Many
 * tests walk a table of inputs beside literal results, so a failure names the value that broke.
 * Some depend on process-wide state, namely the core settings, the start-up hooks and the store of
 * freed blocks. Those tests put that state into a known condition before they measure and clean up
 * afterwards, an order to keep when cases are added.
 */
#include "imagecore/container/numbers.h"
#include "imagecore/container/text_routines.h"
#include "imagecore/container/xmp_packet.h"
#include "imagecore/container/byte_encoders.h"
#include "imagecore/container/sorting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imagecore/container/byte_array.h"
#include "imagecore/container/color.h"
#include "imagecore/container/core_settings.h"
#include "imagecore/container/hash_set.h"
#include "imagecore/container/memory.h"
#include "imagecore/container/startup.h"
#include "imagecore/container/stream.h"

namespace pav {
namespace {

TEST(ColorTest, ClampsAndRounding) {
  struct {
    // 256 tells the two clamps apart, since it is cut to 255 as a byte but passes as a word; 70000
    // exceeds both ranges.
    int v, byte, word;
  } clamps[] = {{-1, 0, 0}, {0, 0, 0}, {255, 255, 255}, {256, 255, 256}, {70000, 255, 65535}};
  for (auto c : clamps) {
    EXPECT_EQ(PxClampByte(c.v), c.byte) << c.v;
    EXPECT_EQ(PxClampWord(c.v), c.word) << c.v;
  }
  EXPECT_EQ(PxClampInt(5, 5, 9), 5);
  EXPECT_EQ(PxClampInt(9, 5, 9), 9);
  EXPECT_EQ(PxClampInt(12, 5, 9), 9);
  struct {
    double v;
    // Negative halves matter here: -2.5 must give -2 and -3, while plain truncation would return
    // -2 for both.
    std::int64_t ceil, floor;
  } rounds[] = {{2.0, 2, 2}, {2.1, 3, 2}, {-2.5, -2, -3}, {2.5, 3, 2}};
  for (auto r : rounds) {
    EXPECT_EQ(PxCeil(r.v), r.ceil) << r.v;
    EXPECT_EQ(PxFloor(r.v), r.floor) << r.v;
  }
  EXPECT_EQ(PxMinDouble(1, 2), 1);
  EXPECT_EQ(PxMaxDouble(1, 2), 2);
}

TEST(ColorTest, GreyAndPackedColours) {
  // The grey weights live in the global settings, so the expected defaults hold only after a
  // reset.
  PxCoreSettings().Reset();
  // With the default red weight of 21, 255 * 21 / 100 is 53.55, and the expected 53 shows that the
  // fraction is dropped.
  EXPECT_EQ(PxRGBToGray(PxCreateRGB(255, 0, 0)), 53);
  EXPECT_EQ(PxRGBToGray(PxCreateRGB(0, 255, 0)), 181);
  EXPECT_EQ(PxRGBToGray(PxCreateRGB(0, 0, 255)), 20);
  PxCoreSettings().RedToGrayCoef = 100;  // weights are read at every call
  EXPECT_EQ(PxRGBToGray(PxCreateRGB(255, 0, 0)), 255);
  PxCoreSettings().Reset();
  // The top byte 0xAA is cleared as well, not only the outer colour bytes exchanged.
  EXPECT_EQ(PxSwapRedBlue(0xAA112233u), 0x332211u);
  // A TColor keeps red in its lowest byte, so 0x00332211 has red 0x11; PxPackRGB puts red in the
  // high byte instead and gives 0x112233.
  EXPECT_EQ(PxColorToRGB(0x00332211), PxCreateRGB(0x11, 0x22, 0x33));
  EXPECT_EQ(PxPackRGB(PxCreateRGB(0x11, 0x22, 0x33)), 0x112233u);
  // A system colour resolves through its value, not its raw bits: the window colour is white.
  EXPECT_EQ(PxColorToRGB(static_cast<TColor>(0xFF000005u)), PxCreateRGB(255, 255, 255));
  // Only the low 24 bits count for equality; the top bytes FF and 00 are ignored.
  EXPECT_TRUE(PxSameRGB(0xFF112233u, 0x00112233u));
}

TEST(ColorTest, CIELabConversions) {
  struct {
    TRGB rgb;
    // Lightness runs over 0..255 rather than 0..100, while a and b are signed: pure red has L near
    // 53 percent, which becomes 135.
    TCIELab lab;
  } forward[] = {
      {PxCreateRGB(0, 0, 0), {0, 0, 0}},
      {PxCreateRGB(255, 0, 0), {135, 80, 67}},
      {PxCreateRGB(0, 255, 0), {223, -86, 83}},
      {PxCreateRGB(0, 0, 255), {82, 79, -107}},
  };
  for (auto c : forward) {
    const TCIELab lab = PxRGBToCIELab(c.rgb);
    EXPECT_EQ(lab.l, c.lab.l);
    EXPECT_EQ(lab.a, c.lab.a);
    EXPECT_EQ(lab.b, c.lab.b);
  }
  // The last entry lies outside what RGB can show: its red and blue come out negative and must be
  // held at 0 instead of wrapping round.
  struct {
    TCIELab lab;
    TRGB rgb;
  } back[] = {
      {{0, 0, 0}, PxCreateRGB(0, 0, 0)},
      {{255, 0, 0}, PxCreateRGB(255, 255, 255)},
      {{136, -128, 127}, PxCreateRGB(0, 162, 0)},
  };
  for (auto c : back) EXPECT_EQ(PxCIELabToRGB(c.lab), c.rgb);
}

TEST(ColorTest, YCbCrAndCMYK) {
  TRGB c{};
  // Red is 1.402 * (255 - 128), about 178. Green and blue fall to zero or below, so they are
  // clamped to 0.
  PxYCbCrToRGB(c, 0, 128, 255);
  EXPECT_EQ(c, PxCreateRGB(178, 0, 0));
  std::uint8_t y, cb, cr;
  PxRGBToYCbCr(PxCreateRGB(255, 255, 255), y, cb, cr);
  EXPECT_EQ(y, 255);
  EXPECT_EQ(cb, 128);
  EXPECT_EQ(cr, 128);
  // Components are stored inverted, 255 meaning no ink. Black therefore has c, m and y at 255 and
  // k, in the top byte, at 0.
  EXPECT_EQ(RGBToCMYK(0), 0x00FFFFFFu);
  EXPECT_EQ(RGBToCMYK(0xFF0000), 0xFF0000FFu);  // red: c 255, k 255
  EXPECT_EQ(CMYKToRGB(RGBToCMYK(0xFF0000)), PxCreateRGB(255, 0, 0));
  EXPECT_EQ(CMYKToRGB(PxCreateCMYK(255, 255, 255, 0)), PxCreateRGB(0, 0, 0));
}

TEST(UtilsTest, BitsAndNumbers) {
  // 0x07E0 and 0xF800 are the green and red masks of a 5-6-5 pixel; an empty mask and a full
  // 32-bit one are the limits.
  EXPECT_EQ(PxBitFieldWidth(0x07E0), 6);
  EXPECT_EQ(PxBitFieldWidth(0xF800), 5);
  EXPECT_EQ(PxBitFieldWidth(0), 0);
  EXPECT_EQ(PxBitFieldWidth(0xFFFFFFFF), 32);
  // The logarithm is rounded up: 16 is exactly 2^4, but 17 already needs 5. Zero has no logarithm
  // and is reported as -1.
  const std::pair<std::uint32_t, int> logs[] = {{1, 0}, {2, 1}, {3, 2}, {16, 4}, {17, 5}, {0, -1}};
  for (auto [v, r] : logs) EXPECT_EQ(PxCeilLog2(v), r) << v;
  // Three 24-bit pixels take 9 bytes, padded to 12 for 32-bit alignment. Ten 1-bit pixels need 2
  // bytes, which only 32-bit alignment widens to 4.
  EXPECT_EQ(PxBitmapRowLen(3, 24, 32), 12);
  EXPECT_EQ(PxBitmapRowLen(10, 1, 32), 4);
  EXPECT_EQ(PxBitmapRowLen(10, 1, 8), 2);
  std::uint8_t b = 0x01;
  PxReverseByteBits(b);
  EXPECT_EQ(b, 0x80);
  std::uint32_t v = 1;
  PxReverseBits32(v);
  EXPECT_EQ(v, 0x80000000u);
  EXPECT_EQ(PxSwapDWordIf(0x11223344u, true), 0x44332211u);
  EXPECT_EQ(PxSwapWordIf(0x1122, false), 0x1122);
  EXPECT_EQ(PxPower(2, 10), 1024);
  // Zero to a negative power is defined as 0 here, not infinity. A negative base with a whole
  // exponent must keep its sign, as -2 cubed does below.
  EXPECT_EQ(PxPower(0, -1), 0);
  EXPECT_NEAR(static_cast<double>(PxPower(4, 0.5)), 2.0, 1e-12);
  EXPECT_EQ(PxPower(-2, 3), -8);
  EXPECT_EQ(PxFloorInt(-2.5L), -3);
}

TEST(UtilsTest, FloatToRational) {
  struct {
    double v;
    // Both parts stop at 999999999, so 1e-20 becomes the smallest positive fraction rather than 0,
    // and 1e20 becomes the largest one. The sign is carried by the numerator.
    std::int32_t n, d;
  } cases[] = {{0.5, 1, 2}, {-0.75, -3, 4}, {3, 3, 1}, {1e-20, 1, 999999999}, {1e20, 999999999, 1}};
  for (auto c : cases) {
    std::int32_t n = 0, d = 0;
    PxFloatToRational(n, d, c.v, 5e-9);
    EXPECT_EQ(n, c.n) << c.v;
    EXPECT_EQ(d, c.d) << c.v;
  }
  std::int32_t n, d;
  // Several fractions lie within the tolerance of pi, so the quotient is checked instead of one
  // exact pair.
  PxFloatToRational(n, d, 3.14159265358979, 5e-9);
  EXPECT_NEAR(double(n) / d, 3.14159265358979, 5e-9);
}

TEST(UtilsTest, FitSizes) {
  int w = -1, h = -1;
  // The scale is the smaller of 100/400 and 100/200, so the result lies inside the box.
  PxCalcFitSize(400, 200, 100, 100, true, false, w, h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);
  // With the last flag set the larger ratio, 1/2, is used: the image covers the box and its width
  // runs past it.
  PxCalcFitSize(400, 200, 100, 100, true, true, w, h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
  PxCalcFitSize(50, 20, 100, 100, false, false, w, h);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 20);
  // Scaling by 1/100 would leave a height of 0.01, which would round to an image with no rows.
  PxFitSizeKeepAspect(1000, 1, 10, 10, w, h);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 1);  // raised to 1
}

std::string ascii85(const std::vector<std::uint8_t>& in, std::int32_t* chars = nullptr) {
  // Room for five characters per four bytes, plus two line-break bytes per 75 characters, that is
  // per 60 input bytes or 1/30. The 12 covers a partial last group, the closing "~>" with its line
  // end, and rounding.
  std::vector<std::uint8_t> out(in.size() * 5 / 4 + in.size() / 30 + 12);
  const std::uint8_t* src = in.data();
  std::uint8_t* dst = out.data();
  std::int32_t c = 0;
  const std::int32_t n = PxEncodeASCII85(src, static_cast<std::int32_t>(in.size()), dst, chars ? *chars : c);
  // The encoder moves both pointers forward; their final places must agree with the returned
  // length and with the end of the input.
  EXPECT_EQ(dst - out.data(), n);
  EXPECT_EQ(src, in.data() + in.size());
  return std::string(out.begin(), out.begin() + n);
}

TEST(EncoderTest, ASCII85) {
  // Four zero bytes shorten to "z", but a partial group never does: one zero byte is written as
  // two characters, "!!".
  EXPECT_EQ(ascii85({0, 0, 0, 0}), "z~>\r\n");
  EXPECT_EQ(ascii85({0}), "!!~>\r\n");
  EXPECT_EQ(ascii85({'M', 'a', 'n', ' '}), "9jqo^~>\r\n");
  EXPECT_EQ(ascii85({'s', 'u', 'r', 'e', '.'}), "F*2M7/c~>\r\n");
  // 16 groups of five characters: the line breaks after the group that passes 74 characters.
  std::vector<std::uint8_t> many(64, 0xFF);
  const std::string s = ascii85(many);
  EXPECT_EQ(s.find("\r\n"), 75u);
  // 80 encoded characters, one two-byte line break and the four bytes of "~>\r\n".
  EXPECT_EQ(s.size(), 80u + 2 + 4);
}

TEST(EncoderTest, PackBits) {
  auto pack = [](std::vector<std::uint8_t> in) {
    std::vector<std::uint8_t> out(in.size() * 3 / 2 + 2);
    const int n = PxEncodePackBits(in.data(), static_cast<std::int32_t>(in.size()), out.data());
    out.resize(static_cast<std::size_t>(n));
    return out;
  };
  // 0xFC is -4 as a signed byte, which stands for 1 + 4 = 5 copies of the next byte; 128 closes
  // the data.
  EXPECT_EQ(pack({7, 7, 7, 7, 7}), (std::vector<std::uint8_t>{0xFC, 7, 128}));
  // The pair at the end does not become a run: header 2 announces the three literals 1, 2, 3 and
  // header 0 the single 3 left over.
  EXPECT_EQ(pack({1, 2, 3, 3}), (std::vector<std::uint8_t>{2, 1, 2, 3, 0, 3, 128}));
  EXPECT_EQ(pack({}), (std::vector<std::uint8_t>{128}));
  // Runs longer than 128 split; the result decodes back (RunLengthDecode).
  // The worst case: pairs that each close a two-byte literal.
  std::vector<std::uint8_t> worst;
  for (int i = 0; i < 60; ++i) worst.insert(worst.end(), {1, 2, 2});
  EXPECT_LE(pack(worst).size(), worst.size() * 3 / 2 + 2);
  std::vector<std::uint8_t> in(300, 9);
  for (int i = 0; i < 100; ++i) in.push_back(static_cast<std::uint8_t>(i));
  const auto packed = pack(in);
  std::vector<std::uint8_t> decoded;
  // The end marker has to be tested before the header is read as signed, or 128 would become -128
  // and ask for 129 copies.
  for (std::size_t i = 0; packed[i] != 128;) {
    const int h = static_cast<std::int8_t>(packed[i++]);
    // A header of zero or more is followed by h + 1 literal bytes; a negative one repeats the
    // single byte after it 1 - h times.
    if (h >= 0) {
      decoded.insert(decoded.end(), packed.begin() + i, packed.begin() + i + h + 1);
      i += h + 1;
    } else {
      decoded.insert(decoded.end(), 1 - h, packed[i++]);
    }
  }
  EXPECT_EQ(decoded, in);
}

TEST(UtilsTest, TextAndNames) {
  EXPECT_TRUE(PxIsExtensionInList("mpg", "*.mpe;*.mpg;*.mpeg;*.wmv;"));
  EXPECT_TRUE(PxIsExtensionInList(".MPG", "*.mpe;*.mpg;*.mpeg;*.wmv;"));
  EXPECT_FALSE(PxIsExtensionInList("mp", "*.mpe;*.mpg;*.mpeg;*.wmv;"));
  EXPECT_FALSE(PxIsExtensionInList("", "*.mpe;*.mpg;*.mpeg;*.wmv;"));
  EXPECT_EQ(PxExtractFileExtW("/a.b/Photo.JPG", true), ".jpg");
  // The dot belongs to the directory "a.b", so the name has no extension.
  EXPECT_EQ(PxExtractFileExtW("/a.b/noext", false), "");
  EXPECT_EQ(PxGetURLTypeW("HTTPS://x"), 2);
  EXPECT_EQ(PxGetURLTypeW("/tmp/x"), 0);
  EXPECT_EQ(PxFloatToStrDotA(1.5), "1.5");
  EXPECT_EQ(PxStrToIntDefA(" 42 ", 0), 42);
  EXPECT_EQ(PxStrToIntDefA("$1F", 0), 31);
  EXPECT_EQ(PxStrToIntDefA("4x", -1), -1);
  EXPECT_EQ(PxStrToFloatDefA("2,5", 0), 2.5);
  // Positions count from 1, in copying as well as in searching.
  EXPECT_EQ(PxCopyA("abcdef", 2, 3), "bcd");
  EXPECT_EQ(PxPosA("cd", "abcdef"), 3);
  EXPECT_EQ(PxIntToHexA(255, 4), "00FF");
}

TEST(UtilsTest, XMPPacket) {
  std::vector<std::uint8_t> app1;
  ASSERT_TRUE(PxBuildXMPAPP1("<x:xmpmeta/>", app1));
  // A 29-byte identifier goes before the 12 characters of the packet.
  EXPECT_EQ(app1.size(), 29u + 12u);
  std::string xmp;
  EXPECT_TRUE(PxReadXMPFromAPP1(app1.data(), static_cast<std::int64_t>(app1.size()), xmp));
  EXPECT_EQ(xmp, "<x:xmpmeta/>");
  const std::uint8_t exif[40] = {'E', 'x', 'i', 'f'};
  EXPECT_FALSE(PxReadXMPFromAPP1(exif, 40, xmp));
  // A packet longer than one segment holds is refused, not truncated by a 16-bit length.
  EXPECT_FALSE(PxBuildXMPAPP1(std::string(65533 - 29 + 1, 'x'), app1));
  EXPECT_TRUE(app1.empty());
  // The longest packet that fits: 29 + 65504 is 65533, and the segment's own two length bytes
  // bring it to 65535, the most 16 bits can hold.
  EXPECT_TRUE(PxBuildXMPAPP1(std::string(65533 - 29, 'x'), app1));
}

TEST(UtilsTest, QuickSortSortsThroughCallbacks) {
  std::vector<int> v = {5, 3, 9, 1, 5, 7, 2, 8, 0, 6, 4, 5};
  // The sorter sees indices only, never the elements, so compare and swap must both refer to the
  // current content of v.
  PxQuickSort(static_cast<int>(v.size()), [&](int a, int b) { return v[a] - v[b]; },
              [&](int a, int b) { std::swap(v[a], v[b]); });
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
  // An empty range must return before it touches a callback, as both are null here.
  PxQuickSort(0, nullptr, nullptr);
}

TEST(ContainersTest, ByteArrayReservesInSteps) {
  TPxByteArray a(16);
  // Growth reserves the new size plus the step of 16, so 20 gives 36. Shrinking to 21 keeps the
  // block with 15 spare bytes, while 19 would leave 17, more than one step, and reallocates to 35.
  const std::pair<int, int> steps[] = {{10, 16}, {20, 36}, {30, 36}, {21, 36}, {19, 35}};
  for (auto [size, reserved] : steps) {
    a.SetSize(size);
    EXPECT_EQ(a.GetSize(), size);
    EXPECT_EQ(a.Reserved(), reserved) << size;
  }
  std::vector<std::uint8_t> src(40, 0xAB);
  TPxMemStream s(src.data(), 40);
  // The stream ends before the 100 requested bytes, so the array grows by the 40 delivered, from
  // 19 to 59.
  EXPECT_EQ(a.AppendFromStream(s, 100), 40);
  EXPECT_EQ(a.GetSize(), 59);
  EXPECT_EQ(a.Data()[58], 0xAB);
}

TEST(ContainersTest, HashSetChainsCollidingKeys) {
  // 13 bits make 8192 buckets, so 1, 8193 and 16385 all land in bucket 1.
  THash1 h(13);
  EXPECT_TRUE(h.Insert(5));
  EXPECT_FALSE(h.Insert(5));
  EXPECT_EQ(h.nkeys, 1);
  std::int32_t bucket;
  THash1Item* item;
  EXPECT_TRUE(h.Insert2(1, bucket, item));
  // A null item means that the key sits alone in its bucket; once a second key collides, the item
  // points to the chain entry.
  EXPECT_EQ(item, nullptr);
  EXPECT_TRUE(h.Insert2(8193, bucket, item));
  EXPECT_EQ(bucket, 1);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->key, 8193u);
  h.SetValue(1, 77);
  EXPECT_TRUE(h.Insert2(16385, bucket, item));
  EXPECT_EQ(item->key, 16385u);
  EXPECT_FALSE(h.Insert(8193));
  EXPECT_EQ(h.nkeys, 4);
  EXPECT_EQ(h.GetValue(1), 77);  // moved into the chain with its value
  std::vector<std::uint32_t> keys;
  std::uint32_t k;
  h.IterateBegin();
  while (h.IterateNext(k)) keys.push_back(k);
  // Iteration follows the buckets, not the insertions: the chain of bucket 1 comes first, in the
  // order its keys arrived, and then 5.
  EXPECT_EQ(keys, (std::vector<std::uint32_t>{1, 8193, 16385, 5}));
}

TEST(StartupTest, ReferenceCountedAndFreshAfterTearDown) {
  // Static, so that the lambdas below can count in them without a capture.
  static int inits = 0, finis = 0;
  PxSetCoreUnitHooks(pxuImageIO, [] { ++inits; }, [] { ++finis; });
  PxFinalize();  // before any start-up: nothing
  EXPECT_EQ(finis, 0);
  PxInitialize();
  PxInitialize();
  EXPECT_EQ(inits, 1);
  PxCoreSettings().RedToGrayCoef = 50;
  PxFinalize();
  // Two start-ups need two shut-downs; until the second one neither the hook runs nor the changed
  // weight is lost.
  EXPECT_EQ(finis, 0);
  EXPECT_EQ(PxCoreSettings().RedToGrayCoef, 50);
  PxFinalize();
  EXPECT_EQ(finis, 1);
  PxInitialize();
  EXPECT_EQ(PxCoreSettings().RedToGrayCoef, 21);
  PxFinalize();
  // Takes the hooks out again so that later start-ups do not run this test's counters.
  PxSetCoreUnitHooks(pxuImageIO, nullptr, nullptr);
  const std::int32_t* t = PxCosineTable();
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[7], 0);
  // The table climbs from 0 to 128, is flat near both ends and passes its middle value 64 at
  // entries 127 and 128.
  EXPECT_EQ(t[127], 64);
  EXPECT_EQ(t[128], 64);
  EXPECT_EQ(t[252], 128);
  EXPECT_EQ(t[255], 128);
}

// Large blocks are kept after they are freed and handed out again: whatever the last owner wrote,
// the next one gets zeros, and a block far too big or too small is not taken for a request.
TEST(MemoryTest, KeptLargeBlocksComeBackZeroed) {
  // Starts from an empty store, so that blocks freed by earlier tests cannot serve the requests
  // below.
  PxReleaseKeptBlocks();
  constexpr std::size_t kBig = std::size_t(24) << 20;
  void* a = PxGlobalAllocZero(kBig);
  ASSERT_NE(a, nullptr);
  // A non-zero fill makes leftovers visible if the block is handed out again without being
  // cleared.
  std::memset(a, 0xA5, kBig);
  PxGlobalFreeAndNil(a);
  EXPECT_EQ(a, nullptr);
  // Sizes below, at and above the freed one; through both allocators.
  // A document page's size (a few MiB) is kept as well.
  for (std::size_t size : {kBig - 4096, kBig, kBig * 3, std::size_t(9) << 20, std::size_t(3) << 20,
                           (std::size_t(3) << 20) - 100}) {
    auto* p = static_cast<unsigned char*>(PxGlobalAllocZero(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::count(p, p + size, 0), static_cast<std::ptrdiff_t>(size)) << size;
    // Dirties this block too, since once freed it may serve one of the later sizes.
    std::memset(p, 0x5A, size);
    void* v = p;
    PxGlobalFreeAndNil(v);
  }
  auto* q = static_cast<unsigned char*>(PxAutoAlloc(static_cast<std::int64_t>(kBig) - 100));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::count(q, q + kBig - 100, 0), static_cast<std::ptrdiff_t>(kBig - 100));
  void* v = q;
  PxAutoFree(v);
  PxReleaseKeptBlocks();
}

// A request of a few MiB that finds no kept block of its size gives back the small kept blocks
// only: the large image's block is still there for the next large image.
TEST(MemoryTest, SmallMissesLeaveTheLargeKeptBlock) {
  PxReleaseKeptBlocks();
  constexpr std::size_t kBig = std::size_t(24) << 20, kSmall = std::size_t(2) << 20;
  void* big = PxGlobalAllocZero(kBig);
  void* small = PxGlobalAllocZero(kSmall * 2);
  ASSERT_NE(big, nullptr);
  ASSERT_NE(small, nullptr);
  // The address is saved because freeing sets the pointer itself to null.
  void* const bigAt = big;
  PxGlobalFreeAndNil(big);
  PxGlobalFreeAndNil(small);
  void* other = PxGlobalAllocZero(kSmall * 3 / 4);  // too small for either kept block
  ASSERT_NE(other, nullptr);
  PxGlobalFreeAndNil(other);
  // Memory of the system's own in between takes the large block's place had it gone back.
  void* between = std::malloc(kBig);
  ASSERT_NE(between, nullptr);
  void* again = PxGlobalAllocZero(kBig);
  // An equal address is the evidence that the 24 MiB block stayed in the store through the small
  // miss.
  EXPECT_EQ(again, bigAt);
  PxGlobalFreeAndNil(again);
  std::free(between);
  PxReleaseKeptBlocks();
}

}  // namespace
}  // namespace pav
