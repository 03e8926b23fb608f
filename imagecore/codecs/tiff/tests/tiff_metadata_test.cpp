// TIFF metadata in both directions: EXIF, GPS, IPTC, maker notes and annotations written by us
// and read by exiftool and by our reader; orientation applied as ImageMagick applies it; the
// 5-5-5 colour page.
#include <gtest/gtest.h>

#include "imagecore/codecs/tiff/tests/tiff_test_util.h"
#include "imagecore/io/annotations.h"
#include "imagecore/io/exif.h"
#include "imagecore/io/tests/metadata_tool.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

using namespace pav::testing;

struct Progress {
  bool abort = false;
  TProgressRec pr;
  Progress() { pr.Aborting = &abort; }
};

std::unique_ptr<TPxBitmap> Gradient(int w, int h) {
  auto b = TPxBitmap::CreateSized(w, h, px24RGB);
  for (int y = 0; y < h; ++y) {
    auto* s = reinterpret_cast<TRGB*>(b->GetScanLine(y));
    for (int x = 0; x < w; ++x) s[x] = TRGB{uint8_t(x * 9), uint8_t(y * 11), uint8_t(x * y)};
  }
  return b;
}

void FillExif(TPxIOParams& p) {
  p.EXIF_HasEXIFData = true;
  p.EXIF_Make = "Pictavo Test";
  p.EXIF_Model = "M1";
  p.EXIF_DateTimeOriginal = "2024:05:06 07:08:09";
  p.SetEXIF_ExposureTime(0.008);
  p.SetEXIF_FNumber(5.6);
  p.EXIF_ISOSpeedRatings[0] = 200;
  p.EXIF_UserComment = "a comment";
  p.SetEXIF_XResolution(150);
  p.SetEXIF_YResolution(150);
  p.SetTIFF_Orientation(1);
  p.EXIF_GPSVersionID = "2.2.0.0";
  p.EXIF_GPSLatitudeRef = "N";
  p.EXIF_GPSLatitudeDegrees = 45, p.EXIF_GPSLatitudeMinutes = 30, p.EXIF_GPSLatitudeSeconds = 0;
  p.EXIF_GPSLongitudeRef = "W";
  p.EXIF_GPSLongitudeDegrees = 9, p.EXIF_GPSLongitudeMinutes = 15, p.EXIF_GPSLongitudeSeconds = 0;
  p.EXIF_GPSAltitude = 120;
  p.IPTC_Info.AddStringItem(2, 120, "an IPTC caption");
}

