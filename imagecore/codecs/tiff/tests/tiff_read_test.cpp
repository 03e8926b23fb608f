// The TIFF reader against libtiff and ImageMagick: files made by convert and tiffcp at test time
// in every layout the reader handles, decoded by us and, after `tiffcp -c none`, by ImageMagick.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "imagecore/codecs/tiff/tests/tiff_test_util.h"
#include "imagecore/container/stream.h"
#include "tests/support/cached_fixture.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

using namespace pav::testing;

struct Base {
  const char* name;
  std::vector<std::string> convert;  // arguments after "convert rose: -resize 67x45!"
};
const Base kBases[] = {
    {"rgb8", {}},
    {"rgb16", {"-depth", "16"}},
    {"rgba8", {"-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"}},
    {"grey8", {"-colorspace", "gray"}},
    {"grey16", {"-colorspace", "gray", "-depth", "16"}},
    {"grey12", {"-colorspace", "gray", "-depth", "12"}},
    {"grey4", {"-colorspace", "gray", "-depth", "4"}},
    {"grey2", {"-colorspace", "gray", "-depth", "2"}},
    {"greyalpha", {"-colorspace", "gray", "-alpha", "set", "-channel", "A", "-fx", "j/h", "+channel"}},
    {"bilevel", {"-monochrome", "-depth", "1"}},
    {"minwhite", {"-monochrome", "-depth", "1", "-compress", "group4"}},  // fax pages are min-is-white
    {"palette4", {"-colors", "14", "-type", "palette", "-depth", "4"}},
    {"palette8", {"-colors", "200", "-type", "palette"}},
    {"cmyk8", {"-colorspace", "cmyk"}},
    {"cmyk16", {"-colorspace", "cmyk", "-depth", "16"}},
};

struct Case {
  const char* base;
  std::vector<std::string> tiffcp;  // tiffcp options; empty: the base file as convert wrote it
  int tolerance = 0;
};

std::vector<Case> Cases() {
  std::vector<Case> c;
  // Each layout with the bases it can never be made from: libtiff's tools apply no horizontal
  // predictor below 8 bits, and cannot split some samples into planes; ImageMagick misreads
  // planar grey-alpha pages, so those have no independent reference.
  const std::string low = " grey12 grey4 grey2 bilevel minwhite palette4 ";
  const struct {
    std::vector<std::string> args;
    std::string never;
  } layouts[] = {
      {{"-c", "none"}, ""},
      {{"-c", "lzw"}, ""},
      {{"-c", "lzw:2", "-B"}, low},
      {{"-c", "zip", "-r", "7"}, ""},
      {{"-c", "zip:2", "-B", "-t", "-w", "16", "-l", "16"}, low},
      {{"-c", "packbits", "-p", "separate"}, low + "rgb16 grey16 cmyk16 greyalpha "},
      {{"-c", "lzw:2", "-p", "separate", "-t", "-w", "32", "-l", "16"}, low + "rgb16 cmyk16 "},
      {{"-c", "none", "-B", "-f", "lsb2msb", "-r", "5"}, ""},
      {{"-c", "zip", "-L", "-p", "separate", "-B"}, low + "rgb16 grey16 cmyk16 greyalpha "},
  };
  // 16-bit CMYK and 16-bit colour maps are held in 8 bits: ImageMagick's reduction rounds a
  // little differently.
  for (const auto& b : kBases)
    for (const auto& l : layouts)
      if (l.never.find(" " + std::string(b.name) + " ") == std::string::npos)
        c.push_back({b.name, l.args, std::string(b.name) == "cmyk16" || std::string(b.name) == "palette8" ? 1 : 0});
  for (const char* b : {"bilevel", "minwhite"})
    for (std::vector<std::string> l : {std::vector<std::string>{"-c", "g3"}, {"-c", "g3:2d"}, {"-c", "g4"},
                                       {"-c", "g4", "-B", "-f", "lsb2msb"}, {"-c", "g3:2d:fill", "-r", "9"},
                                       {"-c", "g4", "-t", "-w", "32", "-l", "16"}})
      c.push_back({b, l});
  for (const char* b : {"rgb16", "grey16", "cmyk16", "rgba8", "grey12"}) {
    const int tol = std::string(b) == "cmyk16" ? 1 : 0;
    c.push_back({b, {"convert", "-interlace", "plane", "-compress", "lzw", "-endian", "MSB"}, tol});
    c.push_back({b, {"convert", "-interlace", "plane", "-compress", "zip"}, tol});
  }
  c.push_back({"rgb16", {"convert", "-interlace", "plane", "-compress", "zip", "-define", "tiff:predictor=2", "-define",
                         "tiff:tile-geometry=16x16"}});
  // Associated alpha: grey and colour samples come back straight (un-premultiplied).
  for (const char* b : {"greyalpha", "rgba8"})
    c.push_back({b, {"convert", "-define", "tiff:alpha=associated", "-compress", "zip"}, 1});
  c.push_back({"rgb8", {"-c", "jpeg", "-r", "16"}, 3});
  c.push_back({"rgb8", {"convert", "-compress", "jpeg"}, 3});  // RGB samples in a stream marked RGB
  c.push_back({"grey8", {"-c", "jpeg", "-r", "16"}, 3});
  c.push_back({"rgb8", {"-c", "jpeg", "-t", "-w", "16", "-l", "16"}, 3});
  return c;
}

