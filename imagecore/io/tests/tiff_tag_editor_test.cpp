// The TIFF tag editor: files written by ImageMagick and libtiff survive a read and write
// (tiffcmp), tag operations, damaged chains; EXIF put into TIFF pages reads the same in exiftool.
#include <gtest/gtest.h>

#include "imagecore/io/image_io.h"
#include "imagecore/codecs/jpeg/metadata_inject.h"
#include "imagecore/io/tests/metadata_tool.h"
#include "imagecore/io/tiff_bytes.h"
#include "imagecore/codecs/tiff/tiff_tag_editor.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

using namespace pav::testing;

TEST(TiffTagEditor, FilesSurviveReadAndWrite) {
  TempDir t;
  if (!HaveTool("convert") || !HaveTool("tiffcmp")) PAV_SKIP_WITHOUT_TOOL() << "convert or tiffcmp missing";
  // The position in this list carries meaning: case 1 is the big-endian two-page file reused after
  // the loop, case 2 the tiled one that goes to compare instead of tiffcmp. A new case belongs at
  // the end, or the checks on n must follow.
  struct Case {
    std::vector<std::string> args;
  } cases[] = {
      {{"convert", "-size", "37x21", "gradient:red-blue", "-compress", "lzw", "-define", "tiff:rows-per-strip=4"}},
      {{"convert", "-size", "30x20", "xc:green", "-size", "10x8", "xc:white", "-define", "tiff:endian=msb", "-compress", "none"}},
      {{"convert", "-size", "64x64", "plasma:", "-compress", "zip", "-define", "tiff:tile-geometry=16x16"}},
      {{"convert", "-size", "40x30", "gradient:", "-compress", "jpeg"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string a = t / ("a" + std::to_string(n) + ".tif"), b = t / ("b" + std::to_string(n) + ".tif");
    auto args = c.args;
    args.push_back(a);
    ASSERT_EQ(RunTool(args), 0);
    TPxTIFFHandler h;
    ASSERT_TRUE(h.ReadFile(a));
    h.WriteFile(b);
    // tiffcmp reads strips only; ImageMagick compares every page's pixels of tiled files too.
    if (n != 2) EXPECT_EQ(RunTool({"tiffcmp", a, b}), 0) << "case " << n;
    else EXPECT_EQ(RunTool({"compare", "-metric", "AE", a, b, "null:"}), 0) << "case " << n;
    TPxTIFFHandler again;
    ASSERT_TRUE(again.ReadFile(b));
    EXPECT_EQ(again.GetPagesCount(), h.GetPagesCount());
    EXPECT_EQ(again.LittleEndian(), n != 1) << "byte order kept";
    ++n;
  }
  // The second page alone.
  TPxTIFFHandler two;
  ASSERT_TRUE(two.ReadFile(t / "a1.tif"));
  ASSERT_EQ(two.GetPagesCount(), 2);
  // Pages count from 0, so 1 picks the second page, the 10x8 one; its width in tag 256 proves that
  // the 30x20 page was not taken.
  two.WriteFile(t / "p1.tif", 1);
  ASSERT_EQ(RunTool({"convert", t / "a1.tif[1]", t / "ref.tif"}), 0);
  TPxTIFFHandler p1;
  ASSERT_TRUE(p1.ReadFile(t / "p1.tif"));
  EXPECT_EQ(p1.GetPagesCount(), 1);
  EXPECT_EQ(p1.GetInteger(0, p1.FindTag(0, 256), 0), 10);
}

TEST(TiffTagEditor, TagOperations) {
  TPxTIFFHandler h;
  // An index outside the existing pages appends: -1 on an empty handler gives page 0, and 7 then
  // gives page 1.
  EXPECT_EQ(h.InsertPage(-1), 0);
  EXPECT_EQ(h.InsertPage(7), 1);
  // A rational is two 32-bit integers. 2.5 is stored over a denominator of 10000, so the numerator
  // is 25000; it fills the first four bytes and the denominator the next four.
  h.SetValue(0, 282, ttRational, 2.5);
  const int i = h.FindTag(0, 282);
  ASSERT_GE(i, 0);
  EXPECT_EQ(tiffbytes::Get32(h.GetValueRAW(0, i, 0), false), 25000u);
  EXPECT_EQ(tiffbytes::Get32(h.GetValueRAW(0, i, 0) + 4, false), 10000u);
  EXPECT_DOUBLE_EQ(h.GetFloat(0, i, 0), 2.5);
  const char abc[] = {'A', 'B', 0, 'C', 0};
  h.SetValueRAW(0, 305, ttAscii, 5, abc);
  // Only the terminating zero is dropped; the inner one stays, giving 4 characters from 5 bytes.
  // The length argument is needed because the literal alone would stop at the inner zero.
  EXPECT_EQ(h.GetString(0, h.FindTag(0, 305)), std::string("AB\0C", 4));
  h.SetValue(0, 306, ttAscii, std::string("2024:01:02 10:11:12"));
  EXPECT_EQ(std::get<std::string>(h.GetValue(0, h.FindTag(0, 306), 0)), "2024:01:02 10:11:12");
  h.ChangeTagCode(0, h.FindTag(0, 306), 307);
  EXPECT_EQ(h.FindTag(0, 306), -1);
  EXPECT_GE(h.FindTag(0, 307), 0);
  // Page 5 does not exist: lookups answer -1 rather than index past the page list.
  EXPECT_EQ(h.GetTagCode(5, 0), -1);
  EXPECT_EQ(h.FindTag(5, 282), -1);
  EXPECT_EQ(TPxTIFFHandler::GetTagDescription(34665), "Sub EXIF");
  EXPECT_EQ(TPxTIFFHandler::GetTagDescription(1), "Unknown");

  // CopyTag between byte orders copies nothing; after conversion it does.
  TPxTIFFHandler be;
  be.InsertPage(0);
  be.SetByteOrder(true);
  be.CopyTag(0, i, h, 0);
  EXPECT_EQ(be.GetTagsCount(0), 0);
  TPxTIFFHandler le;
  // Inserting a page from another handler takes its tags along; both are still little-endian here.
  // SetByteOrder then converts the stored values too, which is why 2.5 reads back unchanged and
  // the copy into be succeeds.
  le.InsertPage(0, h, 0);
  EXPECT_EQ(le.GetTagsCount(0), h.GetTagsCount(0));
  le.SetByteOrder(true);
  EXPECT_DOUBLE_EQ(le.GetFloat(0, le.FindTag(0, 282), 0), 2.5);
  // The second argument is the tag's index in the source page, so it is looked up in le, not in
  // be.
  be.CopyTag(0, le.FindTag(0, 282), le, 0);
  EXPECT_EQ(be.GetTagsCount(0), 1);
}

TEST(TiffTagEditor, DamagedChainsAndDirectoriesEnd) {
  using namespace tiffbytes;
  // IFD0 at 8 with one entry, its next link pointing back at itself; a second IFD pointing at the
  // first; an entry whose value lies beyond the file; a huge count.
  std::vector<std::uint8_t> d = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // Appends one directory: a 16-bit entry count, 12 bytes per entry (code, type, count, value or
  // offset) and the 32-bit link to the next directory. All of it is little-endian, to agree with
  // the II header.
  auto dir = [&](std::vector<std::array<std::uint32_t, 4>> es, std::uint32_t next) {
    Put16(d, static_cast<std::uint16_t>(es.size()), false);
    for (auto& e : es) Put16(d, std::uint16_t(e[0]), false), Put16(d, std::uint16_t(e[1]), false), Put32(d, e[2], false), Put32(d, e[3], false);
    Put32(d, next, false);
  };
  dir({{256, 3, 1, 5}, {270, 2, 100, 9999}, {271, 2, 0x40000000, 8}}, 26);
  dir({{256, 3, 1, 6}, {34665, 4, 1, 8}}, 8);  // at 26: next back to IFD0, EXIF IFD = IFD0
  TPxMemStream ms(d.data(), static_cast<std::int64_t>(d.size()));
  TPxTIFFHandler h;
  ASSERT_TRUE(h.ReadStream(ms));
  EXPECT_EQ(h.GetPagesCount(), 2);
  EXPECT_EQ(h.GetTagsCount(0), 1);  // the entry past the end ended the directory
  TMemoryStream out;
  // What was kept from the damaged input must be written as a chain that ends and reads back with
  // the same page count.
  h.WriteStream(out);
  TPxTIFFHandler back;
  ASSERT_TRUE(back.ReadStream(out));
  EXPECT_EQ(back.GetPagesCount(), 2);

  std::vector<std::uint8_t> junk = {'X', 'Y', 1, 2, 3, 4, 5, 6, 7};
  TPxMemStream js(junk.data(), 9);
  // h still holds two pages from the read above; a rejected stream must clear them, not leave old
  // pages behind the false result.
  EXPECT_FALSE(h.ReadStream(js));
  EXPECT_EQ(h.GetPagesCount(), 0);
}

TEST(TiffTagEditor, ExifPutIntoTiffPagesReadsTheSameInExifTool) {
  TempDir t;
  if (!MakeExifToolJpeg(t, "src.jpg")) PAV_SKIP_WITHOUT_TOOL() << "exiftool or convert missing";
  TPxBitmap bmp;
  TImageIO io(&bmp);
  io.LoadFromFile(t / "src.jpg");
  ASSERT_FALSE(io.Aborting());
  const auto a = ExifToolTags(t / "src.jpg", t / "a.json");
  // The EXIF block of the JPEG has one byte order, so at least one of these two files makes the
  // injection convert the values.
  for (const char* endian : {"lsb", "msb"}) {
    const std::string tif = t / (std::string("page_") + endian + ".tif");
    ASSERT_EQ(RunTool({"convert", "-size", "32x24", "xc:blue", "-size", "16x8", "xc:red", "-define", std::string("tiff:endian=") + endian, tif}), 0);
    ASSERT_TRUE(io.InjectTIFFEXIF(tif, 1));
    const auto b = ExifToolTags(tif, t / "b.json");
    for (const char* k : kCompared) {
      if (!a.count(k) || std::string(k).rfind("IPTC", 0) == 0 || std::string(k).rfind("XMP", 0) == 0 ||
          std::string(k) == "EXIF:Orientation")
        continue;
      // ASSERT guards the at() calls below, which throw for a missing key.
      ASSERT_TRUE(b.count(k)) << endian << ": " << k << " missing";
      EXPECT_TRUE(SameValue(a.at(k), b.at(k))) << endian << ": " << k << ": " << a.at(k) << " became " << b.at(k);
    }
    EXPECT_EQ(RunTool({"tiffinfo", tif}), 0);
    EXPECT_EQ(RunTool({"convert", tif + "[1]", t / "check.png"}), 0) << "the page still decodes";
  }
  // No such page: false, file unchanged.
  const std::string tif = t / "page_lsb.tif";
  // Taken after the loop, so it already includes the EXIF added there; index 5 is beyond the
  // file's two pages.
  const auto before = ReadFile(tif);
  EXPECT_FALSE(io.InjectTIFFEXIF(tif, 5));
  EXPECT_EQ(ReadFile(tif), before);
}

}  // namespace
}  // namespace pav
