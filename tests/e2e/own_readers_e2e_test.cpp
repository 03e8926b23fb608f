// The engine's own parsers as a user meets them: a job of QOI, raw pixel, scanner, bitmap-page
// and hatch-pattern sources through the built pavengine8 into PNG, every result decoded by
// ImageMagick; damaged sources fail with their reason and leave no output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imagecore/codecs/tests/small_codec_helpers.h"
#include "settings/main_settings.h"
#include "tests/e2e/own_reader_sources.h"
#include "tests/support/engine_job.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace own_readers_e2e_test {

namespace fs = std::filesystem;
using pav::testing::Rgba;

using namespace pav::test::own_sources;

// Ten small sources, a.qoi to j.pat, go through one engine job, and the test then reads its single
// log and its PNG folder. Each source's place in `sources` ties it to its log entry, while its
// file stem ties it to its PNG. Good outputs are decoded to RGBA, checked for size first and then
// at chosen pixels whose values follow from the bytes written. The two damaged sources must log a
// failure with its reason and leave no PNG.
Bytes qoi_huge() {  // a header asking for 65535 x 65535 pixels with a few bytes of data
  // Width and height are big-endian in QOI, so 65535 x 65535 would need about 17 GB as RGBA. The
  // header itself is well formed; only the size is unreasonable.
  Bytes b = {'q', 'o', 'i', 'f', 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 4, 0, 0xFD};
  b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 1});
  return b;
}

