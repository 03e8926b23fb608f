// EXIF and GPS: files written by exiftool read into the record and written back so that exiftool
// reads the same values; the block's own rules; damaged and hostile blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "imagecore/codecs/jpeg/jpeg.h"
#include "imagecore/container/file_stream.h"
#include "imagecore/io/exif.h"
#include "imagecore/io/maker_notes.h"
#include "imagecore/io/image_io.h"
#include "imagecore/io/tests/metadata_tool.h"
#include "imagecore/io/tiff_bytes.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

using namespace pav::testing;

// Follows one JPEG from exiftool into the parameter record and back out, then lets exiftool print
// both files so the values are compared by an independent reader. The main image is 64 pixels wide
// and the thumbnail 160 x 120, so mixing up the two bitmaps would show.
TEST(ExifFiles, ExifToolJpegReadsIntoTheRecordAndWritesBackTheSameValues) {
  TempDir t;
  if (!MakeExifToolJpeg(t, "src.jpg")) PAV_SKIP_WITHOUT_TOOL() << "exiftool or convert missing";
  TPxBitmap bmp;
  TImageIO io(&bmp);
  io.LoadFromFile(t / "src.jpg");
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  TPxIOParams& P = io.Params();
  EXPECT_TRUE(P.EXIF_HasEXIFData);
  EXPECT_EQ(P.EXIF_Make, "Pictavo");
  EXPECT_EQ(P.EXIF_DateTimeOriginal, "2024:01:02 10:11:12");
  EXPECT_NEAR(P.EXIF_ExposureTime(), 0.008, 1e-9);
  EXPECT_NEAR(P.EXIF_BrightnessValue(), -1.5, 1e-9);
  EXPECT_NEAR(P.EXIF_ExposureBiasValue(), -0.7, 1e-9);
  EXPECT_EQ(P.EXIF_ISOSpeedRatings[0], 200);
  EXPECT_EQ(P.EXIF_GPSLatitudeRef, "S");
  // EXIF stores latitude as unsigned degrees, minutes and seconds; the sign comes from the S
  // reference checked above.
  EXPECT_NEAR(P.EXIF_GPSLatitude(), -33.5, 1e-9);
  EXPECT_NEAR(P.EXIF_GPSLongitude(), 151.25, 1e-9);
  EXPECT_EQ(P.EXIF_GPSVersionID, "2.3.0.0");
  EXPECT_EQ(P.EXIF_XPTitle, "T\xC3\xADtulo \xE2\x9C\x93");
  EXPECT_EQ(P.EXIF_UserComment, "User comment \xC3\xBC");
  ASSERT_TRUE(P.EXIF_Bitmap);
  EXPECT_EQ(P.EXIF_Bitmap->GetWidth(), 160);
  EXPECT_EQ(P.EXIF_Bitmap->GetHeight(), 120);
  EXPECT_EQ(bmp.GetWidth(), 64);

  io.SaveToFile(t / "out.jpg");
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  const auto a = ExifToolTags(t / "src.jpg", t / "a.json");
  const auto b = ExifToolTags(t / "out.jpg", t / "b.json");
  for (const char* k : kCompared) {
    if (!a.count(k)) continue;  // not every exiftool shows every tag
    ASSERT_TRUE(b.count(k)) << k << " lost";
    EXPECT_TRUE(SameValue(a.at(k), b.at(k))) << k << ": " << a.at(k) << " became " << b.at(k);
  }
  EXPECT_TRUE(b.count("EXIF:ThumbnailImage")) << "thumbnail lost";
  // 6 is old-style JPEG compression, the form in which the thumbnail is stored; a missing tag
  // becomes an empty string and fails the comparison instead of throwing.
  EXPECT_EQ(b.count("EXIF:Compression") ? b.at("EXIF:Compression") : "", "6");
}