class TiffConformance : public ::testing::TestWithParam<Case> {
 protected:
  // The base files, made once for every case of the suite (each case runs in its own process).
  static void SetUpTestSuite() {
    if (!HaveTool("convert")) return;
    std::string recipe;
    for (const auto& b : kBases) {
      recipe += b.name;
      for (const auto& a : b.convert) recipe += " " + a;
      recipe += ";";
    }
    bases_ = pav::test::cached_fixture_dir("tiff_conformance", recipe, [](const std::filesystem::path& dir) {
      for (const auto& b : kBases) {
        std::vector<std::string> a = {"convert", "rose:", "-resize", "67x45!"};
        a.insert(a.end(), b.convert.begin(), b.convert.end());
        a.push_back((dir / (std::string(b.name) + ".tif")).string());
        if (RunTool(a) != 0) return false;
      }
      return true;
    });
  }
  static std::filesystem::path bases_;
  TempDir dir_;  // this case's own variant, reference and decodes
};
std::filesystem::path TiffConformance::bases_;

TEST_P(TiffConformance, PixelsEqualImageMagick) {
  if (!HaveTool("tiffcp") || !HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "libtiff-tools or ImageMagick missing";
  ASSERT_FALSE(bases_.empty()) << "the base files could not be made";
  const Case& c = GetParam();
  const std::string base = (bases_ / (std::string(c.base) + ".tif")).string();
  const std::string var = dir_ / "var.tif", ref = dir_ / "ref.tif";
  // A leading "convert" makes the variant with ImageMagick (layouts tiffcp cannot convert).
  const bool im = !c.tiffcp.empty() && c.tiffcp[0] == "convert";
  std::vector<std::string> a = {im ? "convert" : "tiffcp"};
  if (im) a.push_back(base);
  a.insert(a.end(), c.tiffcp.begin() + (im ? 1 : 0), c.tiffcp.end());
  if (!im) a.push_back(base);
  a.push_back(var);
  // The table holds only layouts the tools can make.
  ASSERT_EQ(RunTool(a), 0) << "the tool cannot make this layout: take it out of the table";
  // The reference: libtiff's uncompressed contiguous copy; where libtiff cannot interleave, the
  // variant itself as ImageMagick reads it (ImageMagick misreads the plain uncompressed copy of
  // planar 16-bit tiles, while it reads the compressed variant right).
  const bool contig = RunTool({"tiffcp", "-c", "none", "-p", "contig", var, ref}) == 0;
  const std::string& reference = contig ? ref : var;
  Decoded d = DecodeTiff(var);
  // ImageMagick 6 misreads planar grey-alpha pages; without libtiff's interleaved copy there is
  // no independent reference for them (the table leaves them out).
  ASSERT_FALSE(!contig && d.mask && d.bmp->GetPixelFormat() == px8g) << "no independent reference: take it out of the table";
  ASSERT_FALSE(d.failed) << d.error;
  EXPECT_TRUE(d.note.empty()) << d.note;
  ASSERT_EQ(d.bmp->GetWidth(), 67);
  ASSERT_EQ(d.bmp->GetHeight(), 45);
  const auto ours = Flatten(*d.bmp);
  const auto theirs = ImDecode(dir_, reference, d.bmp->GetPixelFormat());
  ASSERT_EQ(ours.size(), theirs.size());
  int worst = 0;
  std::size_t at = 0;
  for (std::size_t i = 0; i < ours.size(); ++i)
    if (std::abs(int(ours[i]) - int(theirs[i])) > worst) worst = std::abs(int(ours[i]) - int(theirs[i])), at = i;
  EXPECT_LE(worst, c.tolerance) << "first worst difference at byte " << at;
  if (d.mask) {
    const auto alpha = ImDecode(dir_, reference, px8g, true);
    std::vector<uint8_t> m;
    for (int y = 0; y < d.mask->GetHeight(); ++y)
      m.insert(m.end(), d.mask->GetScanLine(y), d.mask->GetScanLine(y) + d.mask->GetWidth());
    EXPECT_EQ(m, alpha) << "alpha differs";
  }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& i) {
  std::string n = std::string(i.param.base) + "_" + std::to_string(i.index);
  return n;
}
INSTANTIATE_TEST_SUITE_P(Tiffcp, TiffConformance, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace pav
