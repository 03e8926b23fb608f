/*
 * Checks IniFile and the integer parsers against exact expected results: settings are set, parsed
 * or loaded, looked up by section and key, edited, and compared with the whole text or bytes that
 * writing gives. Tests that touch the disk share the IniDir fixture, which gives each of them a
 * folder of its own; the others work in memory. Because whole outputs are compared, a change in
 * spacing, order or line ends shows up here as well as a wrong value.
 */
#include "platform/atomic_file.h"
#include "platform/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

namespace pav::platform {
namespace {

namespace fs = std::filesystem;

class IniDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the template has to be a writable array, not a pointer
    // to a literal.
    char tmpl[] = "/tmp/pavini_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

std::string utf16(std::string_view s) { return std::string("\xFF\xFE", 2) + utf8_to_utf16le(s); }

TEST_F(IniDir, Utf16FileIsWrittenAndReadBackByteForByte) {
  IniFile ini;
  ini.set("Main", "Dest_path", "/home/\xC3\xA9mile/Bilder");
  ini.set("Main", "OverWrite", "1");
  ini.set("PDF_write", "Jpg_Quality", "85");
  ini.set("main", "overwrite", "0");  // same key: value replaced, spelling kept
  // The blank line follows the last section too, and a replaced value stays at its key's first
  // position.
  const std::string expected = utf16(
      "[Main]\r\nDest_path=/home/\xC3\xA9mile/Bilder\r\nOverWrite=0\r\n\r\n"
      "[PDF_write]\r\nJpg_Quality=85\r\n\r\n");
  EXPECT_EQ(ini.bytes(), expected);

  const fs::path p = dir_ / "job.cfg";
  ini.save(p, 0600);
  IniFile back;
  ASSERT_TRUE(back.load(p));
  EXPECT_EQ(back.get("pdf_write", "JPG_QUALITY"), "85");
  // Lookups ignore case, so only this comparison shows that loading keeps the names as spelled.
  EXPECT_EQ(back.bytes(), expected);
  back.save(p, 0600);
  EXPECT_EQ(read_file_bytes(p), expected);
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniDir, FileWithoutMarkIsReadInTheAnsiCodePage) {
  const fs::path p = dir_ / "old.cfg";
  write_file_atomic(p, "[Main]\r\nDest_path=C:\\Caf\xE9\r\nSign=\x80\r\n");
  IniFile ini;
  ASSERT_TRUE(ini.load(p, TextEncoding::Ansi));
  EXPECT_EQ(ini.get("Main", "Dest_path"), "C:\\Caf\xC3\xA9");
  // Byte 0x80 becomes the euro sign, as in Windows-1252; Latin-1 would give a control character.
  EXPECT_EQ(ini.get("Main", "Sign"), "\xE2\x82\xAC");
  // A mark wins over the caller's choice.
  write_file_atomic(p, utf16("[Main]\r\nA=\xC3\xA9\r\n"));
  ASSERT_TRUE(ini.load(p, TextEncoding::Ansi));
  EXPECT_EQ(ini.get("Main", "A"), "\xC3\xA9");
}

TEST(Ini, ReadingRules) {
  IniFile ini;
  ini.parse(
      "Before=ignored\n"
      "  [ Main ]  \r\n"
      "\tKey One \t=   value with blanks inside   \r\n"
      "; comment=1\r\n"
      "\r\n"
      "NoEquals\r\n"
      "Empty=\r\n"
      "Eq=a=b\r\n"
      "Dup=first\r\n"
      "Dup=second\r\n"
      "[Other]\r\n"
      "X=1\r\n"
      "[Broken\r\n"
      "Y=2\r\n"
      "[MAIN]\r\n"
      "Key One=from repeated section\r\n"
      "Late=2\r\n");
  struct Case {
    const char* section;
    const char* key;
    // nullopt means no such key, while "" means a key with nothing after its equals sign.
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"Main", "Before", std::nullopt},
      {"main", "key one", "value with blanks inside"},
      {"Main", "; comment", std::nullopt},
      {"Main", "NoEquals", std::nullopt},
      {"Main", "Empty", ""},
      {"Main", "Eq", "a=b"},
      {"Main", "Dup", "first"},
      {"Main", "Late", std::nullopt},  // entries of a repeated section are ignored
      {"Other", "X", "1"},
      {"Other", "Y", "2"},             // "[Broken" is no header, so Y stays in Other
      {"Other", "[Broken", std::nullopt},
      {"Nowhere", "X", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ini.get(c.section, c.key), c.value) << c.section << "/" << c.key;
  EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Main", "Other"}));
  // A repeated key is listed once, though both of its lines are kept for writing.
  EXPECT_EQ(ini.keys("Main"), (std::vector<std::string>{"Key One", "Empty", "Eq", "Dup"}));
  // A key-only line stays in place on writing; a later set adds a real key.
  ini.set("Main", "NoEquals", "v");
  // Writing drops the line before the first header, the comment and the repeated section, and
  // trims blanks around names and values. "[Broken" survives as a key-only line of Other.
  EXPECT_EQ(ini.text(),
            "[Main]\r\nKey One=value with blanks inside\r\nNoEquals\r\nEmpty=\r\nEq=a=b\r\nDup=first\r\n"
            "Dup=second\r\nNoEquals=v\r\n\r\n[Other]\r\nX=1\r\n[Broken\r\nY=2\r\n\r\n");
}

TEST(Ini, WritesKeepUnknownContentAndOrder) {
  IniFile ini;
  ini.parse("[CustomPlaces]\r\nCount=1\r\nName1=Home\r\n\r\n[Main]\r\nA=1\r\nB=2\r\n");
  ini.set("Main", "B", "3");
  // CR and LF each turn into a blank, hence the two blanks in "x  y"; a raw break would read back
  // as a separate line.
  ini.set("Main", "C", "x\r\ny");  // one value, one line
  ini.set("Log", "Left", "5");
  EXPECT_EQ(ini.text(),
            "[CustomPlaces]\r\nCount=1\r\nName1=Home\r\n\r\n[Main]\r\nA=1\r\nB=3\r\nC=x  y\r\n\r\n"
            "[Log]\r\nLeft=5\r\n\r\n");
  ini.erase_key("main", "a");
  ini.erase_section("customplaces");
  EXPECT_EQ(ini.text(), "[Main]\r\nB=3\r\nC=x  y\r\n\r\n[Log]\r\nLeft=5\r\n\r\n");
}

TEST_F(IniDir, MissingFileReadsAsEmpty) {
  IniFile ini;
  // Set beforehand so that the check after the failed load proves old content is dropped.
  ini.set("A", "B", "C");
  EXPECT_FALSE(ini.load(dir_ / "none.cfg"));
  EXPECT_TRUE(ini.sections().empty());
  // Saving does not create missing parent folders.
  EXPECT_THROW(ini.save(dir_ / "no" / "such" / "dir.cfg"), std::runtime_error);
}

TEST(Ini, IntegerNotations) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> v32;
    std::optional<std::int64_t> v64;
  };
  // Hexadecimal may fill all 32 bits and wrap: $FFFFFFFF is -1 as int32 but 4294967295 as int64.
  // Decimal must fit the signed range, so 2147483648, one past the int32 maximum, gives nothing
  // there. A sign or prefix without digits is no number.
  const Case cases[] = {
      {"42", 42, 42},
      {" -7 ", -7, -7},
      {"+3", 3, 3},
      {"$1F", 31, 31},
      {"0x10", 16, 16},
      {"$FFFFFFFF", -1, 0xFFFFFFFFll},
      {"2147483648", std::nullopt, 2147483648ll},
      {"-2147483648", INT32_MIN, -2147483648ll},
      {"4294313233", std::nullopt, 4294313233ll},
      {"99999999999999999999", std::nullopt, std::nullopt},
      {"1.5", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"$", std::nullopt, std::nullopt},
      {"12a", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_int32(c.text), c.v32) << c.text;
    EXPECT_EQ(parse_int64(c.text), c.v64) << c.text;
  }
}

}  // namespace
}  // namespace pav::platform