// The flag asks for the embedded thumbnail in place of the main image. The first half has one and
// gets 160 x 120; the second has none and must fall back to the full 40 x 30 picture.
TEST(ExifFiles, ThumbnailModeReadsTheThumbnailOrTheImageFromWhereTheJpegBegins) {
  TempDir t;
  if (!MakeExifToolJpeg(t, "src.jpg")) PAV_SKIP_WITHOUT_TOOL() << "exiftool or convert missing";
  {
    TPxBitmap bmp;
    TImageIO io(&bmp);
    io.Params().SetJPEG_GetExifThumbnail(true);
    io.LoadFromFile(t / "src.jpg");
    ASSERT_FALSE(io.Aborting()) << io.ErrorText();
    EXPECT_EQ(bmp.GetWidth(), 160);
    EXPECT_EQ(bmp.GetHeight(), 120);
  }
  // A JPEG without a thumbnail inside a stream at 1000 bytes: the full image is read from there.
  ASSERT_EQ(RunTool({"convert", "-size", "40x30", "xc:red", t / "plain.jpg"}), 0);
  auto jpeg = ReadFile(t / "plain.jpg");
  // 1000 filler bytes put the JPEG away from the stream's start, so a reader that goes back to
  // position 0 instead of the starting position finds no JPEG there.
  std::vector<std::uint8_t> data(1000, 0x55);
  data.insert(data.end(), jpeg.begin(), jpeg.end());
  TPxMemStream ms(data.data(), static_cast<std::int64_t>(data.size()));
  ms.Seek(1000, soBeginning);
  TPxBitmap bmp;
  TImageIO io(&bmp);
  io.Params().SetJPEG_GetExifThumbnail(true);
  io.LoadFromStreamJpeg(ms);
  ASSERT_FALSE(io.Aborting()) << io.ErrorText();
  EXPECT_EQ(bmp.GetWidth(), 40);
  EXPECT_EQ(bmp.GetHeight(), 30);
}

// ------------------------------------------------------------ hand-built blocks

using namespace tiffbytes;