TEST(OwnReaders, JobOfOwnFormatsToPng) {
  if (!pav::testing::HaveMagick() || !pav::testing::HaveTool("qoiconv")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and qoiconv";
  const fs::path root = pav::test::unique_temp_dir("pav_e2e_own_readers");
  const fs::path temp = pav::test::engine_sandbox(root);
  fs::create_directories(root / "in");
  fs::create_directories(root / "out");
  pav::testing::TempDir work;
  // The QOI source comes from the reference coder.
  const std::string png = work / "src.png";
  ASSERT_EQ(pav::testing::RunTool({"convert", "-size", "31x17", "gradient:#ff0000ff-#0000ff40", "PNG32:" + png}), 0);
  ASSERT_EQ(pav::testing::RunTool({"qoiconv", png, (root / "in" / "a.qoi").string()}), 0);
  struct Src { const char* name; Bytes bytes; };
  // Order matters: a.qoi comes first in `sources`, so entry n here is `sources[n + 1]`. f.pat and
  // j.pat share an extension but hold different formats, text and 8BPT.
  const Src made[] = {{"b.raw", headered_raw()}, {"c.rgb", rgb_alpha()}, {"d.scn", scanner()},
                      {"e.sspl", bitmap_page()}, {"f.pat", hatch()}, {"g.qoi", qoi_huge()},
                      {"h.sspl", Bytes{'n', 'o', 'n', 'e'}}, {"i.dst", embroidery()}, {"j.pat", photoshop_pattern()}};
  std::vector<std::string> sources{(root / "in" / "a.qoi").string()};
  for (const Src& s : made) {
    pav::testing::WriteFile((root / "in" / s.name).string(), s.bytes);
    sources.push_back((root / "in" / s.name).string());
  }
  pav::TMainSettings s;
  s.SetDefault();
  s.dest_ext = "png";
  // With no prefix or suffix and a bare file name mask, each output keeps its source's stem, which
  // `out` relies on.
  s.mask_prefix = s.mask_suffix = "";
  s.mask = "<filename>";
  s.vector_zoom = 100;
  s.save_places = {{"local", (root / "out").string(), "", 2, 0}};
  const std::string log = pav::test::run_engine_job(s, sources, temp, root / "job.log", 120000);
  auto out = [&](const char* stem) { return (root / "out" / (std::string(stem) + ".png")).string(); };
  auto decoded = [&](const char* stem) { return pav::testing::MagickRGBA(out(stem), work); };
  // Pixels are row-major, four samples each, so W must be the decoded width: (2, 1) at W = 3
  // starts at (1 * 3 + 2) * 4 = 20. Nothing checks the range here, hence the size assertion before
  // each use.
  auto at = [](const Rgba& d, int W, int x, int y) {
    const std::size_t i = (std::size_t(y) * W + x) * 4;
    return std::vector<int>{d.px[i], d.px[i + 1], d.px[i + 2], d.px[i + 3]};
  };
  // Indexes 6 and 7 are g.qoi and h.sspl, which must fail and are checked further down.
  for (std::size_t i : {0, 1, 2, 3, 4, 5, 8, 9})
    EXPECT_NE(pav::test::log_entry(log, sources[i]).find(" _done"), std::string::npos) << sources[i] << "\n" << log;

  pav::testing::ExpectSame(decoded("a"), pav::testing::MagickRGBA(png, work), 0, "QOI with alpha");
  Rgba d = decoded("b");
  ASSERT_EQ(d.px.size(), 3u * 2 * 4);
  // The last pixel has i = 5, so green is 50; 50 * 257 is 0x3232, which comes back as 50 in 8
  // bits.
  EXPECT_EQ(at(d, 3, 2, 1), (std::vector<int>{250, 50, 5, 255}));
  d = decoded("c");
  ASSERT_EQ(d.px.size(), 2u * 4);
  EXPECT_EQ(at(d, 2, 0, 0), (std::vector<int>{0, 255, 0, 255}));
  // Alpha comes first in the source's bytes: 128, 255, 0, 0 is red at alpha 128.
  EXPECT_EQ(at(d, 2, 1, 0), (std::vector<int>{255, 0, 0, 128}));
  d = decoded("d");
  ASSERT_EQ(d.px.size(), 4u * 2 * 4);
  // The last sample is 7 * 0x200 = 3584, and a sixteenth of that is 224.
  EXPECT_EQ(at(d, 4, 3, 1)[0], 7 * 0x20);
  d = decoded("e");
  // A record 8 wide at x = 2 and 2 high at y = 1 makes a page of 10 x 3; the area outside the
  // record is white.
  ASSERT_EQ(d.px.size(), 10u * 3 * 4);
  EXPECT_EQ(at(d, 10, 2, 1)[0], 255);
  EXPECT_EQ(at(d, 10, 2, 2)[0], 0);
  EXPECT_EQ(at(d, 10, 0, 2)[0], 255);
  d = decoded("f");
  ASSERT_EQ(d.px.size(), 256u * 256 * 4);
  EXPECT_EQ(at(d, 256, 9, 5)[0], 0);  // the vertical line 9 px from the left edge
  EXPECT_EQ(at(d, 256, 5, 5)[0], 255);

  d = decoded("i");  // 43 x 23, the stitch from (21, 11) to (31, 11) in the first thread colour
  ASSERT_EQ(d.px.size(), 43u * 23 * 4);
  EXPECT_EQ(at(d, 43, 25, 11), (std::vector<int>{0, 0, 139, 255}));
  EXPECT_EQ(at(d, 43, 25, 5), (std::vector<int>{255, 255, 255, 255}));
  d = decoded("j");
  ASSERT_EQ(d.px.size(), 2u * 2 * 4);
  // The last of the four grey bytes, 250, fills all three colours, and the pixel is opaque.
  EXPECT_EQ(at(d, 2, 1, 1), (std::vector<int>{250, 250, 250, 255}));

  for (const auto& [name, reason] : {std::pair{"g.qoi", "too large"}, std::pair{"h.sspl", "no bitmap record"}}) {
    const std::string entry = pav::test::log_entry(log, (root / "in" / name).string());
    EXPECT_NE(entry.find(" _fail"), std::string::npos) << entry;
    EXPECT_NE(entry.find(reason), std::string::npos) << entry;
    EXPECT_FALSE(fs::exists(out(fs::path(name).stem().c_str())));
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace own_readers_e2e_test
