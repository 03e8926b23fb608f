// Page deletion: the pages kept come out intact (libtiff and ImageMagick agree), their EXIF
// directories stay valid, damaged chains end cleanly and a refused deletion leaves the file as is.
#include <gtest/gtest.h>

#include "imagecore/codecs/tiff/tests/tiff_test_util.h"
#include "imagecore/io/codec.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

using namespace pav::testing;

// Stdout of a tool (arguments passed as positional parameters, never parsed by the shell).
std::string ToolOutput(const TempDir& dir, std::vector<std::string> args) {
  // A failed tool gives an empty string, the same as a tool that prints nothing.
  const std::string out = dir / "tool.out";
  // The first argument, the tool's name, lands in $0, which "$@" leaves out; both are needed to
  // rebuild the command.
  std::vector<std::string> cmd = {"sh", "-c", "\"$0\" \"$@\" > \"$PAVOUT\""};
  cmd.insert(cmd.end(), args.begin(), args.end());
  setenv("PAVOUT", out.c_str(), 1);
  if (RunTool(cmd) != 0) return {};
  const auto b = ReadFile(out);
  return {b.begin(), b.end()};
}

// Counts the heading tiffinfo prints for each directory, which gives a page count independent of
// our reader. The result is 0 when the tool fails.
int Directories(const TempDir& dir, const std::string& path) {
  const std::string s = ToolOutput(dir, {"tiffinfo", path});
  int n = 0;
  for (std::size_t p = 0; (p = s.find("TIFF Directory at offset", p)) != std::string::npos; ++p) ++n;
  return n;
}

// Page numbers start at 0. A failure returns an empty vector, so two failed reads compare equal; a
// caller that compares two pages needs one check that the pixels are there.
std::vector<uint8_t> ImPage(const TempDir& dir, const std::string& path, int page) {
  const std::string out = dir / "page.raw";
  if (RunTool({"convert", path + "[" + std::to_string(page) + "]", "-depth", "8", "rgb:" + out}) != 0) return {};
  return ReadFile(out);
}

// Three different pages, each compressed differently, optionally big-endian.
std::string ThreePages(const TempDir& dir, bool bigEndian) {
  const std::string src = dir / "src.tif";
  // The exit code is not looked at here; callers notice a failure when they count the directories
  // or compare pages. The third page alone is 19 wide, the others are 37, which lets a test
  // recognise it by width.
  RunTool({"convert", "-size", "37x23", "gradient:red-blue", "-compress", "lzw", "(", "-size", "37x23",
           "pattern:checkerboard", "-compress", "zip", ")", "(", "-size", "19x41", "xc:green", "-compress", "none",
           ")", src});
  if (!bigEndian) return src;
  const std::string be = dir / "be.tif";
  RunTool({"tiffcp", "-B", src, be});
  return be;
}

// The top byte is widened to unsigned before the shift, as a value of 128 or more would not fit a
// signed int. There is no bounds check: p + 3 must lie inside f.
std::uint32_t Le32(const std::vector<uint8_t>& f, std::size_t p) {
  return f[p] | f[p + 1] << 8 | f[p + 2] << 16 | std::uint32_t(f[p + 3]) << 24;
}
// Inverse of Le32, lowest byte first: 0x7FFFFFF0 is stored as F0 FF FF 7F.
void SetLe32(std::vector<uint8_t>& f, std::size_t p, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) f[p + k] = std::uint8_t(v >> (8 * k));
}
// Offsets of the IFDs of a little-endian chain (no cycle expected).
std::vector<std::uint32_t> Chain(const std::vector<uint8_t>& f) {
  // The header holds the first offset at byte 4. A directory is a 2-byte count, 12 bytes per entry
  // and the 4-byte next offset, so one at 8 with 10 entries has its link at 8 + 2 + 120 = 130.
  // Zero ends the chain, and the limit of 16 ends the loop whatever the links say.
  std::vector<std::uint32_t> r;
  for (std::uint32_t o = Le32(f, 4); o && r.size() < 16; o = Le32(f, o + 2 + 12 * (f[o] | f[o + 1] << 8))) r.push_back(o);
  return r;
}

