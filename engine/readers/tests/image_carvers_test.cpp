// Carvers: pictures written by cjpeg, exiftool and ImageMagick hidden in random bytes, the pages
// of the intermediate file compared with ImageMagick's decode of each picture.
#include "engine/readers/image_carvers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "engine/readers/tests/own_reader_fixture.h"

namespace pav::testing {
namespace {

namespace fs = std::filesystem;

class Carvers : public OwnReader {
 protected:
  static bool carver_tools() { return tools() && HaveTool("cjpeg") && HaveTool("exiftool"); }
  // A JFIF picture W x H by cjpeg from an ImageMagick gradient.
  Bytes jpeg(const std::string& name, int W, int H, const std::string& colours) {
    const std::string ppm = dir / (name + ".ppm"), jpg = dir / name;
    EXPECT_EQ(RunTool({"convert", "-size", std::to_string(W) + "x" + std::to_string(H), "gradient:" + colours, ppm}), 0);
    EXPECT_EQ(RunToolOut({"cjpeg", "-quality", "90", ppm}, jpg), 0);
    return ReadFile(jpg);
  }
  static Bytes noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = std::uint8_t(rng());
    // No zero bytes: the junk must hold no signature of its own.
    for (auto& v : b)
      if (v == 0 || v == 0xFF) v = 0x55;
    return b;
  }
  static Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
  }
  int read(const char* reader, const std::string& name, const Bytes& bytes, int arg = 0) {
    return run(+[](TPavRead&, int) { return 0; }, name, bytes) == 0 ? built_in_readers().at(reader)(r, arg) : 1;
  }
  int pages() {
    TImageIO io;
    io.ParamsFromFile(out);
    return io.Params().TIFF_ImageCount();
  }
  void expect_page(int index, const std::string& file) { ExpectSame(decoded(index), MagickRGBA(file, dir), 0, file); }
};

