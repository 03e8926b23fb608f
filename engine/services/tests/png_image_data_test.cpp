// A PNG tagged by exiftool through its stand-in (the file without its image data, then the data
// put back) is byte for byte the file exiftool makes from the whole PNG; files that are not one
// plain PNG are refused and left alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/services/png_image_data.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav {
namespace {

namespace fs = std::filesystem;

using test::file_bytes;
using test::shell_quiet;
using test::shell_quoted;

class PngImageData : public ::testing::Test {
 protected:
  void SetUp() override {
    if (shell_quiet("command -v convert && command -v exiftool && command -v pngcheck") != 0)
      PAV_SKIP_WITHOUT_TOOL() << "needs ImageMagick, exiftool and pngcheck";
    // Image data in many IDAT chunks (libpng's 8 KiB), a text chunk before them.
    ASSERT_EQ(shell_quiet("convert -size 300x200 plasma:fractal -seed 3 -set comment 'a note' " + shell_quoted(dir / "a.png")), 0);
    ASSERT_EQ(shell_quiet("convert -size 8x8 xc:teal " + shell_quoted(dir / "src.jpg")), 0);
    ASSERT_EQ(shell_quiet("exiftool -q -overwrite_original -Artist='Ann Example' -XMP:Title='Harbour' -Copyright='C' " +
                 shell_quoted(dir / "src.jpg")),
              0);
  }
  void TearDown() override { fs::remove_all(dir); }
  int tag(const fs::path& png) {
    return shell_quiet("exiftool -TagsFromFile " + shell_quoted(dir / "src.jpg") + " -all:all -orientation#=1 " + shell_quoted(png) +
              " -overwrite_original -m");
  }
  fs::path dir = test::unique_temp_dir("png_image_data");
};

TEST_F(PngImageData, TaggedThroughTheStandInAsThroughTheWholeFile) {
  fs::copy_file(dir / "a.png", dir / "whole.png");
  fs::copy_file(dir / "a.png", dir / "split.png");
  ASSERT_EQ(tag(dir / "whole.png"), 0);

  ASSERT_TRUE(png_write_stand_in(dir / "split.png", dir / "stand.png"));
  EXPECT_LT(fs::file_size(dir / "stand.png"), 1024u);
  ASSERT_EQ(tag(dir / "stand.png"), 0);
  ASSERT_TRUE(png_take_back_image_data(dir / "stand.png", dir / "split.png"));

  EXPECT_TRUE(file_bytes(dir / "split.png") == file_bytes(dir / "whole.png"));
  EXPECT_EQ(test::shell_output("exiftool -s3 -Artist " + shell_quoted(dir / "split.png")), "Ann Example\n");
  EXPECT_EQ(shell_quiet("pngcheck -q " + shell_quoted(dir / "split.png")), 0);
}

TEST_F(PngImageData, OnlyOnePlainPngIsSplitOrJoined) {
  const std::string png = file_bytes(dir / "a.png");
  auto write = [&](const char* name, const std::string& b) {
    std::ofstream(dir / name, std::ios::binary) << b;
    return (dir / name).string();
  };
  // IDAT chunks split by another chunk, a file cut short, and something that is not a PNG.
  const std::size_t idat = png.find("IDAT") - 4;
  const std::string text("\0\0\0\0tEXt\0\0\0\0", 12);  // an empty chunk; CRC is not looked at
  const std::size_t second = png.find("IDAT", idat + 8) - 4;
  const std::string broken_run = png.substr(0, second) + text + png.substr(second);
  for (const std::string& bad : {write("run.png", broken_run), write("cut.png", png.substr(0, png.size() - 5)),
                                 write("text.png", "not a picture at all")}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(png_write_stand_in(bad, (dir / "stand.png").string()));
    EXPECT_FALSE(fs::exists(dir / "stand.png"));
  }
  // A stand-in whose image data are not the one empty IDAT leaves the image as it was.
  const std::string image = write("image.png", png);
  EXPECT_FALSE(png_take_back_image_data(image, image));
  EXPECT_FALSE(png_take_back_image_data((dir / "run.png").string(), image));
  EXPECT_TRUE(file_bytes(image) == png);
}

}  // namespace
}  // namespace pav