// The parameter is the byte order given to ThreePages: true for big-endian.
class TiffDelete : public ::testing::TestWithParam<bool> {};

TEST_P(TiffDelete, MiddlePageGoesOthersStayIntact) {
  if (!HaveTool("tiffinfo") || !HaveTool("convert") || !HaveTool("tiffcp")) PAV_SKIP_WITHOUT_TOOL() << "tools missing";
  TempDir dir;
  const std::string src = ThreePages(dir, GetParam());
  ASSERT_EQ(Directories(dir, src), 3);
  const std::string out = dir / "out.tif";
  // Deletion works in place, so it gets a copy and src stays as the reference for the pixels.
  std::filesystem::copy_file(src, out);
  std::string err;
  ASSERT_EQ(TIFFDeletePagesFile(out, {1}, &err), 2) << err;
  EXPECT_EQ(Directories(dir, out), 2);
  EXPECT_EQ(RunTool({"tiffinfo", "-D", out}), 0);
  EXPECT_EQ(ImPage(dir, out, 0), ImPage(dir, src, 0));
  // Old page 2 moves down to index 1 once page 1 is gone.
  EXPECT_EQ(ImPage(dir, out, 1), ImPage(dir, src, 2));
  // Guards the comparison above, which two failed conversions would also satisfy.
  EXPECT_FALSE(ImPage(dir, out, 1).empty());
  // Our reader and count agree.
  Decoded d = DecodeTiff(out, 1, false);
  ASSERT_FALSE(d.failed) << d.error;
  EXPECT_EQ(d.pages, 2);
  EXPECT_EQ(d.bmp->GetWidth(), 19);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, TiffDelete, ::testing::Values(false, true));