// A little-endian TIFF structure built entry by entry (value bytes placed after the directory).
struct Ifd {
  // One directory entry before it is laid out. count is written as given and is not checked
  // against bytes, which lets a test claim far more data than it supplies.
  struct E {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<E> e;
  void Short(std::uint16_t tag, std::uint16_t v) { e.push_back({tag, 3, 1, {std::uint8_t(v), std::uint8_t(v >> 8)}}); }
  void Long(std::uint16_t tag, std::uint32_t v) {
    std::vector<std::uint8_t> b;
    Put32(b, v, false);
    e.push_back({tag, 4, 1, b});
  }
  void Rat(std::uint16_t tag, std::uint32_t n, std::uint32_t d) {
    std::vector<std::uint8_t> b;
    Put32(b, n, false), Put32(b, d, false);
    e.push_back({tag, 5, 1, b});
  }
  void Raw(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::vector<std::uint8_t> b) {
    e.push_back({tag, type, count, std::move(b)});
  }
  // Appends the directory at out's end; returns its offset; next-IFD link = next.
  std::uint32_t Emit(std::vector<std::uint8_t>& out, std::uint32_t next = 0) const {
    if (out.size() & 1) out.push_back(0);
    const auto at = static_cast<std::uint32_t>(out.size());
    Put16(out, static_cast<std::uint16_t>(e.size()), false);
    // First byte after the directory: a 2-byte count, 12 bytes per entry and the 4-byte link. Two
    // entries at offset 8 give 8 + 2 + 24 + 4 = 38.
    std::uint32_t data = at + 2 + std::uint32_t(e.size()) * 12 + 4;
    std::vector<std::uint8_t> area;
    for (const auto& x : e) {
      Put16(out, x.tag, false), Put16(out, x.type, false), Put32(out, x.count, false);
      // TIFF keeps a value of up to 4 bytes in the entry itself, padded at the end; a longer one
      // is replaced by its offset.
      if (x.bytes.size() <= 4) {
        auto b = x.bytes;
        b.resize(4, 0);
        out.insert(out.end(), b.begin(), b.end());
      } else {
        Put32(out, data + std::uint32_t(area.size()), false);
        area.insert(area.end(), x.bytes.begin(), x.bytes.end());
        if (area.size() & 1) area.push_back(0);
      }
    }
    Put32(out, next, false);
    out.insert(out.end(), area.begin(), area.end());
    return at;
  }
};

// The header names offset 8 as the first directory, so IFD0 must be emitted straight after it.
std::vector<std::uint8_t> TiffHeader() { return {'I', 'I', 42, 0, 8, 0, 0, 0}; }
// TIFF offsets count from the TIFF header, not from the Exif identifier, so adding these 6 bytes
// changes none of them. Patches by offset have to be made before this call.
std::vector<std::uint8_t> WithExifId(std::vector<std::uint8_t> t) {
  t.insert(t.begin(), {'E', 'x', 'i', 'f', 0, 0});
  return t;
}
std::vector<std::uint8_t> Jpeg(int w, int h) {
  TPxBitmap b(w, h, px24RGB);
  TMemoryStream ms;
  bool ab = false;
  TProgressRec pr;
  pr.Aborting = &ab;
  PxJpegEncode(ms, b, TPxJpegWriteOptions{}, nullptr, pr);
  return ms.Data();
}

TEST(ExifBlock, WrittenBlockFormAndWhatIsLeftOut) {
  TPxIOParams P;
  P.EXIF_HasEXIFData = true;
  P.EXIF_Make = "Cam";
  P.SetEXIF_ExposureTime(1.0 / 125);
  P.SetEXIF_BrightnessValue(-2.25);
  auto block = EXIFSaveToBuffer(P, true);
  ASSERT_GE(block.size(), 14u);
  EXPECT_EQ(0, std::memcmp(block.data(), "Exif\0\0II\x2A\0", 10));

  TPxIOParams R;
  ASSERT_TRUE(EXIFLoadFromBuffer(block.data(), static_cast<std::int64_t>(block.size()), R));
  EXPECT_EQ(R.EXIF_Make, "Cam");
  EXPECT_NEAR(R.EXIF_ExposureTime(), 1.0 / 125, 1e-12);
  EXPECT_NEAR(R.EXIF_BrightnessValue(), -2.25, 1e-12) << "signed rational lost its sign";
  EXPECT_TRUE(R.EXIF_Bitmap->IsEmpty());
  // One IFD: the link after IFD0 is zero.
  const std::uint8_t* t = block.data() + 6;
  const std::uint32_t ifd0 = Get32(t + 4, false);
  // The link follows the 2-byte count and the entries of 12 bytes each; with three entries it
  // would be at ifd0 + 38.
  EXPECT_EQ(Get32(t + ifd0 + 2 + 12 * Get16(t + ifd0, false), false), 0u);

  // A field set directly (tag not tracked) is not written; positioning 0 or -1 is not, 1 is.
  TPxIOParams Q;
  Q.EXIF_HasEXIFData = true;
  Q.SetEXIF_ExposureTime(1.0 / 125);
  // Dropping the tracked tags leaves the exposure time in its field but unmarked, as if the field
  // had been assigned directly.
  Q.EXIF_Tags.clear();
  Q.EXIF_YCbCrPositioning = 0;
  block = EXIFSaveToBuffer(Q, true);
  TPxIOParams R2;
  ASSERT_TRUE(EXIFLoadFromBuffer(block.data(), static_cast<std::int64_t>(block.size()), R2));
  EXPECT_EQ(R2.EXIF_ExposureTime(), -1);
  EXPECT_EQ(R2.EXIF_YCbCrPositioning, -1);
  Q.EXIF_YCbCrPositioning = 1;
  block = EXIFSaveToBuffer(Q, true);
  ASSERT_TRUE(EXIFLoadFromBuffer(block.data(), static_cast<std::int64_t>(block.size()), R2));
  EXPECT_EQ(R2.EXIF_YCbCrPositioning, 1);

  // With a thumbnail IFD1 carries old-style JPEG compression and the thumbnail reads back.
  Q.EXIF_Bitmap = std::make_unique<TPxBitmap>(32, 24, px24RGB);
  block = EXIFSaveToBuffer(Q, true);
  TPxIOParams R3;
  ASSERT_TRUE(EXIFLoadFromBuffer(block.data(), static_cast<std::int64_t>(block.size()), R3));
  EXPECT_EQ(R3.EXIF_Bitmap->GetWidth(), 32);
  // The block was assigned anew, so the old pointer may refer to freed memory.
  t = block.data() + 6;
  const std::uint32_t ifd1 = Get32(t + Get32(t + 4, false) + 2 + 12 * Get16(t + Get32(t + 4, false), false), false);
  ASSERT_NE(ifd1, 0u);
  bool oldJpeg = false;
  // Entry i begins at ifd1 + 2 + 12 * i and its value 8 bytes later, after tag, type and count. A
  // SHORT sits in the first two of the four value bytes.
  for (std::uint32_t i = 0; i < Get16(t + ifd1, false); ++i)
    if (Get16(t + ifd1 + 2 + 12 * i, false) == 259) oldJpeg = Get16(t + ifd1 + 2 + 12 * i + 8, false) == 6;
  EXPECT_TRUE(oldJpeg);
}

TEST(ExifBlock, ReadingRules) {
  // "Exif" with no valid TIFF structure: accepted, no fields, empty thumbnail.
  {
    const std::vector<std::uint8_t> b = {'E', 'x', 'i', 'f', 0, 0, 'X', 'Y', 1, 2};
    TPxIOParams P;
    EXPECT_TRUE(EXIFLoadFromBuffer(b.data(), static_cast<std::int64_t>(b.size()), P));
    EXPECT_TRUE(P.EXIF_HasEXIFData);
    EXPECT_TRUE(P.EXIF_Bitmap && P.EXIF_Bitmap->IsEmpty());
    const std::vector<std::uint8_t> notExif = {'E', 'x', 'i', 'X', 0, 0};
    EXPECT_FALSE(EXIFLoadFromBuffer(notExif.data(), 6, P));
    EXPECT_FALSE(IsEXIFBuffer(notExif.data(), 4));
  }
  // EXIF tags in IFD0 without an EXIF pointer are read (block mode).
  {
    auto t = TiffHeader();
    Ifd d;
    d.Rat(33434, 1, 250);
    d.Short(34850, 3);
    d.Emit(t);
    auto b = WithExifId(t);
    TPxIOParams P;
    ASSERT_TRUE(EXIFLoadFromBuffer(b.data(), static_cast<std::int64_t>(b.size()), P));
    EXPECT_NEAR(P.EXIF_ExposureTime(), 0.004, 1e-12);
    EXPECT_EQ(P.EXIF_ExposureProgram(), 3);
  }
  // A 512 x 384 thumbnail is refused; the fields are still read.
  {
    const auto big = Jpeg(512, 384);
    auto t = TiffHeader();
    Ifd d0;
    d0.Raw(271, 2, 4, {'A', 'B', 'C', 0});
    const std::uint32_t at0 = d0.Emit(t);
    (void)at0;
    // Place of IFD0's link: 8 header bytes, a 2-byte count and one 12-byte entry make 22. A second
    // entry in d0 would move it by 12.
    const std::uint32_t nextField = 8 + 2 + 12;
    Ifd d1;
    d1.Short(259, 6);
    d1.Long(513, 0);  // patched below
    d1.Long(514, static_cast<std::uint32_t>(big.size()));
    const std::uint32_t at1 = d1.Emit(t);
    Set32(t.data() + nextField, at1, false);
    const auto jpegAt = static_cast<std::uint32_t>(t.size());
    t.insert(t.end(), big.begin(), big.end());
    // The thumbnail offset is the second entry of IFD1, so the patch skips the count, one entry
    // and the 8 bytes before the value. The data pointer is taken after the insert, which may have
    // moved the vector.
    Set32(t.data() + at1 + 2 + 12 + 8, jpegAt, false);
    auto b = WithExifId(t);
    TPxIOParams P;
    ASSERT_TRUE(EXIFLoadFromBuffer(b.data(), static_cast<std::int64_t>(b.size()), P));
    EXPECT_EQ(P.EXIF_Make, "ABC");
    EXPECT_TRUE(P.EXIF_Bitmap->IsEmpty());
  }
}

TEST(ExifBlock, HostileStructuresEndCleanly) {
  // Directories that point at themselves and at each other, counts far beyond the block,
  // offsets past its end: every read stops at the block's edge.
  auto t = TiffHeader();
  Ifd d;
  d.Long(34665, 8);  // EXIF IFD = IFD0
  d.Long(34853, 8);  // GPS IFD = IFD0
  d.Raw(271, 2, 0x40000000, {});
  d.Raw(272, 2, 100, std::vector<std::uint8_t>(100, 'M'));
  // Adding this count to an offset of 16 or more wraps around in 32 bits, so a bounds check made
  // with such a sum could pass.
  d.Raw(37500, 7, 0xFFFFFFF0u, {1, 2, 3, 4});
  d.Emit(t, 8);  // next IFD = IFD0
  auto b = WithExifId(t);
  TPxIOParams P;
  EXPECT_TRUE(EXIFLoadFromBuffer(b.data(), static_cast<std::int64_t>(b.size()), P));
  EXPECT_EQ(P.EXIF_Make, "");
  EXPECT_EQ(P.EXIF_Model, std::string(100, 'M'));

  // Every truncation and thousands of random byte changes of a full block.
  TPxIOParams full;
  full.EXIF_HasEXIFData = true;
  full.EXIF_Make = "Maker name";
  full.EXIF_XPTitle = "title";
  full.EXIF_UserComment = "comment";
  full.SetEXIF_GPSLatitude(12.25);
  full.EXIF_GPSVersionID = "2.2.0.0";
  full.SetEXIF_FNumber(4);
  full.EXIF_Bitmap = std::make_unique<TPxBitmap>(16, 16, px24RGB);
  const auto good = EXIFSaveToBuffer(full, true);
  for (std::size_t n = 0; n <= good.size(); n += 3) {
    TPxIOParams R;
    // The result is ignored: a shortened block may or may not be accepted, and the call has only
    // to return. Lengths rise by 3 from 0.
    EXIFLoadFromBuffer(good.data(), static_cast<std::int64_t>(n), R);
  }
  std::mt19937 rng(1234);
  for (int i = 0; i < 3000; ++i) {
    auto m = good;
    // Positions start at 6 to leave the identifier whole, since a block without it is refused and
    // the damage would test nothing further.
    for (int k = 0; k < 4; ++k) m[6 + rng() % (m.size() - 6)] = static_cast<std::uint8_t>(rng());
    TPxIOParams R;
    EXIFLoadFromBuffer(m.data(), static_cast<std::int64_t>(m.size()), R);
  }
}

TEST(ExifValues, GpsDatesAndTiffHeaderSearch) {
  TPxIOParams P;
  P.SetEXIF_GPSLatitude(-33.5);
  EXPECT_EQ(P.EXIF_GPSLatitudeRef, "S");
  // 33.5 splits into 33 degrees and 0.5 x 60 = 30 minutes, with the sign moved to the reference
  // letter.
  EXPECT_EQ(P.EXIF_GPSLatitudeDegrees, 33);
  EXPECT_EQ(P.EXIF_GPSLatitudeMinutes, 30);
  EXPECT_EQ(P.EXIF_GPSLatitudeSeconds, 0);
  EXPECT_DOUBLE_EQ(P.EXIF_GPSLatitude(), -33.5);
  EXPECT_EQ(P.EXIF_GPSLatitude_Str(), "33\xC2\xB0 30' 0\" S");
  // 0.125 degrees is 7.5 minutes, so 7 minutes and 30 seconds. With 0 whole degrees a minus sign
  // would be lost in the number, which is why W has to carry it.
  P.SetEXIF_GPSLongitude(-0.125);
  EXPECT_EQ(P.EXIF_GPSLongitudeRef, "W");
  EXPECT_NEAR(P.EXIF_GPSLongitude(), -0.125, 1e-12);
  EXPECT_EQ(P.EXIF_GPSLongitude_Str(), "0\xC2\xB0 7' 30\" W");

  const double v = EXIFDateToDateTime("2024:01:02 10:11:12");
  EXPECT_EQ(DateTimeToEXIFDate(v), "2024:01:02 10:11:12");
  EXPECT_NEAR(v, 45293 + (10 * 3600 + 11 * 60 + 12) / 86400.0, 1e-9);  // 2024-01-02 in days since 1899-12-30
  // 0 means no date in both directions: it formats as an empty string, and unreadable text
  // converts to it.
  EXPECT_EQ(DateTimeToEXIFDate(0), "");
  for (const char* bad : {"", "2024:01:02", "2024:13:02 10:11:12", "2023:02:29 10:11:12", "abcd:01:02 10:11:12"})
    EXPECT_EQ(EXIFDateToDateTime(bad), 0) << bad;
  P.SetEXIF_DateTimeOriginal2(v);
  EXPECT_EQ(P.EXIF_DateTimeOriginal, "2024:01:02 10:11:12");

  // A TIFF-like header whose IFD offset leaves the stream is passed over.
  std::vector<std::uint8_t> s = {0, 0, 'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
  TPxMemStream ms(s.data(), static_cast<std::int64_t>(s.size()));
  ms.Seek(1, soBeginning);
  // The second header begins at index 10 and the search starts at 1, so the result 9 counts from
  // the starting position, which is then restored.
  EXPECT_EQ(FindTIFFHeader(ms), 9);
  EXPECT_EQ(ms.GetPosition(), 1);
}

}  // namespace
}  // namespace pav

