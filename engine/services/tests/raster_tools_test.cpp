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

class RasterTools : public test::TempFolderTest {
 protected:
  RasterTools() : TempFolderTest("pav_raster_tools") {}
  static void SetUpTestSuite() { PxInitialize(); }
  std::string file(const std::string& name, const std::string& bytes) {
    const fs::path p = root / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
};

bool have(const std::string& tool) { return !test::shell_output("command -v " + tool).empty(); }

std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

TEST_F(RasterTools, PortableMapsOfTwoPixels) {
  TPxBitmap image(2, 1, px24RGB);
  auto* row = reinterpret_cast<TRGB*>(image.GetScanLine(0));
  row[0] = TRGB{0, 0, 255};    // red
  row[1] = TRGB{255, 128, 0};  // r 0, g 128, b 255
  struct Case {
    bool grey;
    int mode;
    std::string bytes;
  };
  const Case cases[] = {
      {false, 0, "P3\n2 1\n255\n255 0 0 0 128 255\n"},
      {false, 1, "P6\n2 1\n255\n\xFF\x00\x00\x00\x80\xFF"s},
      {true, 0, "P2\n2 1\n255\n76 104\n"},
      {true, 1, "P5\n2 1\n255\n\x55\x7F"s},
  };
  for (const Case& c : cases) {
    const std::string out = path("map.pnm");
    fs::remove(out);
    ASSERT_EQ((c.grey ? save_pgm : save_ppm)(image, out, c.mode), 0);
    EXPECT_EQ(read_file_bytes(out), c.bytes) << c.grey << c.mode;
  }
  const std::string none = path("none.pgm");
  EXPECT_EQ(save_pgm(image, none, 2), 0);
  EXPECT_FALSE(fs::exists(none));
  EXPECT_EQ(save_ppm(image, path("no/such/folder.ppm"), 1), 1);
}

TEST_F(RasterTools, SisTilesAreWrittenByColumnAndRow) {
  // 4 x 3 level-0 tiles plus one level-1 tile that must not count.
  std::string head = "SIS1" + std::string(28, '\0');
  std::string tiles, table;
  const std::size_t table_at = 44;
  const int n = 13;
  std::size_t data_at = table_at + 36 * n;
  for (int i = 0; i < n; ++i) {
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
  int cols = -1, rows = -1;
  EXPECT_EQ(sis_image_size(sis, out.string() + "/", cols, rows), 0);
  EXPECT_EQ(cols, 4);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 12);
  EXPECT_EQ(read_file_bytes(out / "0003_0002.jpg"), "\xFF\xD8tile11");

  EXPECT_EQ(sis_image_size(file("b.sis", "NOPE" + std::string(60, '\0')), out.string() + "/", cols, rows), 1);
  EXPECT_EQ(cols, 0);
  EXPECT_EQ(rows, 0);
  // A count far beyond the file and a tile pointing past the end: no walk, no write past the end.
  EXPECT_EQ(sis_image_size(file("c.sis", head + le32(44) + le32(0) + le32(0x7FFFFFFF)), out.string() + "/", cols, rows), 0);
  EXPECT_EQ(cols, 0);
  const std::string bad_tile = le32(0) + le32(9) + le32(9) + le32(0) + le32(0) + le32(80) + le32(0) + le32(0xFFFFFF00) + le32(0);
  EXPECT_EQ(sis_image_size(file("d.sis", head + le32(44) + le32(0) + le32(1) + bad_tile), out.string() + "/", cols, rows), 0);
  EXPECT_FALSE(fs::exists(out / "0009_0009.jpg"));
}

std::string cbm(const std::string& payload, std::int32_t length, std::size_t cut = 0) {
  uLongf n = compressBound(payload.size());
  std::string z(n, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(payload.data()), payload.size());
  z.resize(n - cut);
  return std::string(13, 'H') + le32(static_cast<std::uint32_t>(length)) + z;
}

TEST_F(RasterTools, CbmInflatesItsDeclaredLength) {
  std::string payload(300000, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 % 251);
  cbm_unpack(file("a.cbm", cbm(payload, 300000)), path("a.out"));
  EXPECT_EQ(read_file_bytes(path("a.out")), payload);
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
  want[13] = 0;
  EXPECT_EQ(read_file_bytes(path("a.jpg")), want);
  const std::string exif = "\xFF\xD8\xFF\xE1\x00\x10" "Exif\x00\x00\x4D\x4D\x00\x2A\x00\x00\x00\x08rest"s;
  clear_jfif_units(file("b.jpg", exif));
  EXPECT_EQ(read_file_bytes(path("b.jpg")), exif);

  auto wide = [](const std::string& s) {
    std::string r;
    for (char c : s) r += c, r += '\0';
    return r;
  };
  const std::string fpx = "\xD0\xCF" + wide("Resolution 0001") + "xx" + wide("Resolution 0010") + wide("Resolution 0000");
  fpx_mask_resolution(file("a.fpx", fpx));
  EXPECT_EQ(read_file_bytes(path("a.fpx")),
            "\xD0\xCF" + wide("Resolution xxx1") + "xx" + wide("Resolution 0010") + wide("Resolution xxx0"));
}

TEST_F(RasterTools, EmbeddedTiffPagesAgainstLibtiff) {
  if (!have("convert") || !have("tiffinfo")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and libtiff";
  const std::string tif = path("inner.tif");
  ASSERT_EQ(test::run_argv({"convert", "-size", "31x17", "gradient:red-blue", "-depth", "8", "-compress", "lzw", tif}), 0);
  const std::string wrapped = file("wrapped.bin", "junk header MM*\0"s + read_file_bytes(tif) + "trailer");
  const std::string out = path("out.tif");
  EXPECT_EQ(extract_embedded_tiff(wrapped, out, 1), 0);
  EXPECT_EQ(extract_embedded_tiff(wrapped, out, 2), 0);
  const std::string info = test::shell_output("tiffinfo " + out);
  EXPECT_EQ(test::shell_output("tiffinfo " + out + " | grep -c 'Image Width: 31 Image Length: 17'"), "2\n") << info;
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