TEST_F(Carvers, ThumbnailCacheGivesItsPicturesInFileOrder) {
  if (!carver_tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, tiffinfo, cjpeg and exiftool";
  const Bytes a = jpeg("a.jpg", 40, 30, "red-blue"), b = jpeg("b.jpg", 17, 9, "lime-black");
  jpeg("c.jpg", 25, 25, "white-purple");
  // An EXIF block in little-endian order puts "II*\0" inside the JPEG's own segments.
  ASSERT_EQ(RunTool({"exiftool", "-q", "-overwrite_original", "-ExifByteOrder=II", "-Artist=x", dir / "c.jpg"}), 0);
  const Bytes c = ReadFile(dir / "c.jpg");
  const Bytes le{'I', 'I', '*', 0};
  ASSERT_NE(std::search(c.begin(), c.end(), le.begin(), le.end()), c.end());
  // "xBM" after non-zero bytes is no bitmap.
  const Bytes db = cat({noise(300, 1), a, noise(50, 2), {'x', 'y', 'B', 'M', 1, 2}, b, noise(70, 3), c, noise(20, 4)});
  ASSERT_EQ(read("thumb_db_read", "cache.db", db), 0) << r.error_text;
  ASSERT_EQ(pages(), 3);
  expect_page(0, dir / "a.jpg");
  expect_page(1, dir / "b.jpg");
  expect_page(2, dir / "c.jpg");
  EXPECT_NE(tiffinfo().find("LZW"), std::string::npos);

  // The dispatcher's last resort under an extension nothing knows gives the same pages.
  src = dir / "cache.qqq";
  WriteFile(src, db);
  fs::remove(out);
  r.s_file = src;
  ASSERT_TRUE(r.Read().ok()) << r.error_text;
  EXPECT_EQ(pages(), 3);
  expect_page(2, dir / "c.jpg");
}

TEST_F(Carvers, LastResortRefusesBinariesWithStraySignatures) {
  if (!carver_tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, tiffinfo, cjpeg and exiftool";
  // A "BM\0\0" behind two zeros without a bitmap header, a PNG and a GIF signature with nothing
  // after them, and the first half of a JPEG.
  const Bytes a = jpeg("a.jpg", 64, 64, "red-blue");
  const Bytes stray = cat({noise(200, 5), {0, 0, 'B', 'M', 0, 0, 9, 9, 9, 9}, noise(40, 6),
                           {0x89, 'P', 'N', 'G', '\r', '\n', 1, 2, 3, 4}, noise(40, 7), {'G', 'I', 'F', '8', '9', 'a'},
                           noise(40, 8), Bytes(a.begin(), a.begin() + long(a.size() / 2))});
  src = dir / "blob.qqq";
  WriteFile(src, stray);
  out = dir / "out.tif";
  r.s_file = src, r.o_file = out, r.pSettings = &settings;
  EXPECT_FALSE(r.Read().ok());
  // The reason is the dispatcher's own, not a carve that found junk.
  EXPECT_NE(r.error_text.find("unknown file extension"), std::string::npos) << r.error_text;
  EXPECT_FALSE(fs::exists(out));
}

// The stored form of a picture behind a WWBB marker: its first 100 bytes scrambled with `key`.
Bytes scramble(const Bytes& clear, std::uint8_t key, bool ones) {
  Bytes b(ones ? Bytes{'W', 'W', 'B', 'B', '1', '1', '1', '1'} : Bytes{'W', 'W', 'B', 'B', '0', '0', '0', '0'});
  Bytes s = clear;
  for (int k = 0; k < 100; ++k) s[k] = std::uint8_t(~(clear[k] ^ clear[100 + k] ^ key));
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

TEST_F(Carvers, WebshotsRestoresEachKeyAndKeepsTheReverseOrder) {
  if (!carver_tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, tiffinfo, cjpeg and exiftool";
  const Bytes p1 = jpeg("p1.jpg", 60, 40, "red-yellow"), p2 = jpeg("p2.jpg", 30, 50, "blue-white");
  jpeg("p3.jpg", 50, 50, "black-lime");
  jpeg("t.jpg", 16, 16, "white-black");
  // The plain picture holds a thumbnail: a nested FF D8 ... FF D9 inside it.
  ASSERT_EQ(RunTool({"exiftool", "-q", "-overwrite_original", "-ThumbnailImage<=" + dir / "t.jpg", dir / "p3.jpg"}), 0);
  const Bytes p3 = ReadFile(dir / "p3.jpg");
  const Bytes file = cat({noise(64, 9), scramble(p1, 0x5A, true), noise(33, 10), scramble(p2, 0xC3, false),
                          noise(17, 11), p3, noise(40, 12)});
  ASSERT_EQ(read("webshots", "a.wbc", file), 0) << r.error_text;
  ASSERT_EQ(pages(), 3);
  expect_page(0, dir / "p3.jpg");
  expect_page(1, dir / "p2.jpg");
  expect_page(2, dir / "p1.jpg");

  // .xif: equal widths are stacked into one strip, a new width starts the next page.
  const Bytes w600 = jpeg("w600.jpg", 600, 20, "red-blue");
  Bytes xif;
  for (int i = 0; i < 3; ++i) xif = cat({xif, noise(10, 20 + i), jpeg("w800_" + std::to_string(i) + ".jpg", 800, 10 + i, "white-black")});
  xif = cat({xif, noise(10, 30), w600});
  ASSERT_EQ(read("xif_read", "a.xif", xif), 0) << r.error_text;
  ASSERT_EQ(pages(), 2);
  EXPECT_EQ(decoded(0).px.size(), std::size_t(600) * 20 * 4);
  // The strip: the last of the three at the bottom, the first on top.
  const std::string strip = dir / "strip.png";
  ASSERT_EQ(RunTool({"convert", dir / "w800_0.jpg", dir / "w800_1.jpg", dir / "w800_2.jpg", "-append", strip}), 0);
  ExpectSame(decoded(1), MagickRGBA(strip, dir), 0, "strip");
}

TEST_F(Carvers, FaxContainerReadsItsTiffsThroughALargeFile) {
  if (!carver_tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, tiffinfo, cjpeg and exiftool";
  ASSERT_EQ(RunTool({"convert", "-size", "64x32", "gradient:red-blue", "-depth", "8", "-compress", "lzw", dir / "one.tif"}), 0);
  ASSERT_EQ(RunTool({"convert", "-size", "20x20", "xc:white", "-fill", "black", "-draw", "rectangle 2,2 9,9",
                     "-monochrome", "-compress", "group4", dir / "two.tif"}),
            0);
  const Bytes head{0x01, 0x00, 0x73, 0x6D, 0x73, 0x3A};
  // Over 10 MiB of junk first, a CMP piece between the TIFFs, the last TIFF ending at the last byte.
  const Bytes file = cat({head, noise(11u << 20, 40), {0x00}, ReadFile(dir / "one.tif"), {0x00, 0xFF, 0xFE, 0x00, 0x1F},
                          noise(300, 41), {0x00}, ReadFile(dir / "two.tif")});
  ASSERT_EQ(read("new_001_read", "fax.001", file), 0) << r.error_text;
  ASSERT_EQ(pages(), 2);
  expect_page(0, dir / "one.tif");
  expect_page(1, dir / "two.tif");
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NE(r.notes[0].find("CMP"), std::string::npos);
}

}  // namespace
}  // namespace pav::testing