namespace pav {
namespace {

// A maker note of the given layout with a SHORT inline and a 10-byte text out of line; NoteAt is
// where the note will sit in the enclosing TIFF structure (absolute layouts count from there).
std::vector<std::uint8_t> MakerNote(const TPxEXIFMakerNoteDeviceInfo& L, std::uint32_t NoteAt) {
  std::vector<std::uint8_t> n(L.signature.begin(), L.signature.end());
  bool be = L.byteOrder == pxboBigEndian;
  std::uint32_t origin = 0;
  if (L.headerType == pxmnTIFF) {
    // This layout embeds a whole TIFF header after the signature. Its offsets count from that
    // header, and its MM mark sets the byte order in place of the layout's own.
    origin = static_cast<std::uint32_t>(n.size());
    n.insert(n.end(), {'M', 'M', 0, 42, 0, 0, 0, 8});
    be = true;
  } else if (L.headerType == pxmnIFDOFFSET) {
    // Offset of the directory from the note's start, pointing just past this 4-byte field: after
    // an 8-byte signature it is 12.
    Put32(n, static_cast<std::uint32_t>(n.size() + 4), false);
  }
  const std::uint32_t dirAt = static_cast<std::uint32_t>(n.size());
  const std::uint32_t dataAt = dirAt + 2 + 2 * 12 + 4;
  // Without signature or header the text starts at 30, so an absolute layout at 44 stores 74. With
  // an embedded TIFF header the directory begins 8 bytes after origin, and a relative layout
  // stores 38.
  const std::uint32_t valueField = L.base == pxmnAbsolute ? NoteAt + dataAt : dataAt - origin;
  Put16(n, 2, be);
  // The SHORT comes first in the 4-byte value field and is followed by padding in either byte
  // order; one 32-bit write would put it last for big-endian.
  Put16(n, 1, be), Put16(n, 3, be), Put32(n, 1, be), Put16(n, 777, be), Put16(n, 0, be);
  Put16(n, 2, be), Put16(n, 2, be), Put32(n, 10, be), Put32(n, valueField, be);
  Put32(n, 0, be);
  const std::string text = "012345678";
  n.insert(n.end(), text.begin(), text.end());
  n.push_back(0);
  return n;
}

// An EXIF block: IFD0 -> EXIF IFD -> maker note at 44.
std::vector<std::uint8_t> BlockWithNote(const std::vector<std::uint8_t>& note) {
  auto t = TiffHeader();
  // IFD0 takes 2 + 12 + 4 = 18 bytes from 8, so the EXIF IFD is at 26, and the same 18 bytes again
  // put the note at 44. An entry added here would break both constants.
  Put16(t, 1, false), Put16(t, 34665, false), Put16(t, 4, false), Put32(t, 1, false), Put32(t, 26, false), Put32(t, 0, false);
  Put16(t, 1, false), Put16(t, 37500, false), Put16(t, 7, false), Put32(t, static_cast<std::uint32_t>(note.size()), false);
  Put32(t, 44, false), Put32(t, 0, false);
  t.insert(t.end(), note.begin(), note.end());
  return WithExifId(t);
}

// The maker note bytes of a written block (found through its EXIF IFD).
std::vector<std::uint8_t> NoteOf(const std::vector<std::uint8_t>& block) {
  const std::uint8_t* t = block.data() + 6;
  const std::uint32_t ifd0 = Get32(t + 4, false);
  std::uint32_t exif = 0;
  for (std::uint32_t i = 0; i < Get16(t + ifd0, false); ++i)
    if (Get16(t + ifd0 + 2 + 12 * i, false) == 34665) exif = Get32(t + ifd0 + 2 + 12 * i + 8, false);
  if (!exif) return {};
  for (std::uint32_t i = 0; i < Get16(t + exif, false); ++i) {
    const std::uint8_t* e = t + exif + 2 + 12 * i;
    // Builds the vector from the range offset to offset plus count, which relies on a note longer
    // than 4 bytes, since a shorter one would stand in the entry itself.
    if (Get16(e, false) == 37500) return {t + Get32(e + 8, false), t + Get32(e + 8, false) + Get32(e + 4, false)};
  }
  return {};
}

TEST(MakerNotes, EveryLayoutSurvivesASave) {
  for (const auto& L : PxMakerNoteLayouts()) {
    const auto note = MakerNote(L, 44);
    const auto block = BlockWithNote(note);
    TPxIOParams P;
    ASSERT_TRUE(EXIFLoadFromBuffer(block.data(), static_cast<std::int64_t>(block.size()), P));
    const std::string name = L.signature.empty() ? "(none)" : L.signature.substr(0, 5);
    ASSERT_EQ(P.EXIF_MakerNote.Count(), 2) << name;
    EXPECT_EQ(P.EXIF_MakerNote.GetInteger(1), 777) << name;
    EXPECT_EQ(P.EXIF_MakerNote.GetString(2), "012345678") << name;
    // Adds an entry to the block, so the saved note need not be at 44 again and absolute offsets
    // may have to change.
    P.EXIF_Make = "Maker";
    const auto out = EXIFSaveToBuffer(P, true);
    const auto written = NoteOf(out);
    ASSERT_FALSE(written.empty()) << name;
    if (L.base == pxmnTIFFHeader) EXPECT_EQ(written, note) << name << ": relative layouts come back byte for byte";
    TPxIOParams R;
    ASSERT_TRUE(EXIFLoadFromBuffer(out.data(), static_cast<std::int64_t>(out.size()), R));
    EXPECT_EQ(R.EXIF_MakerNote.Data(), P.EXIF_MakerNote.Data()) << name;
    EXPECT_EQ(R.EXIF_MakerNote.GetString(2), "012345678") << name;
  }
}

TEST(MakerNotes, ExifToolExtractsTheNoteWeWrote) {
  TempDir t;
  if (!HaveTool("exiftool") || !HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "exiftool or convert missing";
  for (const auto& L : PxMakerNoteLayouts()) {
    // Absolute layouts are left out, because their offsets depend on where the note lands and the
    // bytes could differ from the input.
    if (L.base != pxmnTIFFHeader) continue;
    const auto note = MakerNote(L, 44);
    const auto block = BlockWithNote(note);
    TImageIO io;
    ASSERT_TRUE(EXIFLoadFromBuffer(block.data(), static_cast<std::int64_t>(block.size()), io.Params()));
    const std::string f = t / "mn.jpg";
    ASSERT_EQ(RunTool({"convert", "-size", "8x8", "xc:red", f}), 0);
    ASSERT_TRUE(io.InjectJpegEXIF(f));
    ASSERT_EQ(RunToolOut({"exiftool", "-b", "-MakerNotes", f}, t / "mn.bin"), 0);
    EXPECT_EQ(ReadFile(t / "mn.bin"), note) << L.signature.substr(0, 5);
  }
}

TEST(MakerNotes, DamagedAndOversizedNotesAreDroppedWhole) {
  // The edits below take bytes 0 and 1 as the entry count, low byte first, so this must be a
  // little-endian layout whose directory starts the note.
  const auto& plain = PxMakerNoteLayouts().back();
  auto tooMany = MakerNote(plain, 44);
  tooMany[0] = 0x2C, tooMany[1] = 0x01;  // 300 entries
  auto tooShort = MakerNote(plain, 44);
  tooShort[0] = 20;  // 20 x 12 bytes exceed the note
  for (const auto& note : {std::vector<std::uint8_t>{7}, tooMany, tooShort}) {
    const auto block = BlockWithNote(note);
    TPxIOParams P;
    ASSERT_TRUE(EXIFLoadFromBuffer(block.data(), static_cast<std::int64_t>(block.size()), P));
    EXPECT_EQ(P.EXIF_MakerNote.Count(), 0);
    EXPECT_TRUE(P.EXIF_MakerNote.Data().empty());
  }
  // A value whose data lies outside the note keeps its entry with count and value 0.
  auto outside = MakerNote(plain, 44);
  // Value offset of the second entry, at 22: count, first entry, then tag, type and count.
  Set32(outside.data() + 2 + 12 + 8, 5000, false);
  const auto ob = BlockWithNote(outside);
  TPxIOParams P;
  ASSERT_TRUE(EXIFLoadFromBuffer(ob.data(), static_cast<std::int64_t>(ob.size()), P));
  EXPECT_EQ(P.EXIF_MakerNote.Count(), 2);
  EXPECT_EQ(P.EXIF_MakerNote.TagLength(2), 0);

  // A note whose written form exceeds the limit leaves the stream where it was and is not written.
  std::vector<std::uint8_t> big = {1, 0, 2, 0, 7, 0};
  // One entry of 70000 bytes whose data starts at 2 + 12 + 4 = 18, making 70018 bytes in all.
  Put32(big, 70000, false), Put32(big, 18, false), Put32(big, 0, false);
  big.resize(18 + 70000, 'x');
  TMemoryStream src;
  src.WriteBuffer(big.data(), static_cast<std::int64_t>(big.size()));
  src.Seek(0, soBeginning);
  TPxTagsHandler h;
  h.ReadFromStream(src, static_cast<std::int64_t>(big.size()), true);
  ASSERT_EQ(h.Count(), 1);
  TMemoryStream out;
  // Three bytes already present tell a restored position from one reset to 0.
  out.WriteBuffer("abc", 3);
  EXPECT_EQ(h.WriteToStream(out), 0);
  EXPECT_EQ(out.GetPosition(), 3);
  TPxIOParams Q;
  Q.EXIF_HasEXIFData = true;
  Q.EXIF_MakerNote.Assign(h);
  const auto block = EXIFSaveToBuffer(Q, true);
  EXPECT_TRUE(NoteOf(block).empty());
}

}  // namespace
}  // namespace pav
