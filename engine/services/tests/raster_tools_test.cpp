// Own writers and container unpacking of the raster tool routines, checked against golden bytes
// and against libtiff's and ImageMagick's reading of the results.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/services/raster_tools.h"
#include "engine/services/temp_names.h"
#include "imagecore/container/bitmap.h"
#include "imagecore/container/startup.h"
#include "platform/text.h"
#include "tests/support/run_argv.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder_test.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using platform::read_file_bytes;

// Tests the image writers, container unpackers and tool-driven decoders on inputs that are mostly
// assembled byte by byte. The small builders le16, le32, cbm, wmf_of and hex_lines make the binary
// formats, file() stores them in the test folder, and the results are compared with exact bytes or
// read back by libtiff and ImageMagick. Tests that need outside programs check for them first,
// while the others run anywhere. Several tests also require that a failed call leaves neither an
// output nor anything in the temporary folder.
class RasterTools : public test::TempFolderTest {
 protected:
  RasterTools() : TempFolderTest("pav_raster_tools") {}
  // Runs once before the first test of the suite, ahead of any bitmap made here.
  static void SetUpTestSuite() { PxInitialize(); }
  // The stream is a temporary that closes at the end of its statement, so the bytes are on disk
  // when the path is returned. An existing file of that name is replaced.
  std::string file(const std::string& name, const std::string& bytes) {
    const fs::path p = root / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
};

// The shell's "command -v" prints where a program is found and nothing when it is absent, so empty
// output means missing.
bool have(const std::string& tool) { return !test::shell_output("command -v " + tool).empty(); }

// Writes the lowest byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12. The
// brace list keeps zero bytes, which a C string would end at.
std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

TEST_F(RasterTools, PortableMapsOfTwoPixels) {
  TPxBitmap image(2, 1, px24RGB);
  // TRGB holds its channels in the order blue, green, red, while the portable maps store red
  // first, so this test also proves the swap.
  auto* row = reinterpret_cast<TRGB*>(image.GetScanLine(0));
  row[0] = TRGB{0, 0, 255};    // red
  row[1] = TRGB{255, 128, 0};  // r 0, g 128, b 255
  struct Case {
    bool grey;
    int mode;
    std::string bytes;
  };
  // The greys are weighted: 0.299 * 255 gives 76 for red, and 0.587 * 128 + 0.114 * 255 gives 104
  // for the second pixel, whose plain mean would be 127. The "s" suffix keeps the zero bytes
  // inside the binary rows.
  const Case cases[] = {
      {false, 0, "P3\n2 1\n255\n255 0 0 0 128 255\n"},
      {false, 1, "P6\n2 1\n255\n\xFF\x00\x00\x00\x80\xFF"s},
      {true, 0, "P2\n2 1\n255\n76 104\n"},
      {true, 1, "P5\n2 1\n255\n\x4C\x68"s},  // the grey of P2, not the mean of the channels
  };
  for (const Case& c : cases) {
    const std::string out = path("map.pnm");
    fs::remove(out);
    ASSERT_EQ((c.grey ? save_pgm : save_ppm)(image, out, c.mode), 0);
    EXPECT_EQ(read_file_bytes(out), c.bytes) << c.grey << c.mode;
  }
  const std::string none = path("none.pgm");
  // An unknown mode answers 0 yet writes nothing, so 0 alone does not prove that a file exists.
  EXPECT_EQ(save_pgm(image, none, 2), 0);
  EXPECT_FALSE(fs::exists(none));
  EXPECT_EQ(save_ppm(image, path("no/such/folder.ppm"), 1), 1);
}

TEST_F(RasterTools, SisTilesAreWrittenByColumnAndRow) {
  // 4 x 3 level-0 tiles plus one level-1 tile that must not count.
  std::string head = "SIS1" + std::string(28, '\0');
  std::string tiles, table;
  // The 32 bytes of head and the three 32-bit values after it put the table at 44.
  const std::size_t table_at = 44;
  const int n = 13;
  // Each table entry is nine 32-bit values, 36 bytes, so the tile data start at 44 + 36 * 13 =
  // 512. Adding a field to the entry means changing the 36 as well.
  std::size_t data_at = table_at + 36 * n;
  for (int i = 0; i < n; ++i) {
    // Tiles 0 to 11 fill the grid row by row, so tile 11 lies at column 3, row 2. The thirteenth
    // sits at 7, 7 on level 1, where counting it would give 8 columns and 8 rows.
    const std::uint32_t x = i < 12 ? i % 4 : 7, y = i < 12 ? i / 4 : 7, level = i < 12 ? 0 : 1;
    const std::string jpeg = "\xFF\xD8tile" + std::to_string(i);
    table += le32(0) + le32(x) + le32(y) + le32(0) + le32(level) + le32(static_cast<std::uint32_t>(data_at)) + le32(0) +
             le32(static_cast<std::uint32_t>(jpeg.size())) + le32(0);
    tiles += jpeg;
    data_at += jpeg.size();
  }
  const std::string sis = file("a.sis", head + le32(table_at) + le32(0) + le32(n) + table + tiles);
  const fs::path out = root / "tiles";
  fs::create_directories(out);
  // Starting at -1 shows that the call itself sets both values.
  int cols = -1, rows = -1;
  EXPECT_EQ(sis_image_size(sis, out.string() + "/", cols, rows), 0);
  EXPECT_EQ(cols, 4);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 12);
  // Files are named column first, then row, with four digits each.
  EXPECT_EQ(read_file_bytes(out / "0003_0002.jpg"), "\xFF\xD8tile11");

