// Embedded streams and single-picture extractors: containers built here around pictures that
// ImageMagick (and cjpeg) wrote, the intermediate file compared with the independent decode.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/readers/tests/own_reader_fixture.h"
#include "platform/paths.h"

namespace pav::testing {
namespace {

namespace fs = std::filesystem;

class EmbeddedStreams : public OwnReader {
 protected:
  Bytes picture(const std::string& name, const std::vector<std::string>& spec) {
    std::vector<std::string> args{"convert"};
    args.insert(args.end(), spec.begin(), spec.end());
    args.insert(args.end(), {"-depth", "8", (extension_key(name) == ";png;" ? "PNG24:" : "") + dir / name});
    EXPECT_EQ(RunTool(args), 0) << name;
    return ReadFile(dir / name);
  }
  int read(const char* reader, const std::string& name, const Bytes& bytes) {
    return run(built_in_readers().at(reader), name, bytes);
  }
  int pages() {
    TImageIO io;
    io.ParamsFromFile(out);
    return io.Params().TIFF_ImageCount();
  }
  // Page `index` of the intermediate file equals the picture ImageMagick decodes from `file`.
  void expect_page(int index, const std::string& file, int file_page = -1) {
    ExpectSame(decoded(index), MagickRGBA(file, dir, file_page), 0, file);
  }
  static Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
  }
  template <std::size_t N>
  static Bytes text(const char (&s)[N]) {  // every byte of the literal, NULs too
    return Bytes(s, s + N - 1);
  }
  static void le32(Bytes& b, std::uint32_t v) { put_le16(b, v & 0xFFFF), put_le16(b, v >> 16); }
};

TEST_F(EmbeddedStreams, WrappedBitmapsAndPngs) {
  if (!tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and tiffinfo";
  const Bytes bmp = picture("p.bmp", {"-size", "13x7", "gradient:red-blue", "-type", "TrueColor"});
  // CBM: 13 bytes, the unpacked length, a zlib stream of the BMP.
  uLongf packed_size = compressBound(uLong(bmp.size()));
  Bytes packed(packed_size);
  ASSERT_EQ(compress(packed.data(), &packed_size, bmp.data(), uLong(bmp.size())), Z_OK);
  packed.resize(packed_size);
  Bytes cbm(13, 'c');
  le32(cbm, std::uint32_t(bmp.size()));
  ASSERT_EQ(read("cbm_read", "a.cbm", cat({cbm, packed})), 0) << r.error_text;
  expect_page(0, dir / "p.bmp");
  // A length far beyond the stream raises: Read gives the file its reason.
  Bytes lying(13, 'c');
  le32(lying, 0x7FFFFFF0u);
  EXPECT_ANY_THROW(read("cbm_read", "b.cbm", cat({lying, packed})));
  EXPECT_FALSE(fs::exists(out));

  // UPI: a bitmap with a foreign signature.
  Bytes upi = bmp;
  upi[0] = 'U', upi[1] = 'P';
  ASSERT_EQ(read("new_upi_read", "a.upi", upi), 0) << r.error_text;
  expect_page(0, dir / "p.bmp");
  EXPECT_NE(tiffinfo().find("LZW"), std::string::npos);

  // DAT: the first of two PNG streams.
  const Bytes png1 = picture("one.png", {"-size", "9x5", "gradient:lime-black"});
  const Bytes png2 = picture("two.png", {"-size", "4x4", "gradient:white-red"});
  ASSERT_EQ(read("new_dat_read", "a.dat", cat({text("junk\x89PN junk"), png1, text("more"), png2})), 0) << r.error_text;
  expect_page(0, dir / "one.png");

  // LSDF: the stream starts one byte before its "PNG".
  ASSERT_EQ(read("new_ppp_read", "a.ppp", cat({text("lsdf header "), png2})), 0) << r.error_text;
  expect_page(0, dir / "two.png");
  EXPECT_EQ(read("new_ppp_read", "b.ppp", cat({text("nope"), png2})), 1);
}

TEST_F(EmbeddedStreams, CarStripsSplitIntoEqualFrames) {
  if (!tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and tiffinfo";
  const Bytes strip = picture("strip.png", {"-size", "400x30", "gradient:red-blue", "-rotate", "90", "-resize", "400x30!"});
  auto car = [&](const Bytes& png, int frames, int length_delta) {
    Bytes b = text("SN");
    put_le16(b, 0), put_le16(b, 0);
    le32(b, std::uint32_t(png.size() + length_delta));
    put_le16(b, unsigned(frames));
    return cat({b, png});
  };
  ASSERT_EQ(read("car_read", "a.car", car(strip, 4, 0)), 0) << r.error_text;
  ASSERT_EQ(pages(), 4);
  for (int k = 0; k < 4; ++k) {
    const std::string crop = dir / ("f" + std::to_string(k) + ".png");
    ASSERT_EQ(RunTool({"convert", dir / "strip.png", "-crop", "100x30+" + std::to_string(100 * k) + "+0", "+repage",
                       "PNG24:" + crop}),
              0);
    expect_page(k, crop);
  }
  const Bytes narrow = picture("narrow.png", {"-size", "4x3", "gradient:red-blue"});
  struct Case {
    const char* what;
    Bytes file;
  };
  const Case refused[] = {{"4 frames of 1 pixel", car(narrow, 4, 0)},
                          {"no frames", car(strip, 0, 0)},
                          {"a length one short", car(strip, 4, -1)},
                          {"no signature", cat({text("XX"), Bytes(20, 0)})}};
  for (const Case& c : refused) {
    EXPECT_EQ(read("car_read", "b.car", c.file), 1) << c.what;
    EXPECT_FALSE(fs::exists(out)) << c.what;
  }
}

TEST_F(EmbeddedStreams, CameraPreviewsAndDamagedHeads) {
  if (!tools() || !HaveTool("cjpeg") || !HaveTool("djpeg") || !HaveTool("exiftool"))
    PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, tiffinfo, cjpeg, djpeg and exiftool";
  picture("src.ppm", {"-size", "48x32", "gradient:yellow-purple"});
  ASSERT_EQ(RunToolOut({"cjpeg", "-quality", "90", dir / "src.ppm"}, dir / "p.jpg"), 0);
  ASSERT_EQ(RunToolOut({"djpeg", "-ppm", dir / "p.jpg"}, dir / "p_dj.ppm"), 0);
  const Bytes jpg = ReadFile(dir / "p.jpg");

  // CR3: the first "mdat" holds no picture, the second the JPEG (behind its 8-byte large size).
  Bytes cr3 = text("\0\0\0\x18" "ftypcrx \0\0\0\0\0\0\0\0\0\0\0\0");
  cr3 = cat({cr3, text("\0\0\0\x01mdat"), Bytes(8, 1), Bytes(40, 7), text("\0\0\0\x01mdat"), Bytes(8, 0), jpg});
  ASSERT_EQ(read("cr3_read", "a.cr3", cr3), 0) << r.error_text;
  expect_page(0, dir / "p_dj.ppm");
  EXPECT_FALSE(fs::exists(out + "_exiftool_tmp"));
  EXPECT_EQ(read("cr3_read", "b.cr3", cat({text("mdat"), Bytes(30, 9)})), 1);
  EXPECT_FALSE(fs::exists(out));

  // PEN: a JPEG with an APP1 of 0xF8 bytes whose first 12 bytes are damaged.
  Bytes app1 = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0xF8};
  // An empty EXIF directory, padded to the segment's length.
  app1 = cat({app1, text("Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0"), Bytes(0xF8 - 2 - 6 - 14, 0)});
  const Bytes whole = cat({app1, Bytes(jpg.begin() + 2, jpg.end())});
  Bytes pen = whole;
  for (int i = 0; i < 12; ++i) pen[i] = std::uint8_t(0xA5 ^ i);
  ASSERT_EQ(read("pentax_read", "a.pen", pen), 0) << r.error_text;
  expect_page(0, dir / "p_dj.ppm");

  // A 1 x 1 preview is passed over; any larger picture counts, however few bytes its page takes.
  auto jpeg_of = [&](const char* name, const char* size, const char* colour) {
    picture(std::string(name) + ".ppm", {"-size", size, colour});
    EXPECT_EQ(RunToolOut({"cjpeg", "-quality", "90", dir / (std::string(name) + ".ppm")}, dir / (std::string(name) + ".jpg")), 0);
    EXPECT_EQ(RunToolOut({"djpeg", "-ppm", dir / (std::string(name) + ".jpg")}, dir / (std::string(name) + "_dj.ppm")), 0);
    return ReadFile(dir / (std::string(name) + ".jpg"));
  };
  const Bytes dot = jpeg_of("dot", "1x1", "xc:red"), tiny = jpeg_of("tiny", "2x2", "xc:blue");
  ASSERT_EQ(read("cr3_read", "c.cr3", cat({text("\0\0\0\x01mdat"), Bytes(8, 0), dot, text("\0\0\0\x01mdat"), Bytes(8, 0), tiny})), 0)
      << r.error_text;
  expect_page(0, dir / "tiny_dj.ppm");
  EXPECT_LE(fs::file_size(out), 300u);
  Bytes small_pen = cat({app1, Bytes(tiny.begin() + 2, tiny.end())});
  for (int i = 0; i < 12; ++i) small_pen[i] = 0;
  ASSERT_EQ(read("pentax_read", "b.pen", small_pen), 0) << r.error_text;
  expect_page(0, dir / "tiny_dj.ppm");
  EXPECT_LE(fs::file_size(out), 300u);
}

// exiftool's exit code alone tells whether the tags were copied; what it leaves beside the page
// ("_exiftool_tmp") is removed and never taken for the page.
TEST_F(EmbeddedStreams, CameraTagsNeverReplaceThePage) {
  if (!tools() || !HaveTool("cjpeg") || !HaveTool("djpeg")) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, tiffinfo, cjpeg and djpeg";
  picture("src.ppm", {"-size", "24x16", "gradient:red-navy"});
  ASSERT_EQ(RunToolOut({"cjpeg", "-quality", "90", dir / "src.ppm"}, dir / "p.jpg"), 0);
  ASSERT_EQ(RunToolOut({"djpeg", "-ppm", dir / "p.jpg"}, dir / "p_dj.ppm"), 0);
  const Bytes cr3 = cat({text("\0\0\0\x01mdat"), Bytes(8, 0), ReadFile(dir / "p.jpg")});
  // A stand-in exiftool that leaves junk where the real one leaves its temporary copy.
  const std::string bin = dir / "bin";
  fs::create_directories(bin);
  ASSERT_FALSE(fs::exists(platform::tools_dir() / "exiftool"));
  struct PathFirst {
    std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    explicit PathFirst(const std::string& d) { setenv("PATH", (d + ":" + old).c_str(), 1); }
    ~PathFirst() { setenv("PATH", old.c_str(), 1); }
  } path_first(bin);
  for (int code : {1, 0}) {
    SCOPED_TRACE(code);
    {
      std::ofstream(bin + "/exiftool") << "#!/bin/sh\nfor a; do last=$a; done\nprintf 'not a picture' > \"${last}_exiftool_tmp\"\nexit "
                                       << code << "\n";
    }
    fs::permissions(bin + "/exiftool", fs::perms::owner_all);
    ASSERT_EQ(read("cr3_read", "a.cr3", cr3), 0) << r.error_text;
    expect_page(0, dir / "p_dj.ppm");
    EXPECT_FALSE(fs::exists(out + "_exiftool_tmp"));
    bool told = false;
    for (const auto& n : r.notes) told |= n.find("tags could not be copied") != std::string::npos;
    EXPECT_EQ(told, code != 0);
    r.notes.clear();
  }
}

TEST_F(EmbeddedStreams, ExtractorsPickTheirPicture) {
  if (!tools()) PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick and tiffinfo";
  const Bytes j1 = picture("j1.jpg", {"-size", "8x8", "gradient:red-blue", "-quality", "95"});
  const Bytes j2 = picture("j2.jpg", {"-size", "10x6", "gradient:lime-black", "-quality", "95"});
  const Bytes j3 = picture("j3.jpg", {"-size", "4x4", "xc:gray", "-quality", "95"});
  // PSP: the second JFIF stream (the third rides along); one stream alone is no picture.
  EXPECT_EQ(read("psp_read", "a.psp", cat({text("psp"), j1})), 1);
  ASSERT_EQ(read("psp_read", "b.psp", cat({text("psp"), j1, j2, j3})), 0) << r.error_text;
  expect_page(0, dir / "j2.jpg");
  ASSERT_EQ(read("mix_read", "a.mix", cat({text("mix"), j1, j2})), 0) << r.error_text;
  expect_page(0, dir / "j1.jpg");

  // PSF: a "BM" of text before the bitmap.
  const Bytes bmp = picture("p.bmp", {"-size", "7x5", "gradient:red-blue", "-type", "TrueColor"});
  ASSERT_EQ(read("psf_read", "a.psf", cat({text("PSF BMW BM text"), bmp})), 0) << r.error_text;
  expect_page(0, dir / "p.bmp");

  // VSI: the flat label is the largest page, the photo the largest with colours.
  ASSERT_EQ(RunTool({"convert", "-size", "300x300", "xc:white", "-size", "200x150", "gradient:red-blue", "-size",
                     "90x90", "plasma:", "-depth", "8", "-compress", "lzw", dir / "slide.tif"}),
            0);
  ASSERT_EQ(read("vsi_read", "a.vsi", ReadFile(dir / "slide.tif")), 0) << r.error_text;
  expect_page(0, dir / "slide.tif", 1);

  // PSD: four layers, the bottom one first.
  ASSERT_EQ(RunTool({"convert", "-size", "20x10", "xc:pink", "xc:red", "gradient:lime-blue", "xc:blue",
                     "gradient:white-black", "-depth", "8", "-type", "TrueColor", dir / "l.psd"}),
            0);
  ASSERT_EQ(read("psd_read", "a.psd", ReadFile(dir / "l.psd")), 0) << r.error_text;
  ASSERT_EQ(pages(), 4);
  for (int i = 0; i < 4; ++i) expect_page(i, dir / "l.psd", i + 1);
}

}  // namespace
}  // namespace pav::testing
