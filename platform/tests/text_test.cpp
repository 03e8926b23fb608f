/*
 * Checks the conversions between UTF-8, UTF-16 and CP1252, the line and trimming helpers, and the
 * reading and writing of files. Expected texts are spelled out as bytes, so the result does not
 * depend on the encoding of the source file. The file tests work in a temporary folder of their
 * own and count its entries at the end to show that an atomic write, successful or failed, leaves
 * nothing extra behind.
 */
#include "platform/atomic_file.h"
#include "platform/text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace pav::platform {
namespace {

namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pavtextXXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST(Text, Utf16RoundTripKeepsSurrogatePairsAndBmp) {
  const std::string s = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // A é € 😀 z
  const std::string le = utf8_to_utf16le(s);
  // The length is given because the literal contains zero bytes. Four characters take one unit
  // each and the emoji takes the pair D83D DE00, so six units make 12 bytes.
  EXPECT_EQ(le, std::string("A\0\xE9\0\xAC\x20\x3D\xD8\x00\xDEz\0", 12));
  EXPECT_EQ(utf16le_to_utf8(le), s);
  EXPECT_EQ(utf16be_to_utf8(utf8_to_utf16be(s)), s);
}

TEST(Text, MalformedInputBecomesReplacementCharacter) {
  // lone low surrogate, then an odd trailing byte
  EXPECT_EQ(utf16le_to_utf8(std::string("\x00\xDC" "a\0" "b", 5)), "\xEF\xBF\xBD" "a\xEF\xBF\xBD");
  // truncated sequence, overlong form, encoded surrogate
  EXPECT_EQ(sanitize_utf8("\xC3"), "\xEF\xBF\xBD");
  // Each rejected byte is replaced by itself: two bytes, two replacement characters.
  EXPECT_EQ(sanitize_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(sanitize_utf8("\xED\xA0\x80x").substr(0, 3), "\xEF\xBF\xBD");
}

TEST(Text, Cp1252MapsTheWindowsBlockAndRoundTripsEveryByte) {
  // The four bytes are the euro sign, the trade mark sign, é and Ÿ. Three of them lie in the block
  // where CP1252 differs from Latin-1.
  EXPECT_EQ(cp1252_to_utf8("\x80\x99\xE9\x9F"), "\xE2\x82\xAC\xE2\x84\xA2\xC3\xA9\xC5\xB8");
  std::string all;
  // Includes the five unassigned bytes such as 0x81, which must come back as they were.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(utf8_to_cp1252(cp1252_to_utf8(all)), all);
  EXPECT_EQ(utf8_to_cp1252("\xE4\xB8\xAD"), "?");  // not in the code page
}

TEST(Text, ByteOrderMarkDecidesOtherwiseTheCallerDoes) {
  struct Case {
    std::string bytes;
    TextEncoding no_mark;
    TextEncoding found;
    std::string text;
  };
  // A mark wins over the caller's choice and is not part of the text. A lone 0xFF is too short to
  // be a mark and stays an ordinary ANSI character.
  const Case cases[] = {
      {std::string("\xFF\xFEh\0\xE9\0", 6), TextEncoding::Ansi, TextEncoding::Utf16LE, "h\xC3\xA9"},
      {std::string("\xFE\xFF\0h\0\xE9", 6), TextEncoding::Ansi, TextEncoding::Utf16BE, "h\xC3\xA9"},
      {"\xEF\xBB\xBFh\xC3\xA9", TextEncoding::Ansi, TextEncoding::Utf8Bom, "h\xC3\xA9"},
      {"h\xE9", TextEncoding::Ansi, TextEncoding::Ansi, "h\xC3\xA9"},
      {"h\xC3\xA9", TextEncoding::Utf8, TextEncoding::Utf8, "h\xC3\xA9"},
      {"", TextEncoding::Ansi, TextEncoding::Ansi, ""},
      {"\xFF", TextEncoding::Ansi, TextEncoding::Ansi, "\xC3\xBF"},
  };
  for (const auto& c : cases) {
    TextEncoding found{};
    EXPECT_EQ(decode_text(c.bytes, c.no_mark, &found), c.text);
    EXPECT_EQ(found, c.found);
  }
}

TEST(Text, SplitLinesAcceptsEveryLineEnd) {
  EXPECT_EQ(split_lines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  // Each CR LF is one break. The second ends an empty line, and nothing is added after the final
  // break.
  EXPECT_EQ(split_lines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_TRUE(split_lines("").empty());
}

TEST(Text, TrimTakesControlsAndCutsKeepWholeCharacters) {
  // The literals are split because a hex escape would otherwise swallow the letter a that follows
  // it.
  EXPECT_EQ(trim_blanks(" \t\r\n\x01" "a b\x1f "), "a b");
  EXPECT_EQ(trim_blanks(" \n "), "");
  EXPECT_EQ(trim_blanks("\xC3\xA9 "), "\xC3\xA9");  // bytes above 127 are text
  struct Case {
    const char* text;
    std::size_t limit;
    const char* cut;
  } cases[] = {{"\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9t"}, {"a\xF0\x9F\x98\x80" "b", 2, "a\xF0\x9F\x98\x80"},
               {"ab", 5, "ab"}, {"ab", 0, ""}};
  // The limit counts characters and not bytes: with limit 2, "été" keeps three bytes, two for é
  // and one for t.
  for (const auto& c : cases) EXPECT_EQ(first_code_points(c.text, c.limit), c.cut) << c.text;
}

TEST_F(TempDir, TextFileWrittenAndReadBackInEachEncoding) {
  const std::vector<std::string> lines = {"C:\\Bilder\\\xC3\xA9t\xC3\xA9.jpg", "", "\xE2\x82\xAC 5"};
  // Plain UTF-8 is left out: it carries no mark, so the read below would take it for ANSI.
  for (auto enc : {TextEncoding::Utf16LE, TextEncoding::Utf16BE, TextEncoding::Utf8Bom, TextEncoding::Ansi}) {
    const fs::path p = dir_ / "list.txt";
    write_text_file(p, lines, enc);
    const TextFile f = read_text_file(p, TextEncoding::Ansi);
    EXPECT_EQ(f.encoding, enc);
    EXPECT_EQ(f.lines, lines);
  }
  // The last round wrote ANSI, so the file starts directly with the text.
  EXPECT_EQ(read_file_bytes(dir_ / "list.txt").substr(0, 3), std::string("C:\\"));
}

TEST_F(TempDir, AtomicWriteSetsModeAndLeavesNoTemporaryFile) {
  const fs::path p = dir_ / "job.cfg";
  write_file_atomic(p, "old", 0644);
  // Replaces a file of mode 0644, so the check below proves that the new mode counts and not the
  // one already there.
  write_file_atomic(p, "secret", 0600);
  EXPECT_EQ(read_file_bytes(p), "secret");
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(TempDir, FailuresAreReportedAndTheOldFileStays) {
  EXPECT_THROW(write_file_atomic(dir_ / "missing" / "x.cfg", "x"), std::runtime_error);
  EXPECT_THROW(read_file_bytes(dir_ / "none.txt"), std::runtime_error);
  // a folder in the way of the final name: the rename fails, nothing is left behind
  fs::create_directory(dir_ / "busy");
  // The file inside shows afterwards that the folder in the way was not touched.
  fs::path inside = dir_ / "busy" / "keep";
  write_file_atomic(inside, "k");
  EXPECT_THROW(write_file_atomic(dir_ / "busy", "x"), std::runtime_error);
  EXPECT_EQ(read_file_bytes(inside), "k");
  // The single entry is "busy" itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace pav::platform