  // A wrong signature gives 1 and also resets both counts, which still held 4 and 3 from the call
  // before.
  EXPECT_EQ(sis_image_size(file("b.sis", "NOPE" + std::string(60, '\0')), out.string() + "/", cols, rows), 1);
  EXPECT_EQ(cols, 0);
  EXPECT_EQ(rows, 0);
  // A count far beyond the file and a tile pointing past the end: no walk, no write past the end.
  EXPECT_EQ(sis_image_size(file("c.sis", head + le32(44) + le32(0) + le32(0x7FFFFFFF)), out.string() + "/", cols, rows), 0);
  EXPECT_EQ(cols, 0);
  // The offset 80 is 44 + 36, exactly the end of this file. The size would be -256 as a signed
  // 32-bit number, so a check that only added it to the offset in that type would let it through.
  const std::string bad_tile = le32(0) + le32(9) + le32(9) + le32(0) + le32(0) + le32(80) + le32(0) + le32(0xFFFFFF00) + le32(0);
  EXPECT_EQ(sis_image_size(file("d.sis", head + le32(44) + le32(0) + le32(1) + bad_tile), out.string() + "/", cols, rows), 0);
  EXPECT_FALSE(fs::exists(out / "0009_0009.jpg"));
}

// Builds 13 header bytes, the declared length, then the zlib stream. The length is a separate
// argument so that it can disagree with the payload, and "cut" drops bytes from the end of the
// stream.
std::string cbm(const std::string& payload, std::int32_t length, std::size_t cut = 0) {
  uLongf n = compressBound(payload.size());
  std::string z(n, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(payload.data()), payload.size());
  // compress() has replaced the upper bound in n with the real compressed size, so the buffer is
  // trimmed to that before the cut.
  z.resize(n - cut);
  return std::string(13, 'H') + le32(static_cast<std::uint32_t>(length)) + z;
}

TEST_F(RasterTools, CbmInflatesItsDeclaredLength) {
  std::string payload(300000, '\0');
  // The pattern repeats every 251 bytes, a prime, so a block of a power-of-two size that was lost,
  // doubled or moved would show in the comparison.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 % 251);
  cbm_unpack(file("a.cbm", cbm(payload, 300000)), path("a.out"));
  EXPECT_EQ(read_file_bytes(path("a.out")), payload);
  // The declared length decides, not the stream: only the first 1000 of 300000 bytes are written.
  cbm_unpack(file("b.cbm", cbm(payload, 1000)), path("b.out"));
  EXPECT_EQ(read_file_bytes(path("b.out")), payload.substr(0, 1000));
  cbm_unpack(file("c.cbm", cbm(payload, 0)), path("c.out"));
  EXPECT_EQ(read_file_bytes(path("c.out")), "");
  // A huge declared length over a short or broken stream: an error, and no output at all.
  EXPECT_ANY_THROW(cbm_unpack(file("d.cbm", cbm(payload, 0x7FFFFFFF)), path("d.out")));
  EXPECT_ANY_THROW(cbm_unpack(file("e.cbm", cbm(payload, 300000, 40)), path("e.out")));
  EXPECT_ANY_THROW(cbm_unpack(file("f.cbm", std::string(13, 'H') + le32(10) + "garbage!"), path("f.out")));
  EXPECT_FALSE(fs::exists(path("d.out")) || fs::exists(path("e.out")) || fs::exists(path("f.out")));
}

