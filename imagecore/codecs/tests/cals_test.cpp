// CALS raster decoding of damaged files: every header or data fault fails with a reason and
// never reads or allocates past what the file and the size gate allow. Sound files are read
// against ImageMagick in the end-to-end tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagecore/codecs/cals/cals.h"

namespace cals_test {

using pav::TPxBitmap;

std::vector<std::uint8_t> header(const std::vector<std::string>& records) {
  std::vector<std::uint8_t> out;
  for (std::string r : records) {
    r.resize(128, ' ');
    out.insert(out.end(), r.begin(), r.end());
  }
  out.resize(16 * 128, ' ');
  return out;
}

// A sound 40 x 9 page of our own coder, to be damaged below.
std::vector<std::uint8_t> sound_page() {
  TPxBitmap b;
  EXPECT_TRUE(b.Allocate(40, 9, pav::px1g));
  for (int y = 0; y < 9; ++y)
    for (int i = 0; i < 5; ++i) b.GetScanLine(y)[i] = std::uint8_t(y % 2 ? 0xF0 : 0x3C);
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(pav::PxCALSEncode(b, 200, out, nullptr));
  return out;
}

TEST(CALS, DamagedFilesFailWithTheirReason) {
  const std::string size = "rpelcnt: 000040,000009";
  auto cut = sound_page();
  cut.resize(16 * 128 + 6);
  auto front = header({"srcdocid: x", "rtype: 1", size});
  front.resize(900);  // the header itself cut short
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* reason;
  } rows[] = {
      {"no records", std::vector<std::uint8_t>(4096, 'x'), "no srcdocid"},
      {"cut header", front, "cut short"},
      {"no size", header({"srcdocid: x", "rtype: 1"}), "no page size"},
      {"zero width", header({"srcdocid: x", "rpelcnt: 000000,000009"}), "no page size"},
      {"seven digits", header({"srcdocid: x", "rpelcnt: 1000000,000009"}), "no page size"},
      {"digits without end", header({"srcdocid: x", "rpelcnt: 99999999999999999999,9"}), "no page size"},
      {"no height", header({"srcdocid: x", "rpelcnt: 000040"}), "no page size"},
      {"over the gate", header({"srcdocid: x", "rpelcnt: 999999,999999"}), "larger than"},
      {"type 2", header({"srcdocid: x", "rtype: 2", size}), "type 2"},
      {"no data", header({"srcdocid: x", size}), "damaged or end early"},
      {"data cut", cut, "damaged or end early"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TPxBitmap b;
    std::string why;
    int dpi = -1;
    EXPECT_FALSE(pav::PxCALSDecode(r.file.data(), r.file.size(), b, &dpi, &why));
    EXPECT_NE(why.find(r.reason), std::string::npos) << why;
    EXPECT_EQ(dpi, 0);
  }
}

}  // namespace cals_test
