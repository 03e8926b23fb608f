// Hostile TIFFs end with an error for that file: no crash, no hang (also under ASan).
#include <gtest/gtest.h>

#include "imagecore/codecs/tiff/tests/tiff_test_util.h"

namespace pav {
namespace {

using namespace pav::testing;

TEST(TiffHostile, BadFilesFailCleanly) {
  TempDir dir;
  const std::vector<uint8_t> strip(10 * 10, 0x80);
  struct Bad {
    const char* name;
    std::vector<uint8_t> file;
  };
  std::vector<Bad> bad = {
      {"0 bits", MakeTiff(10, 10, 0, 1, 1, 1, strip)},
      {"33 bits", MakeTiff(10, 10, 33, 1, 1, 1, strip)},
      {"huge tile", MakeTiff(10, 10, 8, 1, 1, 1, strip, {{322, 0x7FFFFFF0}, {323, 0x7FFFFFF0}, {324, 8}, {325, 100}})},
      {"huge size", MakeTiff(0x7FFFFFFF, 0x7FFFFFFF, 8, 1, 1, 1, strip)},
      {"lzw garbage", MakeTiff(10, 10, 8, 1, 5, 1, std::vector<uint8_t>(40, 0xFF))},
  };
  // A cycle: the IFD's next pointer leads back to itself.
  auto cyc = MakeTiff(10, 10, 8, 1, 1, 1, strip);
  const size_t next = 8 + 2 + 12 * (cyc[8] | cyc[9] << 8);
  cyc[next] = 8, cyc[next + 1] = cyc[next + 2] = cyc[next + 3] = 0;
  // A strip cut short: the load succeeds with a note.
  auto cut = MakeTiff(10, 10, 8, 1, 1, 1, strip);
  cut.resize(cut.size() - 50);
  for (auto& b : bad) {
    WriteFile(dir / "bad.tif", b.file);
    Decoded d = DecodeTiff(dir / "bad.tif");
    EXPECT_TRUE(d.failed) << b.name;
    EXPECT_FALSE(d.error.empty()) << b.name;
  }
  WriteFile(dir / "cyc.tif", cyc);
  Decoded d = DecodeTiff(dir / "cyc.tif");
  EXPECT_FALSE(d.failed) << d.error;
  EXPECT_EQ(d.pages, 1);
  WriteFile(dir / "cut.tif", cut);
  d = DecodeTiff(dir / "cut.tif");
  EXPECT_FALSE(d.failed) << d.error;
  EXPECT_FALSE(d.note.empty());
}

}  // namespace
}  // namespace pav
