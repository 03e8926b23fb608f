#include "gui/logic/act_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_skip.h"

namespace pav::gui {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// UTF-16 LE bytes of ASCII text, spelled out byte by byte.
std::string le(std::string_view ascii) {
  std::string out;
  for (char c : ascii) out += c, out += '\0';
  return out;
}

const std::vector<std::string> kLines = {"Resize2(100;100;300;4;1;4;2;1)", "Text_watermark2(M\xC3\xBCller)",
                                         "Watermark3(/a\\chr59\\b.png;10;10;100;100;0;0)"};

class ActFile : public ::testing::Test {
 protected:
  void SetUp() override { dir = test::unique_temp_dir("pav_act_file"); }
  void TearDown() override {
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }
  fs::path dir;
};

TEST_F(ActFile, WrittenBytesAreWhatIconvMakesOfTheLines) {
  if (!test::shell_output("command -v iconv").size()) PAV_SKIP_WITHOUT_TOOL() << "needs iconv";
  const fs::path utf8 = dir / "lines.txt";
  std::string text;
  for (const std::string& l : kLines) text += l + "\r\n";
  put(utf8, text);
  const std::string expected = "\xFF\xFE" + test::shell_output("iconv -f UTF-8 -t UTF-16LE '" + utf8.string() + "'");
  ASSERT_GT(expected.size(), 2u + 2 * text.size() - 4);  // "ü" is one code unit
  EXPECT_EQ(encode_act(kLines), expected);
  const fs::path act = dir / "a.act";
  write_act_file(act, kLines);
  EXPECT_EQ(pav::platform::read_file_bytes(act), expected);
  EXPECT_EQ(read_act_file(act), kLines);
}

TEST_F(ActFile, ReadsEveryMarkAndLineBreak) {
  const std::vector<std::string> want = {"Invert", "Resize2(1;2)", "Crop(1;2;3;4)"};
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"mark, CR LF", "\xFF\xFE" + le("Invert\r\nResize2(1;2)\r\nCrop(1;2;3;4)\r\n")},
      {"no mark", le("Invert\r\nResize2(1;2)\r\nCrop(1;2;3;4)\r\n")},
      {"LF", "\xFF\xFE" + le("Invert\nResize2(1;2)\nCrop(1;2;3;4)\n")},
      {"lone CR", "\xFF\xFE" + le("Invert\rResize2(1;2)\rCrop(1;2;3;4)\r")},
      {"UTF-8 mark", "\xEF\xBB\xBFInvert\r\nResize2(1;2)\r\nCrop(1;2;3;4)\r\n"},
      {"no final break", "\xFF\xFE" + le("Invert\r\nResize2(1;2)\r\nCrop(1;2;3;4)")},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_act(c.bytes), want) << c.what;
  EXPECT_TRUE(decode_act("").empty());
  EXPECT_TRUE(decode_act("\xFF\xFE").empty());
  // A damaged file still gives its readable lines: an odd last byte is not a crash.
  EXPECT_EQ(decode_act("\xFF\xFE" + le("Invert\r\n") + "x").front(), "Invert");
}

TEST_F(ActFile, LineBreakInsideACommandIsRefusedNamingIt) {
  try {
    encode_act({"Invert", "Text_watermark2(a\nb;1)"});
    FAIL() << "no error";
  } catch (const ActFileError& e) {
    EXPECT_NE(std::string(e.what()).find("Text_watermark2"), std::string::npos) << e.what();
  }
  EXPECT_THROW(encode_act({"Crop(1\r;2)"}), ActFileError);
}

TEST_F(ActFile, FailedWriteKeepsTheOldFile) {
  const fs::path act = dir / "keep.act";
  write_act_file(act, {"Invert"});
  const std::string before = pav::platform::read_file_bytes(act);
  EXPECT_THROW(write_act_file(act, {"Crop(1\n)"}), ActFileError);
  EXPECT_EQ(pav::platform::read_file_bytes(act), before);
  fs::create_directories(dir / "folder.act" / "inside");
  EXPECT_THROW(write_act_file(dir / "folder.act", {"Invert"}), ActFileError);
  EXPECT_TRUE(fs::is_directory(dir / "folder.act" / "inside"));
  if (::geteuid() != 0) {
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    try {
      write_act_file(act, {"Resize2(1;2)"});
      ADD_FAILURE() << "wrote into a read-only folder";
    } catch (const ActFileError& e) {
      EXPECT_NE(std::string(e.what()).find(act.string()), std::string::npos) << e.what();
    }
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(pav::platform::read_file_bytes(act), before);
  }
  EXPECT_THROW(read_act_file(dir / "missing.act"), ActFileError);
  // An oversized file is refused before it is read.
  { std::ofstream(dir / "big.act", std::ios::binary).seekp(kMaxActFileBytes + 1) << 'x'; }
  EXPECT_THROW(read_act_file(dir / "big.act"), ActFileError);
}

}  // namespace
}  // namespace pav::gui