TEST_F(RasterTools, JfifUnitsAndFlashPixNames) {
  const std::string jfif = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x01\x00\x48\x00\x48\x00\x00rest"s;
  clear_jfif_units(file("a.jpg", jfif));
  std::string want = jfif;
  // Offset 13 is the units byte: two bytes of start marker, two of segment marker, two of length,
  // five of "JFIF" with its zero and two of version come before it. The densities after it must
  // stay.
  want[13] = 0;
  EXPECT_EQ(read_file_bytes(path("a.jpg")), want);
  // The literal is split after \x10 because the "E" of "Exif" is a hexadecimal digit and would be
  // read as part of the escape. A file that starts with an Exif segment must come back unchanged.
  const std::string exif = "\xFF\xD8\xFF\xE1\x00\x10" "Exif\x00\x00\x4D\x4D\x00\x2A\x00\x00\x00\x08rest"s;
  clear_jfif_units(file("b.jpg", exif));
  EXPECT_EQ(read_file_bytes(path("b.jpg")), exif);

  // Follows each character with a zero byte, the little-endian UTF-16 form of ASCII text.
  auto wide = [](const std::string& s) {
    std::string r;
    for (char c : s) r += c, r += '\0';
    return r;
  };
  // Only names whose number begins with three zeros are masked, so 0010 stays. The replacement has
  // the same length, which keeps all later bytes at their offsets.
  const std::string fpx = "\xD0\xCF" + wide("Resolution 0001") + "xx" + wide("Resolution 0010") + wide("Resolution 0000");
  fpx_mask_resolution(file("a.fpx", fpx));
  EXPECT_EQ(read_file_bytes(path("a.fpx")),
            "\xD0\xCF" + wide("Resolution xxx1") + "xx" + wide("Resolution 0010") + wide("Resolution xxx0"));
}

TEST_F(RasterTools, EmbeddedTiffPagesAgainstLibtiff) {
  if (!have("convert") || !have("tiffinfo")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and libtiff";
  const std::string tif = path("inner.tif");
  ASSERT_EQ(test::run_argv({"convert", "-size", "31x17", "gradient:red-blue", "-depth", "8", "-compress", "lzw", tif}), 0);
  // The "MM*" and zero in the junk is a decoy: a big-endian TIFF has the zero before the star. The
  // search must pass over it and stop at the real header behind it.
  const std::string wrapped = file("wrapped.bin", "junk header MM*\0"s + read_file_bytes(tif) + "trailer");
  const std::string out = path("out.tif");
  EXPECT_EQ(extract_embedded_tiff(wrapped, out, 1), 0);
  // The first call makes the file and the second, with 2, adds a page to it, so the count below
  // must be 2.
  EXPECT_EQ(extract_embedded_tiff(wrapped, out, 2), 0);
  const std::string info = test::shell_output("tiffinfo " + out);
  EXPECT_EQ(test::shell_output("tiffinfo " + out + " | grep -c 'Image Width: 31 Image Length: 17'"), "2\n") << info;
  // compare prints its count of differing pixels on the error stream, hence the redirection. Page
  // indexes start at 0, so [1] is the page added second.
  EXPECT_EQ(test::shell_output("(compare -metric AE " + tif + " " + out + "[1] null: 2>&1)"), "0");

  // The only header in the last four bytes: nothing follows it, nothing is written.
  const std::string tail_only = file("tail.bin", "abcdefgh" "II*\0"s);
  EXPECT_EQ(extract_embedded_tiff(tail_only, path("none.tif"), 1), 1);
  EXPECT_FALSE(fs::exists(path("none.tif")));
  // A broken TIFF after the header: the failure result, nothing left in the temporary folder.
  EXPECT_EQ(extract_embedded_tiff(file("broken.bin", "xxII*\0\xFF\xFF\xFF\x7F"s), path("none.tif"), 1), 1);
  EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

}  // namespace
}  // namespace pav

