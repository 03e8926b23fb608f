// Metadata injection into existing JPEG files: where the new segment goes, the compressed data
// untouched, the Photoshop block's other resources kept, refusals that leave the file alone.
#include <gtest/gtest.h>

#include "imagecore/container/file_stream.h"
#include "imagecore/io/image_io.h"
#include "imagecore/codecs/jpeg/metadata_inject.h"
#include "imagecore/io/tests/metadata_tool.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

using namespace pav::testing;

// The marker codes of the segments before the first SOS, and the SOS offset.
std::vector<int> Segments(const std::vector<std::uint8_t>& d, std::size_t* sos = nullptr) {
  std::vector<int> out;
  // Starts behind the two bytes of SOI, which carry no length field.
  std::size_t p = 2;
  // A segment header takes four bytes, so the walk stops when fewer are left or when a length has
  // led to something other than a marker.
  while (p + 4 <= d.size() && d[p] == 0xFF) {
    const int m = d[p + 1];
    out.push_back(m);
    // SOS ends the walk because entropy-coded data follows it, which has no segment lengths. If
    // none is found, *sos keeps the caller's value.
    if (m == 0xDA) {
      if (sos) *sos = p;
      break;
    }
    // The length is big-endian and counts its own two bytes but not the marker's. With the payload
    // "JFIF" it is 6, so p moves from 2 to 10.
    p += 2 + (std::size_t(d[p + 2]) << 8 | d[p + 3]);
  }
  return out;
}

std::vector<std::uint8_t> Tail(const std::vector<std::uint8_t>& d) {
  // Stays 0 when there is no SOS, and the tail is then the whole input.
  std::size_t sos = 0;
  Segments(d, &sos);
  return {d.begin() + static_cast<std::ptrdiff_t>(sos), d.end()};
}

std::vector<std::uint8_t> Inject(bool exif, const std::vector<std::uint8_t>& in, TImageIO& io, bool& ok) {
  TPxMemStream i(in.data(), static_cast<std::int64_t>(in.size()));
  TMemoryStream o;
  // The stream forms take their metadata from io.Params(). The output is returned even when ok is
  // false, since a refusal may still have written to it.
  ok = exif ? io.InjectJpegEXIFStream(i, o) : io.InjectJpegIPTCStream(i, o);
  return o.Data();
}

// SOI, then segments given as (code, payload length), then SOS and a little scan data, EOI.
std::vector<std::uint8_t> Synthetic(const std::vector<std::pair<int, std::string>>& segs) {
  std::vector<std::uint8_t> d = {0xFF, 0xD8};
  for (const auto& [m, payload] : segs) {
    // The two length bytes count themselves: "JFIF" gives 6, stored as 00 06.
    const std::size_t L = payload.size() + 2;
    d.insert(d.end(), {0xFF, std::uint8_t(m), std::uint8_t(L >> 8), std::uint8_t(L)});
    d.insert(d.end(), payload.begin(), payload.end());
  }
  // The SOS segment has length 4 and payload 1, 2. FF 00 in the scan is a stuffed byte and not a
  // marker, and x, y lie behind EOI to show that trailing bytes survive.
  d.insert(d.end(), {0xFF, 0xDA, 0, 4, 1, 2, 0x11, 0xFF, 0x00, 0x22, 0xFF, 0xD9, 'x', 'y'});
  return d;
}