TEST(TiffDeletePages, SeveralPagesAndTheHubSlotOnAStream) {
  if (!HaveTool("tiffinfo") || !HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "tools missing";
  TempDir dir;
  const std::string src = ThreePages(dir, false);
  const std::string out = dir / "out.tif";
  std::filesystem::copy_file(src, out);
  // The list need not be ascending; the page left over is old page 1.
  EXPECT_EQ(TIFFDeletePagesFile(out, {2, 0}), 1);
  EXPECT_EQ(Directories(dir, out), 1);
  EXPECT_EQ(ImPage(dir, out, 0), ImPage(dir, src, 1));

  // The same deletion reached through the codec registry, which takes an open stream and a single
  // page index.
  const TPxCodec* c = PxFindCodec(iofTIFF);
  ASSERT_TRUE(c && c->Delete);
  std::filesystem::copy_file(src, out, std::filesystem::copy_options::overwrite_existing);
  {
    TPxWideFileStream f(out, fmOpenReadWrite);
    EXPECT_TRUE(c->Delete(f, 0));
  }
  EXPECT_EQ(Directories(dir, out), 2);
  EXPECT_EQ(ImPage(dir, out, 0), ImPage(dir, src, 1));
  // The file has to shrink: unlinking the page from the chain while its data stays behind would
  // not pass.
  EXPECT_LT(std::filesystem::file_size(out), std::filesystem::file_size(src));
}

TEST(TiffDeletePages, ExifDirectoryOfAKeptPageStaysValid) {
  if (!HaveTool("tiffinfo") || !HaveTool("convert") || !HaveTool("exiftool")) PAV_SKIP_WITHOUT_TOOL() << "tools missing";
  TempDir dir;
  const std::string src = ThreePages(dir, false);
  // The exposure time lives in the EXIF directory that a tag of the page points to, and as an
  // 8-byte rational it does not fit its entry. Both offsets must therefore still be right after
  // the deletion. Artist sits in the page's own directory.
  ASSERT_EQ(RunTool({"exiftool", "-q", "-overwrite_original", "-ExposureTime=1/50", "-Artist=Ann Example", src}), 0);
  // Confirms the tag is in the source, so that a mismatch later is down to the deletion.
  ASSERT_EQ(ToolOutput(dir, {"exiftool", "-s3", "-ExposureTime", src}), "1/50\n");
  const std::string out = dir / "out.tif";
  std::filesystem::copy_file(src, out);
  ASSERT_EQ(TIFFDeletePagesFile(out, {1}), 2);
  EXPECT_EQ(ToolOutput(dir, {"exiftool", "-s3", "-ExposureTime", "-Artist", out}), "1/50\nAnn Example\n");
  EXPECT_EQ(RunTool({"tiffinfo", "-D", out}), 0);
}

TEST(TiffDeletePages, CyclicChainEndsCleanly) {
  if (!HaveTool("tiffinfo") || !HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "tools missing";
  TempDir dir;
  const std::string src = ThreePages(dir, false);
  auto f = ReadFile(src);
  const auto ifds = Chain(f);
  ASSERT_EQ(ifds.size(), 3u);
  struct Case {
    const char* name;
    std::uint32_t target;  // where the last IFD's next pointer is sent
    int kept;              // after deleting page 1
  };
  // Each bent link comes after the third directory, so three pages are counted and two remain.
  // Offset 4 lies within the 8-byte file header, where no directory can start.
  for (const Case& k : {Case{"back to the first", ifds[0], 2}, Case{"to itself", ifds[2], 2}, Case{"into the header", 4, 2}}) {
    auto g = f;
    const std::uint32_t last = ifds[2];
    SetLe32(g, last + 2 + 12 * (g[last] | g[last + 1] << 8), k.target);
    const std::string out = dir / "cycle.tif";
    WriteFile(out, g);
    std::string err;
    EXPECT_EQ(TIFFDeletePagesFile(out, {1}, &err), k.kept) << k.name << ": " << err;
    // tiffinfo must find exactly two directories, so the bad link may not survive into the result.
    EXPECT_EQ(Directories(dir, out), k.kept) << k.name;
    EXPECT_EQ(ImPage(dir, out, 1), ImPage(dir, src, 2)) << k.name;
  }
}

TEST(TiffDeletePages, RefusalsLeaveTheFileUntouched) {
  if (!HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "tools missing";
  TempDir dir;
  const std::string src = ThreePages(dir, false);
  const auto good = ReadFile(src);
  const auto ifds = Chain(good);
  ASSERT_EQ(ifds.size(), 3u);
  // Page 2's strip offsets pushed past the end of the file.
  auto badStrip = good;
  {
    const std::uint32_t o = ifds[2];
    const int n = badStrip[o] | badStrip[o + 1] << 8;
    for (int i = 0; i < n; ++i) {
      const std::size_t e = o + 2 + 12 * i;
      // Tag 273 is StripOffsets. A single offset sits in the entry itself; with more, the entry
      // holds the position of an array and each 4-byte element is overwritten.
      if ((badStrip[e] | badStrip[e + 1] << 8) == 273) {
        const std::uint32_t cnt = Le32(badStrip, e + 4);
        if (cnt == 1) SetLe32(badStrip, e + 8, 0x7FFFFFF0);
        else for (std::uint32_t k = 0; k < cnt; ++k) SetLe32(badStrip, Le32(badStrip, e + 8) + 4 * k, 0x7FFFFFF0);
      }
    }
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<int> del;
  };
  const std::vector<uint8_t> notTiff = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0};
  // The bad strip belongs to page 2 while page 0 is the one to delete, so the damage is in a page
  // that would have to be kept.
  for (const Case& k : {Case{"not a TIFF", notTiff, {0}}, Case{"every page", good, {0, 1, 2}},
                        Case{"strip outside the file", badStrip, {0}}}) {
    const std::string path = dir / "refuse.tif";
    WriteFile(path, k.bytes);
    std::string err;
    EXPECT_EQ(TIFFDeletePagesFile(path, k.del, &err), 0) << k.name;
    EXPECT_FALSE(err.empty()) << k.name;
    EXPECT_EQ(ReadFile(path), k.bytes) << k.name;
    // The stream version must refuse as well, and it runs on the file the path version has just
    // left unchanged.
    TPxWideFileStream s(path, fmOpenReadWrite);
    EXPECT_EQ(TIFFDeletePages(s, k.del), 0) << k.name;
  }
  // The file still holds the last case's bytes, so this checks that the stream version wrote
  // nothing there either.
  EXPECT_EQ(ReadFile(dir / "refuse.tif"), badStrip);
}

}  // namespace
}  // namespace pav