namespace pav {
namespace {

std::string le16(int v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }

// A placeable metafile of 1000 x 500 units filled with one colour (0x00BBGGRR).
std::string wmf_of(std::uint32_t colour) {
  std::string place = le32(0x9AC6CDD7u) + le16(0) + le16(0) + le16(0) + le16(1000) + le16(500) + le16(1440) + le32(0);
  int sum = 0;
  // The checksum is the exclusive or of the ten 16-bit words before it, so it must be computed
  // after all other fields are in place. The unsigned casts stop a byte of 0x80 or more from
  // spreading its sign into the upper bits.
  for (std::size_t i = 0; i < place.size(); i += 2) sum ^= static_cast<unsigned char>(place[i]) | static_cast<unsigned char>(place[i + 1]) << 8;
  place += le16(sum);
  // A record's size counts 16-bit words and includes its own header: two for the size and one for
  // the function. Four bytes of parameters therefore give 3 + 2 = 5.
  auto rec = [](int fn, const std::string& params) { return le32(static_cast<std::uint32_t>(3 + params.size() / 2)) + le16(fn) + params; };
  // The order matters: window origin and extent, then the brush, its selection as object 0, the
  // rectangle it fills and the closing record. Coordinates are stored with y before x, so 500
  // comes before 1000.
  const std::string body = rec(0x020B, le16(0) + le16(0)) + rec(0x020C, le16(500) + le16(1000)) +
                           rec(0x02FC, le16(0) + le32(colour) + le16(0)) + rec(0x012D, le16(0)) +
                           rec(0x041B, le16(500) + le16(1000) + le16(0) + le16(0)) + rec(0, "");
  // Sizes are again in words: 18 bytes of header and 62 of body give 40. The 7 is the largest
  // record, 3 words of header and 4 of parameters; a longer record in the body would need a higher
  // value here.
  const std::string head = le16(1) + le16(9) + le16(0x0300) + le32(static_cast<std::uint32_t>((18 + body.size()) / 2)) +
                           le16(1) + le32(7) + le16(0);
  return place + head + body;
}

// Puts 32 bytes, or 64 digits, on a line and ends with a newline, so the caller's closing brace
// starts a line of its own. The casts keep the table index from going negative.
std::string hex_lines(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string r;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    r += d[static_cast<unsigned char>(bytes[i]) >> 4];
    r += d[static_cast<unsigned char>(bytes[i]) & 15];
    if (i % 32 == 31) r += "\n";
  }
  return r + "\n";
}

TEST_F(RasterTools, RtfPicturesBecomePagesInOrder) {
  if (!have("convert") || !have("tiffinfo")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and libtiff";
  std::string rtf = "{\\rtf1\\ansi\n}\\par\nsome text\n";
  // The values read 0x00BBGGRR, so 0x0000FF is red. Three different colours make a wrong page
  // order visible.
  const std::uint32_t colours[] = {0x0000FF, 0x00FF00, 0xFF0000};  // red, green, blue
  for (std::uint32_t c : colours)
    rtf += "{\\pict\\wmetafile8\\picw1000\\pich500\\picwgoal2880\\pichgoal1440\n" + hex_lines(wmf_of(c)) + "}\\par\n";
  rtf += "}\n";
  const std::string out = path("pages.tif");
  rtf_wmf_to_tif(file("doc.rtf", rtf), out, 100);
  ASSERT_TRUE(fs::exists(out));
  // The goal sizes are in twips, 1440 to the inch. At 96 dots per inch and a scale of 100, 2880 by
  // 1440 gives 192 x 96 pixels.
  EXPECT_EQ(test::shell_output("tiffinfo " + out + " | grep -c 'Image Width: 192 Image Length: 96'"), "3\n");
  EXPECT_EQ(test::shell_output("tiffinfo " + out + " | grep -c 'Compression Scheme: LZW'"), "3\n");
  // The pixel read from each page is 96,48, the centre of a 192 x 96 page.
  const char* want[] = {"srgb(255,0,0)", "srgb(0,255,0)", "srgb(0,0,255)"};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(test::shell_output("convert '" + out + "[" + std::to_string(i) + "]' -format '%[pixel:p{96,48}]' info:"), want[i]) << i;
  // A document without pictures leaves no output.
  rtf_wmf_to_tif(file("plain.rtf", "{\\rtf1 hello}\\par\n}\\par\n"), path("none.tif"), 100);
  EXPECT_FALSE(fs::exists(path("none.tif")));
}

TEST_F(RasterTools, HostileRtfPicturesLeaveNoOutput) {
  const std::string wmf = hex_lines(wmf_of(0x0000FF));
  const std::string pict = "{\\pict\\wmetafile8\\picw1000\\pich500";
  struct Case {
    const char* what;
    std::string rtf;
    int scale;
  };
  // At 96 dots per inch 99999999 twips are already about 6.7 million pixels before the scale is
  // applied. The cut metafile keeps 30 digits, or 15 bytes, which is less than its 22-byte
  // placeable header. The last case holds the control words without any document around them.
  const Case cases[] = {
      {"sizes no picture has", "{\\rtf1\n" + pict + "\\picwgoal99999999\\pichgoal99999999\n" + wmf + "}\\par\n}\n", 100000},
      {"negative scale", "{\\rtf1\n" + pict + "\\picwgoal99999999\\pichgoal2880\n" + wmf + "}\\par\n}\n", -100000},
      {"the metafile cut inside its header", "{\\rtf1\n" + pict + "\\picwgoal2880\\pichgoal1440\n" + wmf.substr(0, 30) + "\n}\\par\n}\n", 100},
      {"no hexadecimal digits", "{\\rtf1\n" + pict + "\\picwgoal2880\\pichgoal1440\n" + std::string(400, 'z') + "\n}\\par\n}\n", 100},
      {"a picture on the last line", "{\\rtf1\n" + pict + "\\picwgoal2880\\pichgoal1440", 100},
      {"binary bytes", "\x89PNG\r\n\x1A\n\0\0\0\r"s + std::string(300, '\xEE') + "\\picwgoal\\wmetafile\0\xFF"s, 100},
  };
  for (const Case& c : cases) {
    const std::string rtf = file("hostile.rtf", c.rtf), out = path("hostile.tif");
    // The cases share one output name, so a file left by an earlier case must not count against
    // this one.
    fs::remove(out);
    rtf_wmf_to_tif(rtf, out, c.scale);
    EXPECT_FALSE(fs::exists(out)) << c.what;
    EXPECT_EQ(read_file_bytes(rtf), c.rtf) << c.what;
    EXPECT_TRUE(fs::is_empty(root / "tmp")) << c.what;
  }
}

TEST_F(RasterTools, PagesAppendAsStored) {
  if (!have("convert") || !have("tiffinfo")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and libtiff";
  const std::string a = path("a.tif"), b = path("b.tif"), target = path("t.tif");
  ASSERT_EQ(test::run_argv({"convert", "-size", "30x20", "gradient:red-blue", "-depth", "8", "-compress", "lzw", a}), 0);
  ASSERT_EQ(test::run_argv({"convert", "-size", "40x10", "xc:white", "-fill", "black", "-draw", "rectangle 0,0 9,9",
                            "-monochrome", "-compress", "group4", b}), 0);
  add_to_tif(a, target);  // a missing target is made
  add_to_tif(b, target);
  add_to_tif(b, target);
  const std::string info = test::shell_output("tiffinfo " + target + " | grep 'Compression Scheme'");
  // Each page keeps the compression it came with, LZW or Group 4, so pages are copied without
  // being encoded again, and they stand in the order of the calls.
  EXPECT_EQ(info, "  Compression Scheme: LZW\n  Compression Scheme: CCITT Group 4\n  Compression Scheme: CCITT Group 4\n");
  EXPECT_EQ(test::shell_output("(compare -metric AE " + a + " '" + target + "[0]' null: 2>&1)"), "0");
  EXPECT_EQ(test::shell_output("(compare -metric AE " + b + " '" + target + "[2]' null: 2>&1)"), "0");
  // A page file that is no TIFF changes nothing.
  const std::string before = read_file_bytes(target);
  add_to_tif(file("junk.tif", "II*\0garbage"s), target);
  EXPECT_EQ(read_file_bytes(target), before);
}

TEST_F(RasterTools, DecodersAgainstTheToolsOwnDecode) {
  if (!have("convert") || !have("cwebp") || !have("cjxl") || !have("avifenc") || !have("JxrEncApp") || !have("heif-enc"))
    PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, webp, libjxl-tools, libavif-bin, libjxr-tools and libheif-examples";
  const std::string png = path("src.png");
  ASSERT_EQ(test::run_argv({"convert", "-size", "64x48", "gradient:gold-purple", "-depth", "8", png}), 0);
  const std::string bmp = path("src.bmp");
  // The "BMP3:" prefix fixes the BMP version that is written; this file is the input for the JPEG
  // XR encoder.
  ASSERT_EQ(test::run_argv({"convert", png, "-type", "TrueColor", "BMP3:" + bmp}), 0);
  struct Case {
    std::string name;
    std::vector<std::string> encode, decode;  // the tool's own decode writes ref.png / ref.tif
  };
  const std::string ref = path("ref.png");
  // The names carry a blank, a leading "-", ";", "$(...)" and a quote, so a decoder call that
  // split or expanded its arguments would not find its file.
  const Case cases[] = {
      {"a b.webp", {"cwebp", "-quiet", "-q", "90", png, "-o", path("a b.webp")}, {"dwebp", path("a b.webp"), "-o", ref}},
      {"-c.jxl", {"cjxl", png, path("-c.jxl")}, {"djxl", path("-c.jxl"), ref}},
      {"d;e.avif", {"avifenc", png, path("d;e.avif")}, {"avifdec", path("d;e.avif"), ref}},
      {"f$(x).heic", {"heif-enc", "-q", "90", png, "-o", path("f$(x).heic")}, {"heif-convert", path("f$(x).heic"), ref}},
      {"g'h.jxr", {"JxrEncApp", "-i", bmp, "-o", path("g'h.jxr"), "-q", "1"}, {"JxrDecApp", "-i", path("g'h.jxr"), "-o", path("ref.bmp")}},
  };
  for (const Case& c : cases) {
    // A reference left from the previous case would be compared with the wrong picture. Its
    // absence also tells the choice below that this decoder wrote ref.bmp instead.
    fs::remove(ref);
    ASSERT_EQ(test::run_argv(c.encode), 0) << c.name;
    ASSERT_EQ(test::run_argv(c.decode), 0) << c.name;
    const std::string mine = path("mine.tif");
    fs::remove(mine);
    EXPECT_EQ(decode_with_tool(path(c.name), mine), 0) << c.name;
    const std::string theirs = fs::exists(ref) ? ref : path("ref.bmp");
    const std::string db = test::shell_output("(compare -metric PSNR " + theirs + " " + mine + " null: 2>&1)");
    // Decoders may round differently, so equality is not required: "inf" means no difference, and
    // 50 dB allows only a very small one.
    EXPECT_TRUE(db == "inf" || std::atof(db.c_str()) >= 50) << c.name << ": " << db;
  }
  // A PNG is not a kind this routine decodes. It answers 0 and writes nothing, so callers must
  // look for the output file and not only at the result.
  EXPECT_EQ(decode_with_tool(png, path("x.tif")), 0);
  EXPECT_FALSE(fs::exists(path("x.tif")));
}

TEST_F(RasterTools, AvifDepthSmoothingLevelsAndFrames) {
  if (!have("avifenc") || !have("convert")) PAV_SKIP_WITHOUT_TOOL() << "needs libavif-bin and ImageMagick";
  const std::string png = path("s.png");
  ASSERT_EQ(test::run_argv({"convert", "-size", "16x16", "gradient:", "-depth", "16", png}), 0);
  for (int depth : {8, 10, 12}) {
    const std::string avif = path("d" + std::to_string(depth) + ".avif");
    ASSERT_EQ(test::run_argv({"avifenc", "-d", std::to_string(depth), png, avif}), 0);
    // Deep means more than 8 bits per channel: 10 and 12 count, 8 does not, although the source
    // picture has 16 bits in all three cases.
    EXPECT_EQ(avif_is_deep(avif), depth > 8) << depth;
  }
  EXPECT_FALSE(avif_is_deep(path("missing.avif")));
  EXPECT_EQ(jpeg_smooth_level(75), 4);
  EXPECT_EQ(jpeg_smooth_level(19), 1);
  EXPECT_EQ(jpeg_smooth_level(100), 6);
  // Smoothing refuses a source that is not a JPEG.
  EXPECT_FALSE(jpeg_smooth(png, path("o.jpg"), 75));

  const fs::path frames = root / "frames";
  fs::create_directories(frames);
  for (const char* n : {"f10.webp", "f2.WEBP", "-f1.webp", "notes.txt"}) std::ofstream(frames / n) << "x";
  // Frames follow the byte order of their names: "-" sorts before "f", and f10 before f2.
  // Upper-case extensions count and notes.txt is left out. A name with a leading "-" gets "./" so
  // that it is not taken for an option. The names carry no folder, so the command has to run
  // inside it.
  const std::vector<std::string> want = {"-frame", "./-f1.webp", "+80+0+0+1", "-frame", "f10.webp", "+80+0+0+1",
                                         "-frame", "f2.WEBP",    "+80+0+0+1"};
  EXPECT_EQ(webp_frame_args(frames.string(), 80), want);
}

}  // namespace
}  // namespace pav