// One io holds both IPTC and EXIF data, and the exif flag of a case picks which is injected. The
// expected lists show IPTC (0xED) behind APP0 and APP1, and EXIF (0xE1) behind APP0. An old block
// of the same kind is replaced, while an XMP APP1 is kept beside the new one.
TEST(JpegInject, PlacesOfTheNewSegments) {
  TImageIO io;
  io.Params().IPTC_Info.AddStringItem(2, 25, "kw");
  io.Params().EXIF_HasEXIFData = true;
  io.Params().EXIF_Make = "Cam";
  // The explicit length 16 keeps the embedded zero bytes: 6 for the Exif prefix, 8 for a
  // little-endian TIFF header and 2 for a directory with no entries.
  const std::string exif = std::string("Exif\0\0II*\0\x08\0\0\0\0\0", 16), xmp = "http://ns.adobe.com/xap/1.0/";
  struct Case {
    std::vector<std::pair<int, std::string>> segs;
    bool exif;
    std::vector<int> expect;
    bool ok;
  } cases[] = {
      {{{0xE0, "JFIF"}, {0xDB, "q"}}, false, {0xE0, 0xED, 0xDB, 0xDA}, true},
      {{{0xE0, "JFIF"}, {0xDB, "q"}}, true, {0xE0, 0xE1, 0xDB, 0xDA}, true},
      {{{0xE0, "JFIF"}, {0xE1, exif}, {0xED, "old"}, {0xDB, "q"}}, false, {0xE0, 0xE1, 0xED, 0xDB, 0xDA}, true},
      {{{0xE0, "JFIF"}, {0xE1, exif}, {0xED, "old"}, {0xDB, "q"}}, true, {0xE0, 0xE1, 0xED, 0xDB, 0xDA}, true},
      {{{0xE1, xmp}, {0xDB, "q"}}, true, {0xE1, 0xE1, 0xDB, 0xDA}, true},
      {{{0xDB, "q"}}, false, {0xED, 0xDB, 0xDA}, true},
      {{{0xDB, "q"}}, true, {0xDB, 0xDA}, false},
  };
  for (const auto& c : cases) {
    const auto in = Synthetic(c.segs);
    bool ok = false;
    const auto out = Inject(c.exif, in, io, ok);
    EXPECT_EQ(ok, c.ok);
    // This holds for the refused case too: EXIF without an APP0 or APP1 to follow returns false,
    // yet the output still carries the input's segments.
    EXPECT_EQ(Segments(out), c.expect);
    EXPECT_EQ(Tail(out), Tail(in)) << "the scan and what follows the end marker must stay";
  }
  // The EXIF one replaced the old block: only one EXIF APP1, ours.
  bool ok0 = false;
  const auto out = Inject(true, Synthetic({{0xE0, "JFIF"}, {0xE1, exif}}), io, ok0);
  // The input has no byte equal to 'C', so a single hit means that the make "Cam" was written
  // once.
  EXPECT_EQ(std::count(out.begin(), out.end(), 'C'), 1);

  // Fill bytes FF FF between segments: refused.
  auto bad = Synthetic({{0xE0, "JFIF"}});
  // Position 2 is directly behind SOI, so the APP0 marker is now preceded by two fill bytes.
  bad.insert(bad.begin() + 2, {0xFF, 0xFF});
  bool ok = true;
  Inject(false, bad, io, ok);
  EXPECT_FALSE(ok);
  // A segment length running past the data: refused, no overread.
  auto cut = Synthetic({{0xE0, "JFIF"}});
  // Bytes 4 and 5 hold the APP0 length, so 00 06 becomes 7F 06, or 32518, far beyond the end of
  // this small buffer.
  cut[4] = 0x7F;
  Inject(true, cut, io, ok);
  EXPECT_FALSE(ok);

  // An empty IPTC list removes an IPTC-only APP13.
  TImageIO empty;
  TPxIPTCInfoList one;
  one.AddStringItem(2, 25, "x");
  // The result is used below as a complete APP13 payload, so it has to include the Photoshop
  // wrapper and not just the IPTC records.
  const auto app13 = one.SaveToStandardBuffer(true);
  const auto withIptc = Synthetic({{0xE0, "JFIF"}, {0xED, std::string(app13.begin(), app13.end())}, {0xDB, "q"}});
  const auto removed = Inject(false, withIptc, empty, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(Segments(removed), (std::vector<int>{0xE0, 0xDB, 0xDA}));
}

TEST(JpegInject, FilesReadByExifToolAndPhotoshopResourcesKept) {
  TempDir t;
  if (!HaveTool("exiftool") || !HaveTool("convert")) PAV_SKIP_WITHOUT_TOOL() << "exiftool or convert missing";
  const std::string f = t / "a.jpg";
  ASSERT_EQ(RunTool({"convert", "-size", "48x32", "gradient:red-blue", f}), 0);
  // A Photoshop block with a resolution resource, old IPTC and a clipping path, after APP0.
  std::string ps("Photoshop 3.0\0", 14);
  // Appends one image resource: signature, big-endian id, an empty name padded to two bytes,
  // big-endian size, data. The size leaves out the pad byte that keeps resources on even offsets:
  // the 19 bytes of the clipping path are stored as 20.
  auto resource = [&](int id, const std::string& data) {
    ps += "8BIM";
    ps += char(id >> 8), ps += char(id & 255), ps += std::string(2, '\0');
    const auto n = data.size();
    ps += char(n >> 24), ps += char(n >> 16), ps += char(n >> 8), ps += char(n);
    ps += data;
    if (n & 1) ps += '\0';
  };
  // The resolution is 16.16 fixed point: 01 2C 00 00 is 300.0, for both axes.
  resource(0x03ED, std::string("\x01\x2C\0\0\0\x01\0\x01\x01\x2C\0\0\0\x01\0\x01", 16));
  // An IPTC record: tag marker 1C, record 2, dataset 25 (0x19), length 3, "old". It is the same
  // dataset as the new keywords, so it must disappear.
  resource(0x0404, std::string("\x1C\x02\x19\0\x03old", 8));
  resource(0x07D0, "clipping path bytes");
  auto jpeg = ReadFile(f);
  // APP0 starts at 2 and its length field at 4, so the segment ends at 4 plus the length; a length
  // of 16 gives 20.
  const std::size_t app0End = 4 + (std::size_t(jpeg[4]) << 8 | jpeg[5]);
  std::vector<std::uint8_t> seg = {0xFF, 0xED, std::uint8_t((ps.size() + 2) >> 8), std::uint8_t(ps.size() + 2)};
  seg.insert(seg.end(), ps.begin(), ps.end());
  jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(app0End), seg.begin(), seg.end());
  WriteFile(f, jpeg);
  const auto before = ReadFile(f);
  // Shows that the hand-built block is readable before injection; without this, the same check
  // afterwards could fail for the wrong reason.
  ASSERT_EQ(ExifToolTags(f, t / "pre.json")["Photoshop:XResolution"], "300");

  TImageIO io;
  io.Params().IPTC_Info.AddStringItem(2, 25, "new1");
  io.Params().IPTC_Info.AddStringItem(2, 25, "new2");
  ASSERT_TRUE(io.InjectJpegIPTC(f));
  io.Params().EXIF_HasEXIFData = true;
  io.Params().EXIF_Make = "Injected";
  io.Params().SetEXIF_GPSLatitude(-33.5);
  io.Params().EXIF_GPSVersionID = "2.3.0.0";
  // Works on the file that the IPTC injection has already changed, so the checks below also show
  // that the second call keeps the result of the first.
  ASSERT_TRUE(io.InjectJpegEXIF(f));
  const auto after = ReadFile(f);
  EXPECT_EQ(Tail(after), Tail(before));

  const auto tags = ExifToolTags(f, t / "tags.json");
  // The map is const, so operator[] is not available, and at() would throw on a missing tag; the
  // count test turns that into a readable mismatch.
  EXPECT_EQ(tags.count("IPTC:Keywords") ? tags.at("IPTC:Keywords") : "", "[\"new1\",\"new2\"]");
  EXPECT_EQ(tags.count("Photoshop:XResolution") ? tags.at("Photoshop:XResolution") : "", "300");
  const std::string path = "clipping path bytes";
  EXPECT_NE(std::search(after.begin(), after.end(), path.begin(), path.end()), after.end());
  EXPECT_EQ(tags.count("EXIF:Make") ? tags.at("EXIF:Make") : "", "Injected");
  EXPECT_EQ(tags.count("Composite:GPSLatitude") ? tags.at("Composite:GPSLatitude") : "", "-33.5");

  // Not a JPEG: false and the file unchanged.
  const std::string png = t / "b.jpg";
  // The png: prefix makes convert write PNG data in spite of the .jpg name, so the refusal must
  // come from the content.
  ASSERT_EQ(RunTool({"convert", "-size", "8x8", "xc:red", "png:" + png}), 0);
  const auto pngBefore = ReadFile(png);
  EXPECT_FALSE(io.InjectJpegEXIF(png));
  EXPECT_EQ(ReadFile(png), pngBefore);
}

}  // namespace
}  // namespace pav