// EXIF, GPS and IPTC of a written page: exiftool finds them, the pixels and the strips are
// untouched by the directories written among them, and our reader gets the same fields back.
TEST(TiffMetadata, ExifGpsAndIptcAreWrittenAndReadBack) {
  if (!HaveTool("exiftool") || !HaveTool("tiffinfo") || !HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "tools missing";
  TempDir dir;
  const std::string out = dir / "exif.tif";
  auto b = Gradient(40, 30);
  for (auto comp : {ioTIFF_UNCOMPRESSED, ioTIFF_LZW}) {
    {
      TPxWideFileStream f(out, fmCreate);
      TPxIOParams p;
      FillExif(p);
      p.TIFF_Compression = comp;
      Progress r;
      ASSERT_EQ(WriteTiff(f, false, b.get(), p, r.pr), 1);
      ASSERT_FALSE(r.abort);
    }
    EXPECT_EQ(RunTool({"tiffinfo", "-D", out}), 0);
    EXPECT_EQ(ImDecode(dir, out, px24RGB), Flatten(*b));
    auto t = ExifToolTags(out, dir / "tags.json");
    EXPECT_EQ(t["EXIF:Make"], "Pictavo Test");
    EXPECT_EQ(t["EXIF:Model"], "M1");
    EXPECT_EQ(t["EXIF:DateTimeOriginal"], "2024:05:06 07:08:09");
    EXPECT_TRUE(SameValue(t["EXIF:ExposureTime"], "0.008")) << t["EXIF:ExposureTime"];
    EXPECT_TRUE(SameValue(t["EXIF:FNumber"], "5.6")) << t["EXIF:FNumber"];
    EXPECT_EQ(t["EXIF:ISO"], "200");
    EXPECT_EQ(t["EXIF:UserComment"], "a comment");
    EXPECT_EQ(t["EXIF:XResolution"], "150");
    EXPECT_EQ(t["EXIF:GPSVersionID"], "2 2 0 0");
    EXPECT_EQ(t["EXIF:GPSLatitudeRef"], "N");
    EXPECT_TRUE(SameValue(t["EXIF:GPSLatitude"], "45.5")) << t["EXIF:GPSLatitude"];
    EXPECT_EQ(t["EXIF:GPSLongitudeRef"], "W");
    EXPECT_TRUE(SameValue(t["EXIF:GPSLongitude"], "9.25")) << t["EXIF:GPSLongitude"];
    EXPECT_EQ(t["EXIF:GPSAltitude"], "120");
    EXPECT_EQ(t["IPTC:Caption-Abstract"], "an IPTC caption");

    TPxWideFileStream f(out, fmOpenRead);
    TPxIOParams q;
    Progress r;
    int pages = 0;
    ReadTiff(nullptr, f, pages, &q, r.pr, true, nullptr, nullptr);
    ASSERT_FALSE(r.abort);
    EXPECT_TRUE(q.EXIF_HasEXIFData);
    EXPECT_EQ(q.EXIF_Make, "Pictavo Test");
    EXPECT_NEAR(q.EXIF_ExposureTime(), 0.008, 1e-9);
    EXPECT_EQ(q.EXIF_ISOSpeedRatings[0], 200);
    EXPECT_EQ(q.EXIF_UserComment, "a comment");
    EXPECT_EQ(q.EXIF_GPSLongitudeRef, "W");
    EXPECT_DOUBLE_EQ(q.EXIF_GPSLatitudeMinutes, 30);
    EXPECT_DOUBLE_EQ(q.EXIF_GPSAltitude, 120);
    const int caption = q.IPTC_Info.IndexOf(2, 120);
    ASSERT_GE(caption, 0);
    EXPECT_EQ(q.IPTC_Info.StringItem(caption), "an IPTC caption");
  }
}

// A source's EXIF block may hold an Orientation of 0, which is no orientation: the page is
// written upright (1), and the version fields are of the type libtiff reads without a warning.
TEST(TiffMetadata, InvalidOrientationWrittenUprightAndVersionsReadCleanly) {
  if (!HaveTool("exiftool") || !HaveTool("tiffinfo") || !HaveTool("sh")) PAV_SKIP_WITHOUT_TOOL() << "tools missing";
  TempDir dir;
  const std::string out = dir / "orient.tif";
  auto b = Gradient(8, 6);
  {
    TPxWideFileStream f(out, fmCreate);
    TPxIOParams p;
    FillExif(p);
    p.SetEXIF_Orientation(0);
    p.EXIF_FlashPixVersion = "0100";
    Progress r;
    ASSERT_EQ(WriteTiff(f, false, b.get(), p, r.pr), 1);
  }
  // tiffinfo reads the EXIF directory too; its warnings go to the error output.
  const std::string errors = dir / "errors.txt";
  EXPECT_EQ(RunTool({"sh", "-c", "tiffinfo \"$0\" 2> \"$1\"", out, errors}), 0);
  for (const char* field : {"Orientation", "ExifVersion", "FlashpixVersion"})
    EXPECT_EQ(ReadText(errors).find(field), std::string::npos) << ReadText(errors);
  auto t = ExifToolTags(out, dir / "tags.json");
  EXPECT_EQ(t["EXIF:Orientation"], "1");
  EXPECT_EQ(t["EXIF:ExifVersion"], "0230");
  EXPECT_EQ(t["EXIF:FlashpixVersion"], "0100");
}

// Without a bitmap the writer makes the structure of tags alone (an EXIF block's body).
TEST(TiffMetadata, TagsOnlyStructureHoldsTheExifFields) {
  TPxIOParams p;
  FillExif(p);
  TMemoryStream ms;
  Progress r;
  ASSERT_EQ(WriteTiff(ms, false, nullptr, p, r.pr), 1);
  ASSERT_FALSE(r.abort);
  TPxIOParams q;
  EXIFReadTIFFStructure(ms.Data().data(), std::int64_t(ms.Data().size()), q, true);
  EXPECT_EQ(q.EXIF_Make, "Pictavo Test");
  EXPECT_EQ(q.EXIF_DateTimeOriginal, "2024:05:06 07:08:09");
  EXPECT_EQ(q.EXIF_GPSLatitudeRef, "N");
  EXPECT_DOUBLE_EQ(q.EXIF_GPSLongitudeMinutes, 15);
}

// A grey 2 x 2 page whose EXIF directory holds a maker note with an absolute value offset,
// optionally behind Lead bytes of something else (the TIFF does not start the stream).
std::vector<uint8_t> PageWithMakerNote(std::size_t lead) {
  auto f = MakeTiff(2, 2, 8, 1, 1, 1, {10, 20, 30, 40}, {{34665, 0}});
  auto put16 = [&](uint32_t v) { f.push_back(uint8_t(v)), f.push_back(uint8_t(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  if (f.size() & 1) f.push_back(0);
  const uint32_t exifAt = uint32_t(f.size());
  // Patch the ExifIFD entry (the last of IFD0, tags are sorted).
  const uint16_t n = uint16_t(f[8] | f[9] << 8);
  const std::size_t e = 8 + 2 + 12 * std::size_t(n - 1) + 8;
  for (int k = 0; k < 4; ++k) f[e + k] = uint8_t(exifAt >> (8 * k));
  const uint32_t noteAt = exifAt + 2 + 12 + 4, noteSize = 2 + 2 * 12 + 4 + 10;
  put16(1), put16(37500), put16(7), put32(noteSize), put32(noteAt), put32(0);
  put16(2);
  put16(1), put16(3), put32(1), put32(777);
  put16(2), put16(2), put32(10), put32(noteAt + 2 + 24 + 4);
  put32(0);
  for (char c : std::string("012345678")) f.push_back(uint8_t(c));
  f.push_back(0);
  std::vector<uint8_t> out(lead, 0xAA);
  out.insert(out.end(), f.begin(), f.end());
  return out;
}

TEST(TiffMetadata, MakerNoteIsReadWhereverTheTiffStartsAndSurvivesAWrite) {
  for (std::size_t lead : {std::size_t(0), std::size_t(100)}) {
    const auto file = PageWithMakerNote(lead);
    TPxMemStream s(file.data(), std::int64_t(file.size()));
    s.Seek(std::int64_t(lead), soBeginning);
    TPxIOParams p;
    TPxBitmap bmp;
    Progress r;
    int pages = 0;
    std::string err;
    ReadTiff(&bmp, s, pages, &p, r.pr, false, nullptr, &err);
    ASSERT_FALSE(r.abort) << err;
    ASSERT_EQ(p.EXIF_MakerNote.Count(), 2) << "lead " << lead;
    EXPECT_EQ(p.EXIF_MakerNote.GetInteger(1), 777);
    EXPECT_EQ(p.EXIF_MakerNote.GetString(2), "012345678");
    if (lead) continue;

    TMemoryStream out;
    ASSERT_EQ(WriteTiff(out, false, &bmp, p, r.pr), 1);
    TPxMemStream back(out.Data().data(), std::int64_t(out.Data().size()));
    TPxIOParams q;
    ReadTiff(nullptr, back, pages, &q, r.pr, true, nullptr, &err);
    ASSERT_FALSE(r.abort) << err;
    EXPECT_EQ(q.EXIF_MakerNote.GetString(2), "012345678");
    EXPECT_EQ(q.EXIF_MakerNote.Data(), p.EXIF_MakerNote.Data());
  }
  // A note said to run past the end of the file is left out.
  auto cut = PageWithMakerNote(0);
  cut.resize(cut.size() - 6);
  TPxMemStream s(cut.data(), std::int64_t(cut.size()));
  TPxIOParams p;
  p.EXIF_MakerNote.MutableData() = {1, 0};
  Progress r;
  int pages = 0;
  ReadTiff(nullptr, s, pages, &p, r.pr, true, nullptr, nullptr);
  EXPECT_EQ(p.EXIF_MakerNote.Count(), 0);
  EXPECT_TRUE(p.EXIF_MakerNote.Data().empty());
}

TEST(TiffMetadata, AnnotationsRoundTrip) {
  auto b = Gradient(20, 10);
  TPxIOParams p;
  TPxImagingObject& o = p.ImagingAnnot().AddObject();
  o.attrib.uType = pxiaHollowRect;
  o.attrib.lrBounds[0] = 2, o.attrib.lrBounds[1] = 3, o.attrib.lrBounds[2] = 15, o.attrib.lrBounds[3] = 8;
  o.attrib.uLineSize = 2;
  TPxImagingObject& t = p.ImagingAnnot().AddObject();
  t.attrib.uType = pxiaNote;
  t.text = "hello";
  TMemoryStream out;
  Progress r;
  ASSERT_EQ(WriteTiff(out, false, b.get(), p, r.pr), 1);
  TPxMemStream back(out.Data().data(), std::int64_t(out.Data().size()));
  TPxIOParams q;
  q.ImagingAnnot().AddObject();  // left from an earlier file: replaced, not kept
  int pages = 0;
  ReadTiff(nullptr, back, pages, &q, r.pr, true, nullptr, nullptr);
  ASSERT_FALSE(r.abort);
  ASSERT_EQ(q.ImagingAnnot().ObjectsCount(), 2);
  EXPECT_EQ(q.ImagingAnnot().Objects(0).attrib, o.attrib);
  EXPECT_EQ(q.ImagingAnnot().Objects(1).text, "hello");
}

// Every orientation turns the page (and its alpha) as ImageMagick's -auto-orient does, and the
// parameter record keeps the file's orientation.
TEST(TiffMetadata, AdjustOrientationMatchesImageMagick) {
  if (!HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "ImageMagick missing";
  static const char* kNames[] = {"", "TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                 "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
  TempDir dir;
  const std::string src = dir / "o.tif";
  for (int o = 2; o <= 8; ++o) {
    ASSERT_EQ(RunTool({"convert", "rose:", "-resize", "23x15!", "-alpha", "set", "-channel", "A", "-fx", "i/w",
                       "+channel", "-orient", kNames[o], src}),
              0);
    TPxWideFileStream f(src, fmOpenRead);
    TPxIOParams p;
    p.TIFF_EnableAdjustOrientation = true;
    TPxBitmap bmp;
    std::unique_ptr<TPxBitmap> mask;
    Progress r;
    int pages = 0;
    ReadTiff(&bmp, f, pages, &p, r.pr, false, &mask, nullptr);
    ASSERT_FALSE(r.abort);
    EXPECT_EQ(p.TIFF_Orientation(), o);
    const bool turned = o >= 5;
    EXPECT_EQ(bmp.GetWidth(), turned ? 15 : 23) << o;
    EXPECT_EQ(p.Width, bmp.GetWidth());
    const std::string raw = dir / "im.rgb", alpha = dir / "im.a";
    ASSERT_EQ(RunTool({"convert", src, "-auto-orient", "-alpha", "off", "-depth", "8", "rgb:" + raw}), 0);
    ASSERT_EQ(RunTool({"convert", src, "-auto-orient", "-alpha", "extract", "-depth", "8", "gray:" + alpha}), 0);
    EXPECT_EQ(Flatten(bmp), ReadFile(raw)) << "orientation " << o;
    ASSERT_TRUE(mask);
    EXPECT_EQ(Flatten(*mask), ReadFile(alpha)) << "alpha, orientation " << o;
  }
}

// One 16-bit sample of an RGB page is 5-5-5 colour.
TEST(TiffMetadata, FiveFiveFiveColour) {
  const std::vector<uint8_t> words = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F};
  const auto f = MakeTiff(4, 1, 16, 1, 1, 2, words);
  TPxMemStream s(f.data(), std::int64_t(f.size()));
  for (bool native : {false, true}) {
    s.Seek(0, soBeginning);
    TPxIOParams p;
    p.IsNativePixelFormat = native;
    TPxBitmap bmp;
    Progress r;
    int pages = 0;
    std::string err;
    ReadTiff(&bmp, s, pages, &p, r.pr, false, nullptr, &err);
    ASSERT_FALSE(r.abort) << err;
    ASSERT_EQ(bmp.GetPixelFormat(), px24RGB);
    EXPECT_EQ(Flatten(bmp), (std::vector<uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}));
  }
}

}  // namespace
}  // namespace pav
