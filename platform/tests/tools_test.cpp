/*
 * Checks how the name of a Windows tool is turned into the path of an installed program. The
 * fixture builds a tools folder and two search folders and fills them with stub files. The tests
 * pass these folders to find_tool directly, so the programs installed on the host play no part.
 * The last test walks the real table and checks the form its keys must have for the lookup.
 */
#include "platform/tools.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

namespace pav::platform {
namespace {

class Tools : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pavtoolsXXXXXX";
    root_ = mkdtemp(tmpl);
    fs::create_directories(root_ / "utl");
    fs::create_directories(root_ / "bin1");
    fs::create_directories(root_ / "bin2");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path make_program(const fs::path& p, bool executable = true) {
    // The temporary stream is closed at the end of this statement, so the file exists when its
    // mode is set next.
    std::ofstream(p) << "#!/bin/sh\n";
    ::chmod(p.c_str(), executable ? 0755 : 0644);
    return p;
  }
  std::string path_list() const { return (root_ / "bin1").string() + ":" + (root_ / "bin2").string(); }
  fs::path root_;
};

TEST_F(Tools, NamesAreFoundInAnyWrittenForm) {
  // The stub is in the second search folder. The three tool names lead to the same program, and
  // letter case, a Windows folder in front and a missing ".exe" make no difference.
  const fs::path gs = make_program(root_ / "bin2" / "gs");
  for (const char* name : {"gswin64c.exe", "gswin32c.exe", "pdfpsai.exe", "GSWIN32C.EXE",
                           "utl\\pdfpsai.exe", "C:\\Program Files\\x\\utl\\gswin64c.exe", "pdfpsai"}) {
    ToolLookup r = find_tool(name, root_ / "utl", path_list());
    EXPECT_EQ(r.path, gs) << name;
    EXPECT_TRUE(r.error.empty()) << name;
  }
}

TEST_F(Tools, ToolsFolderComesBeforeThePath) {
  make_program(root_ / "bin1" / "convert");
  const fs::path local = make_program(root_ / "utl" / "convert");
  EXPECT_EQ(find_tool("convert.exe", root_ / "utl", path_list()).path, local);
  // With the local copy gone, the same call must fall through to the search path.
  fs::remove(local);
  EXPECT_EQ(find_tool("convert.exe", root_ / "utl", path_list()).path, root_ / "bin1" / "convert");
}

TEST_F(Tools, SecondChoiceProgramAndPathOrder) {
  // No "convert" exists here, so the lookup goes on to the next program listed for that tool.
  const fs::path magick = make_program(root_ / "bin1" / "magick");
  EXPECT_EQ(find_tool("convert.exe", root_ / "utl", path_list()).path, magick);
  const fs::path z = make_program(root_ / "bin2" / "7z");
  EXPECT_EQ(find_tool("7za.exe", root_ / "utl", path_list()).path, z);
}

TEST_F(Tools, UnknownMissingAndUnusableToolsAreNotFound) {
  ToolLookup unknown = find_tool("taskkill.exe", root_ / "utl", path_list());
  // A failed lookup converts to false and carries a message with the name that was asked for.
  EXPECT_FALSE(unknown);
  EXPECT_NE(unknown.error.find("tool not found"), std::string::npos);
  EXPECT_NE(unknown.error.find("taskkill.exe"), std::string::npos);

  ToolLookup missing = find_tool("vips.exe", root_ / "utl", path_list());
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.error.find("tool not found: vips.exe"), std::string::npos);

  // Both candidates have the right name but cannot be run, so a check for mere existence would
  // wrongly accept them.
  make_program(root_ / "utl" / "vips", false);  // not executable
  fs::create_directory(root_ / "bin1" / "vips");  // a folder
  EXPECT_FALSE(find_tool("vips.exe", root_ / "utl", path_list()));

  EXPECT_FALSE(find_tool("", root_ / "utl", path_list()));
}

TEST_F(Tools, RelativePathEntriesAreIgnored) {
  const fs::path cwd = fs::current_path();
  // From this folder the entry "bin1" would really lead to the stub, so finding nothing shows that
  // relative entries are skipped. The absolute form of the same folder then works.
  fs::current_path(root_);
  make_program(root_ / "bin1" / "qpdf");
  EXPECT_FALSE(find_tool("qpdf.exe", {}, "bin1::."));
  EXPECT_TRUE(find_tool("qpdf.exe", {}, "bin1:" + (root_ / "bin1").string()));
  // The current folder belongs to the whole process and must be left before the fixture deletes
  // it.
  fs::current_path(cwd);
}

TEST(ToolTable, KeysAreLowerCaseExeNamesWithPrograms) {
  for (const ToolEntry& e : tool_table()) {
    const std::string k(e.windows_name);
    EXPECT_EQ(k.substr(k.size() - 4), ".exe") << k;
    for (char c : k) EXPECT_FALSE(c >= 'A' && c <= 'Z') << k;
    EXPECT_FALSE(e.programs.empty()) << k;
    // Compares addresses, not contents: a second entry with the same key would fail, since the
    // lookup returns just one of them.
    EXPECT_EQ(tool_entry(k), &e) << k;
  }
}

}  // namespace
}  // namespace pav::platform
