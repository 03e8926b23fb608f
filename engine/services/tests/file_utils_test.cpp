/*
 * Checks helpers that copy, rewrite and read small files, comparing the results byte for byte.
 * Each test writes its inputs into a fresh folder, calls the helpers and reads the outputs back in
 * binary mode, so line ends and encodings count. Failures show in different ways: some helpers
 * throw, some return 1, and others give an empty or false result or do nothing.
 */
#include "engine/services/file_utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace pav {
namespace {

class FileUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a modifiable array.
    char tmpl[] = "/tmp/pav_fileutils_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  void write(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary);
    f << bytes;
  }
  // A file that can't be opened reads as an empty string, so a missing output fails a comparison
  // with non-empty text.
  static std::string read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  fs::path dir;
};

TEST_F(FileUtils, ReplaceInFileHeadOnlyInTheFirstBlock) {
  std::string src = "%!PS-Adobe %%BoundingBox: 0 0 1 1\n";
  src += std::string(2000, '.');
  src += "%%boundingbox: late";
  write(dir / "a.ps", src);
  replace_in_file_head(dir / "a.ps", dir / "b.ps", "%%BOUNDINGBOX:", "%%HiResBox:");
  std::string expected = src;
  // The search ignores case: the 14 characters at offset 11 are replaced, while the lower-case
  // match past offset 2000 stays.
  expected.replace(11, 14, "%%HiResBox:");
  EXPECT_EQ(read(dir / "b.ps"), expected);

  // An occurrence crossing byte 1000 is not found.
  std::string cross = std::string(995, ' ') + "needle" + std::string(10, ' ');
  // The needle covers offsets 995 to 1000, so its last letter falls just outside the first 1000
  // bytes.
  write(dir / "c.txt", cross);
  replace_in_file_head(dir / "c.txt", dir / "d.txt", "needle", "X");
  EXPECT_EQ(read(dir / "d.txt"), cross);

  EXPECT_THROW(replace_in_file_head(dir / "none", dir / "e.txt", "a", "b"), std::runtime_error);
  EXPECT_THROW(replace_in_file_head(dir / "a.ps", dir / "no" / "dir.txt", "a", "b"), std::runtime_error);
}

TEST_F(FileUtils, StripFirstFormfeedLine) {
  // The first line goes when it starts with a form feed or is empty. Kept lines end in CR LF, even
  // a last one that had no line end.
  write(dir / "ff.txt", "\fpage\nline 2\r\nline 3");
  EXPECT_EQ(strip_first_formfeed_line(dir / "ff.txt", dir / "out1.txt"), 0);
  EXPECT_EQ(read(dir / "out1.txt"), "line 2\r\nline 3\r\n");
  write(dir / "empty_first.txt", "\nkeep\n");
  EXPECT_EQ(strip_first_formfeed_line(dir / "empty_first.txt", dir / "out2.txt"), 0);
  EXPECT_EQ(read(dir / "out2.txt"), "keep\r\n");
  write(dir / "plain.txt", "first\nsecond\n");
  EXPECT_EQ(strip_first_formfeed_line(dir / "plain.txt", dir / "out3.txt"), 0);
  EXPECT_EQ(read(dir / "out3.txt"), "first\r\nsecond\r\n");
  EXPECT_EQ(strip_first_formfeed_line(dir / "none.txt", dir / "out4.txt"), 1);
  EXPECT_EQ(strip_first_formfeed_line(dir / "plain.txt", dir / "no" / "out.txt"), 1);
}

TEST_F(FileUtils, ReplaceFileNameKeepsTheEncoding) {
  // UTF-16LE with BOM: "/a/qvp1.tif\r\n/b/Qvp1.tif\r\n" with one non-ASCII letter.
  const std::u16string text = u"/a/qvp1.tif \u00e9\r\n/b/Qvp1.tif\r\n";
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  write(dir / "list.txt", bytes);
  // Just the file names of the two paths are used, so the folder /a/ in the list stays, as do the
  // byte order mark and the accented letter.
  replace_file_name_in_text(dir / "list.txt", "/x/qvp1.tif", "/y/photo.png");
  const std::u16string want = u"/a/photo.png \u00e9\r\n/b/Qvp1.tif\r\n";
  std::string want_bytes = "\xFF\xFE";
  for (char16_t c : want) {
    want_bytes += static_cast<char>(c & 0xFF);
    want_bytes += static_cast<char>(c >> 8);
  }
  EXPECT_EQ(read(dir / "list.txt"), want_bytes);

  // Of two matches on one line, the first is replaced.
  write(dir / "plain.txt", "a.tif a.tif\nb.tif\n");
  replace_file_name_in_text(dir / "plain.txt", "/p/a.tif", "/q/c.jpg");
  EXPECT_EQ(read(dir / "plain.txt"), "c.jpg a.tif\r\nb.tif\r\n");
  // Without a mark the list is CP1252: a UTF-8 name with an accent still matches, and the
  // file stays CP1252 and private.
  write(dir / "ansi.txt", "/a/caf\xE9.tif\r\n");
  fs::permissions(dir / "ansi.txt", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  // E9 is the single CP1252 byte for the letter that the arguments spell as C3 A9 in UTF-8.
  replace_file_name_in_text(dir / "ansi.txt", "/x/caf\xC3\xA9.tif", "/y/th\xC3\xA9.png");
  EXPECT_EQ(read(dir / "ansi.txt"), "/a/th\xE9.png\r\n");
  EXPECT_EQ(fs::status(dir / "ansi.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  replace_file_name_in_text(dir / "missing.txt", "a", "b");  // ignored
  EXPECT_FALSE(fs::exists(dir / "missing.txt"));
}

TEST_F(FileUtils, TagValuesHexAndDc2) {
  // Tags match in any case, blanks around the value are trimmed, and the first of two equal tags
  // wins.
  write(dir / "info.txt", "File: x\r\nImage Size : 640x480  \r\nimage size: second\r\n");
  EXPECT_EQ(read_tag_value(dir / "info.txt", "image size"), "640x480");
  EXPECT_EQ(read_tag_value(dir / "info.txt", "FILE"), "x");
  EXPECT_EQ(read_tag_value(dir / "info.txt", "depth"), "");
  EXPECT_EQ(read_tag_value(dir / "none.txt", "x"), "");

  // The unreadable pair zz becomes 0x80, and a digit left single at the end of a line is dropped.
  write(dir / "hex.txt", "41zz42\n4\n4a4B5\n");
  hex_text_to_file(dir / "hex.txt", dir / "hex.bin");
  EXPECT_EQ(read(dir / "hex.bin"), std::string("\x41\x80\x42\x4a\x4b", 5));
  EXPECT_THROW(hex_text_to_file(dir / "none.txt", dir / "x.bin"), std::runtime_error);

  write(dir / "a.dc2", "1.0 2.0 3.0\nrest\n");
  EXPECT_TRUE(is_text_dc2(dir / "a.dc2"));
  // The first line decides: three numbers on the second one do not make up for two on the first.
  write(dir / "b.dc2", "1.0 2.0\n3.0 4.0 5.0\n");
  EXPECT_FALSE(is_text_dc2(dir / "b.dc2"));
  EXPECT_FALSE(is_text_dc2(dir / "none.dc2"));
}

}  // namespace
}  // namespace pav
